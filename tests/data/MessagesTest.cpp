// The language of the messages and the shape of a failure's message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "LanguageGuard.h"
#include "TestSupport.h"
#include "data/DataError.h"
#include "data/Translations.h"

namespace {

using k2::DataError;
using k2::Language;
using k2::PlaceKind;

// Sets the locale variables of one case and restores them afterwards.
class Environment {
public:
    // Saves and clears each variable before setting the case's own, so a locale from the shell
    // that runs the tests cannot leak in. A case may set just the names in kNames, since no other
    // name would be restored.
    explicit Environment(const std::map<std::string, std::string>& values) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            // The value is copied because a later setenv or unsetenv may invalidate getenv's
            // pointer. An unset variable stays nullopt, distinct from one set to an empty string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            unsetenv(name);
        }
        for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Messages, TheFirstLocaleVariableSetDecidesTheLanguage) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        Language expected;
    };
    const Case cases[] = {
        {"nothing set gives Chinese", {}, Language::Chinese},
        {"LANG=en_US gives English", {{"LANG", "en_US.UTF-8"}}, Language::English},
        {"LANG=C gives Chinese", {{"LANG", "C.UTF-8"}}, Language::Chinese},
        {"LANG=zh_CN gives Chinese", {{"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
        {"LC_MESSAGES=en over LANG=zh",
         {{"LC_MESSAGES", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}},
         Language::English},
        {"LC_ALL=zh over LC_MESSAGES=en",
         {{"LC_ALL", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}},
         Language::Chinese},
        {"LANGUAGE=en:zh over LC_ALL=zh",
         {{"LANGUAGE", "en:zh_CN"}, {"LC_ALL", "zh_CN.UTF-8"}},
         Language::English},
        {"an empty LANGUAGE is skipped", {{"LANGUAGE", ""}, {"LANG", "en_US"}}, Language::English},
    };
    for (const Case& c : cases) {
        // Built afresh in each pass and destroyed at its end, so no case sees the variables of the
        // one before.
        Environment env(c.env);
        EXPECT_EQ(k2::languageFromEnvironment(), c.expected) << c.name;
    }
}

DataError sampleError() {
    DataError e("The cell cannot be read as a number.", "driver said no");
    // Added from the inside out, as the layers do; each kind is kept once.
    e.at(PlaceKind::Value, "abc").at(PlaceKind::Column, "售价").at(PlaceKind::Row, "4");
    // Row is already "4", so "99" is dropped: the first layer to name a kind wins.
    e.at(PlaceKind::Row, "99").at(PlaceKind::File, "/tmp/商品.xls");
    return e;
}

TEST(Messages, AFailureListsHeadlineThenPlacesThenDetailInEnglish) {
    const DataError e = sampleError();
    // The places come out in the reverse of the order in which they were added, from the file down
    // to the value.
    EXPECT_EQ(std::string(e.what()),
              "The cell cannot be read as a number.\n"
              "File: /tmp/商品.xls\n"
              "Row: 4\n"
              "Column: 售价\n"
              "Value: abc\n"
              "Details: driver said no");
    EXPECT_EQ(e.headline(), "The cell cannot be read as a number.");
    EXPECT_EQ(*e.place(PlaceKind::Row), "4");
    // A kind that was never added gives a null pointer, so the result must be checked before it is
    // dereferenced.
    EXPECT_EQ(e.place(PlaceKind::Table), nullptr);
}

TEST(Messages, TheLabelsAreChineseUnderTheChineseTranslation) {
    // The guard is in force before the error is built, so the labels are Chinese whether they are
    // chosen then or in what().
    k2test::LanguageGuard chinese(Language::Chinese);
    const DataError e = sampleError();
    const auto lines = k2test::splitLines(e.what());
    // One headline, four places and one detail make six; the check stops the test before an index
    // could run past the end.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "文件：/tmp/商品.xls");
    EXPECT_EQ(lines[2], "行：4");
    EXPECT_EQ(lines[5], "详细信息：driver said no");
}

TEST(Messages, AMessageWithoutPlacesOrDetailIsItsHeadline) {
    EXPECT_STREQ(DataError("Nothing to do.").what(), "Nothing to do.");
    DataError e("Nothing to do.");
    // The empty detail adds no line, and the label stands just before the first of the other two.
    e.addDetail("first").addDetail("").addDetail("second");
    EXPECT_STREQ(e.what(), "Nothing to do.\nDetails: first\nsecond");
}

TEST(Messages, AFaultOfTheProgramAsksToReportItAndKeepsItsTextAsTheDetail) {
    k2test::LanguageGuard chinese(Language::Chinese);
    // A DataError is shown as it is; any other exception as a fault of the program.
    EXPECT_EQ(k2::failureMessage(DataError("工作簿“x.xls”已损坏。")), "工作簿“x.xls”已损坏。");
    // Both routes must give the same two lines: programFault() called directly, and
    // failureMessage() given an exception that is not a DataError.
    for (const std::string& message :
         {std::string(k2::programFault("Statement: the dataset is closed.").what()),
          k2::failureMessage(std::runtime_error("Statement: the dataset is closed."))}) {
        const auto lines = k2test::splitLines(message);
        ASSERT_EQ(lines.size(), 2u) << message;
        EXPECT_NE(lines[0].find("请把这条消息连同下面的详细信息一起报告"), std::string::npos)
            << message;
        // The exception's English text belongs in the detail alone; "the" in the first line would
        // mean that it had leaked there.
        EXPECT_EQ(lines[0].find("the"), std::string::npos) << message;
        EXPECT_EQ(lines[1], "详细信息：Statement: the dataset is closed.");
    }
}

}  // namespace

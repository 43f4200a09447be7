// The texts the window composes itself: the application title and the error
// box's message.
#include <gtest/gtest.h>

#include "app/NoticeText.h"

namespace {

// One path and the title expected from it. `name` becomes part of the test name, so it must be
// unique and hold only letters, digits or underscores.
struct TitleCase {
    const char* name;
    QString path;
    QString title;
};

class ApplicationTitle : public ::testing::TestWithParam<TitleCase> {};

// For "/a.b/Tool.V2.bin" the folder goes first, then everything from the last dot, which leaves
// "Tool.V2"; lowering all but the first character gives "Tool.v2". In ".hidden" the last dot is
// also the first character, so nothing remains.
TEST_P(ApplicationTitle, IsTheFileNameWithoutExtensionAndTheRestInLowerCase) {
    EXPECT_EQ(k2::applicationTitle(GetParam().path), GetParam().title);
}

// The literals with hex escapes are split because A, B and C are hex digits too and would be read
// as part of the escape. Their first character takes two UTF-16 units, so both must be kept.
INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationTitle,
    ::testing::Values(TitleCase{"LowerCaseNameStaysAsItIs", "/opt/k2/bin/k2convert", "k2convert"},
                      TitleCase{"UpperCaseNameKeepsOnlyItsFirstCapital", "K2CONVERT.EXE",
                                "K2convert"},
                      TitleCase{"OnlyTheLastDotStartsTheExtension", "/a.b/Tool.V2.bin", "Tool.v2"},
                      TitleCase{"DotsInFoldersDoNotCount", "/home/x.y/RUN", "Run"},
                      TitleCase{"ChineseNameIsKept", "/tmp/商品转换", "商品转换"},
                      TitleCase{"FirstCharacterOutsideTheBasicPlaneIsKeptWhole",
                                QString::fromUtf8("/tmp/\xF0\x90\x90\x80"
                                                  "ABC"),
                                QString::fromUtf8("\xF0\x90\x90\x80"
                                                  "abc")},
                      TitleCase{"NameThatIsOnlyAnExtensionGivesNothing", "/tmp/.hidden", ""}),
    [](const auto& info) { return info.param.name; });

struct ErrorCase {
    const char* name;
    std::string message;
    std::string shown;
};

class ErrorBoxText : public ::testing::TestWithParam<ErrorCase> {};

// A slash is one above the full stop in ASCII and gets one; a hyphen is one below and does not.
// The Chinese full stop, question mark and exclamation mark are exceptions: their last byte is
// higher, but they already end a sentence.
TEST_P(ErrorBoxText, AddsAFullStopOnlyAfterALastByteAboveIt) {
    EXPECT_EQ(k2::errorBoxText(GetParam().message).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxText,
    ::testing::Values(ErrorCase{"LetterGetsOne", "Cannot open x.xls", "Cannot open x.xls."},
                      ErrorCase{"ChineseCharacterGetsOne", "无法打开文件", "无法打开文件."},
                      ErrorCase{"ChineseFullStopGetsNone", "无法打开文件。", "无法打开文件。"},
                      ErrorCase{"ChineseQuestionMarkGetsNone", "要继续吗？", "要继续吗？"},
                      ErrorCase{"ChineseExclamationMarkGetsNone", "完毕！", "完毕！"},
                      ErrorCase{"DigitGetsOne", "row 12", "row 12."},
                      ErrorCase{"SlashJustAboveTheStopGetsOne", "folder /tmp/", "folder /tmp/."},
                      ErrorCase{"FullStopItselfGetsNone", "Failed.", "Failed."},
                      ErrorCase{"ClosingParenthesisGetsNone", "Failed (spda)", "Failed (spda)"},
                      ErrorCase{"HyphenJustBelowTheStopGetsNone", "Failed -", "Failed -"},
                      ErrorCase{"TrailingBlankGetsNone", "Failed ", "Failed "},
                      ErrorCase{"EmptyMessageStaysEmpty", "", ""},
                      ErrorCase{"PlaceLineGetsNone",
                                "找不到工作簿“缺列.xls”。\n文件：/tmp/缺列.xls",
                                "找不到工作簿“缺列.xls”。\n文件：/tmp/缺列.xls"},
                      ErrorCase{"DetailLineGetsNone", "Failed\nDetails: no such table: spdw",
                                "Failed\nDetails: no such table: spdw"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

// The one scrubber that every text leaving the program passes: each secret
// held is masked wherever it stands, in std::string and QString, and in
// every part of a failure.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "data/DataError.h"
#include "data/Secrets.h"

namespace {

// Holds the secrets for one test, and lets go of them afterwards.
class HeldSecrets {
public:
    explicit HeldSecrets(std::initializer_list<const char*> secrets) {
        k2::forgetSecrets();
        for (const char* s : secrets) k2::holdSecret(s);
    }
    ~HeldSecrets() { k2::forgetSecrets(); }
};

TEST(Scrubber, MasksEverySecretWhereverItStands) {
    const HeldSecrets held{"ab", "abcd", "密码9", "aa", ""};
    const struct {
        const char* text;
        const char* scrubbed;
    } cases[] = {
        {"nothing to hide", "nothing to hide"},
        {"xabcdx", "x****x"},  // the longer secret whole, not "x****cdx"
        {"ab ab", "**** ****"},
        {"aaaaa", "********a"},
        {"PWD={密码9};UID=u", "PWD={****};UID=u"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(k2::scrubSecrets(std::string(c.text)), c.scrubbed) << c.text;
        EXPECT_EQ(k2::scrubSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.scrubbed))
            << c.text;
    }
}

TEST(Scrubber, MasksEveryPartOfAFailure) {
    // A failure made before the secret was held is scrubbed where it leaves.
    k2::forgetSecrets();
    const k2::DataError before("cannot log in with pw-7");
    const HeldSecrets held{"pw-7"};
    EXPECT_EQ(k2::scrubSecrets(std::string(before.what())), "cannot log in with ****");

    k2::DataError e("login pw-7 refused", "driver said: PWD=pw-7");
    e.at(k2::PlaceKind::File, "/srv/pw-7/目标数据库连接.udl").addDetail("again pw-7");
    EXPECT_EQ(std::string(e.what()).find("pw-7"), std::string::npos) << e.what();
    EXPECT_EQ(e.headline(), "login **** refused");
    EXPECT_EQ(e.detail(), "driver said: PWD=****\nagain ****");
    EXPECT_EQ(*e.place(k2::PlaceKind::File), "/srv/****/目标数据库连接.udl");
}

}  // namespace

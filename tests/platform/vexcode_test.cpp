#include "vexcode.h"

#include "platform/settings.h"

#include "testsupport/testenv.h"

#include <cstring>
#include <unistd.h>

namespace {

class VexcodeTest : public qel::test::QelEnvTest {};

TEST_F(VexcodeTest, RoundTripsWithoutNulOrBlank) {
    const std::string texts[] = {"1", "12345678", "qmbok", "pass word with blanks",
                                 "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89",
                                 std::string(59, 'z'), std::string(63, '~')};
    for (const std::string& t : texts) {
        auto enc = qel::vexcode::encode(t);
        ASSERT_TRUE(enc) << t;
        EXPECT_EQ(enc->find_first_of(std::string(" \t\0", 3)), std::string::npos);
        EXPECT_LE(enc->size(), 127u);
        EXPECT_EQ(qel::vexcode::decode(*enc), t);
        EXPECT_EQ(qel::vexcode::encode(t), enc) << "one text, one encoding";
    }
    EXPECT_FALSE(qel::vexcode::encode(std::string(64, 'a')));
}

// Callers size their fields by these lengths (an access code field holds 68 characters).
TEST_F(VexcodeTest, EncodedLengthFollowsThePlainLength) {
    EXPECT_EQ(qel::vexcode::encode("12345678")->size(), 15u);
    EXPECT_EQ(qel::vexcode::encode(std::string(63, '9'))->size(), 88u);
    EXPECT_EQ(qel::vexcode::encode("")->size(), 0u);
    for (std::size_t n = 1; n <= qel::vexcode::kMaxPlainBytes; ++n)
        EXPECT_EQ(qel::vexcode::encode(std::string(n, '7'))->size(), ((n + 3) * 4 + 2) / 3) << n;
}

TEST_F(VexcodeTest, RejectsTextThatIsNoEncoding) {
    auto enc = *qel::vexcode::encode("7391");
    std::string flipped = enc;
    flipped[2] = flipped[2] == 'A' ? 'B' : 'A';
    for (const std::string& bad : {std::string("7391"), std::string("a b"), flipped, enc.substr(1),
                                   std::string("!!!!")})
        EXPECT_FALSE(qel::vexcode::decode(bad)) << bad;
}

TEST_F(VexcodeTest, RecordFormAndKeyFromSettings) {
    VexcodeRecord r;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.plain, "7391", 5);
    ASSERT_EQ(EsEncd(&r), 0);
    std::string encoded = r.encoded;
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.encoded, encoded.c_str(), encoded.size() + 1);
    ASSERT_EQ(EsDecd(&r), 0);
    EXPECT_STREQ(r.plain, "7391");
    std::memcpy(r.encoded, "not an encoding", 16);
    EXPECT_NE(EsDecd(&r), 0);
    EXPECT_EQ(EsEncd(nullptr), 2);

    // Another installation key gives another encoding.
    ASSERT_EQ(qel::settings::setString(qel::settings::Scope::Machine, "Software\\Varda\\Vexcode", "Key", "other"), 0);
    EXPECT_NE(*qel::vexcode::encode("7391"), encoded);
    EXPECT_EQ(qel::vexcode::decode(*qel::vexcode::encode("7391")), "7391");
}

// An installation key that cannot be read encodes and decodes nothing: a text encoded with
// the built-in key in its place would not decode once the store is readable again.
TEST_F(VexcodeTest, AnUnreadableKeyStoreConvertsNothing) {
    const std::string encoded = *qel::vexcode::encode("7391");
    const std::string store = qel::settings::storePath(qel::settings::Scope::Machine);
    qel::test::makeDirs(store);  // a folder in its place: even root cannot read it as a file
    EXPECT_FALSE(qel::vexcode::encode("7391"));
    EXPECT_FALSE(qel::vexcode::decode(encoded));
    VexcodeRecord r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.plain, "7391", 5);
    EXPECT_EQ(EsEncd(&r), 1);
    ::rmdir(store.c_str());
    EXPECT_EQ(qel::vexcode::decode(encoded), "7391");
}

}  // namespace

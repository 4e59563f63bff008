// The inner layers: the field registry, the file access and the password scrambler.
#include "ConfErrors.h"
#include "ConfState.h"
#include "DataAttr.h"
#include "DataIO.h"
#include "EzCrypt.h"
#include "QelConfIO.h"

#include "testsupport/testenv.h"

#include <cstring>
#include <string>

using namespace qel::confstore;
using qel::test::QelEnvTest;

// Ids are the definition positions as decimal text, 0 to 68, so a field inserted at 10 would move
// Password from 15 to 16. The second Initialize must not add the fields again.
TEST_F(QelEnvTest, RegistryHoldsSixtyNineAttributesOnceInDefinitionOrder) {
    ASSERT_EQ(Initialize(), 0);
    // The reference is used across Terminate below, so the registry has to be emptied in place
    // rather than replaced.
    FieldRegistry& reg = lib().registry;
    EXPECT_EQ(reg.Size(), 69u);
    ASSERT_EQ(Initialize(), 0);
    EXPECT_EQ(reg.Size(), 69u);

    // In these samples a max of 0 goes with number fields, and text fields carry their longest
    // allowed length.
    struct Want {
        const char* id;
        const char* section;
        const char* key;
        const char* def;
        int32_t max;
    } wants[] = {
        {"0", "McnInfo", "McnName", "McnName_%03d", 40},
        {"3", "McnLkComm", "Enable", "0", 0},
        {"14", "McnFtpComm", "UserName", "qmbok", 31},
        {"15", "McnFtpComm", "Password", "qmbok", 128},
        {"18", "McnDisplay", "StartupPcFolder", "%c:\\", 511},
        {"21", "Install", "ConfVersion", "%s", 15},
        {"33", "CncTypes", "Counts", "0", 0},
        {"35", "Config", "MaxConfMcn", "255", 0},
        {"38", "ComDisplay", "SepBarLeft", "", 12},
        {"46", "ComQelPosition", "Top", "0", 12},
        {"54", "ComQelConfPosition", "Top", "0", 12},
        {"63", "ComOption", "ViewerCommand", "Notepad.exe", 128},
        {"68", "ComOption", "FtpTransferType", "0", 0},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.id);
        const CDataAttr* a = reg.Find(w.id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Section, w.section);
        EXPECT_EQ(a->Key, w.key);
        EXPECT_EQ(a->Default, w.def);
        EXPECT_EQ(a->MaxLength, w.max);
    }
    EXPECT_EQ(reg.Find("69"), nullptr);

    Terminate();
    EXPECT_EQ(reg.Size(), 0u);
    ASSERT_EQ(Initialize(), 0);
    EXPECT_EQ(reg.Size(), 69u);
    Terminate();
}

TEST(FieldRegistry, SetDataAttrChecksItsArguments) {
    FieldRegistry reg;
    CDataAttr* ref = nullptr;
    // The new attribute's address comes back through ref, and its id is the count before the call:
    // 0 for the first, 1 for the second.
    reg.SetDataAttr(ref, "Sec", "First", "d", 5, 6);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(reg.Find("0"), ref);
    reg.SetDataAttr(ref, "Sec", "Second", "d", 5, 6);
    EXPECT_EQ(reg.Find("1"), ref);

    const std::string k31(31, 'k'), k32(32, 'k');
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        int32_t code;
        std::string message;
    } cases[] = {
        {nullptr, "K", "", 3, "SetDataAttr Section is NULL"},
        {k32.c_str(), "K", "", 4, "SetDataAttr Section[" + k32 + "] is too long > 31"},
        {"S", nullptr, "", 3, "SetDataAttr Key is NULL"},
        {"S", k32.c_str(), "", 4, "SetDataAttr Key[" + k32 + "] is too long > 31"},
        {"S", "K", nullptr, 3, "SetDataAttr Default is NULL"},
    };
    for (const Case& c : cases) {
        try {
            reg.SetDataAttr(ref, c.section, c.key, c.def, 1, 2);
            ADD_FAILURE() << c.message;
        } catch (const ErrInfo& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.message, c.message);
        }
    }
    reg.SetDataAttr(ref, k31.c_str(), k31.c_str(), "", 1, 2);
    // Two entries from above plus the one at the limit of 31 characters; the five refused calls
    // added none.
    EXPECT_EQ(reg.Size(), 3u);
}

class DataIOTest : public QelEnvTest {
protected:
    void SetUp() override {
        QelEnvTest::SetUp();
        io.SetPath(work() + "/conf.txt");
    }
    CDataIO io;
};

TEST_F(DataIOTest, ReadKeepsAtMost1022Characters) {
    // Machine sections carry the number as three digits, so ReadMcn with 5 and S looks in S_005.
    // The 1200 characters are cut to 1022 and the read still returns 0.
    qel::test::writeFile(work() + "/conf.txt", "[S_005]\nK=" + std::string(1200, 'v') + "\n");
    char buf[CDataIO::kReadBufferSize];
    EXPECT_EQ(io.ReadMcn(5, "S", "K", buf, ""), 0);
    EXPECT_EQ(std::strlen(buf), 1022u);
    // ReadCommon adds no number to the section, and the file has no plain S; the default is
    // returned and the status is still 0.
    EXPECT_EQ(io.ReadCommon("S", "Missing", buf, "dflt"), 0);
    EXPECT_STREQ(buf, "dflt");
}

TEST_F(DataIOTest, FailuresCarryTheOperation) {
    char buf[CDataIO::kReadBufferSize];
    const std::string k32(32, 'k');
    // A case with code 0 is expected to return normally. The line-break case shows that the quoted
    // value stops before the break, leaving just a.
    struct Case {
        std::function<void()> call;
        int32_t code;
        std::string message;
    } cases[] = {
        {[&] { io.ReadMcn(0, "S", "K", buf, ""); }, 3, "CDataIO::ReadCommon() McnNo is 0"},
        {[&] { io.ReadMcn(2, "S", k32.c_str(), buf, ""); }, 3,
         "CDataIO::ReadMcn(2) Key length is too long > 31"},
        {[&] { io.ReadCommon("S", "K", buf, nullptr); }, 3, "CDataIO::ReadCommon() Default is NULL"},
        {[&] { io.WriteMcn(3, "S", "K", nullptr); }, 3, "CDataIO::WriteMcn(3) Buff is NULL"},
        {[&] { io.WriteMcn(3, "S", "K", "a\nb"); }, 3,
         "CDataIO::WriteMcn(3,S,K,a) [S_003] K has a line break"},
        {[&] { io.WriteCommon("S", "K", std::string(100, 'w').c_str()); }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            // Reached when nothing was thrown, so it fails for a case that expects an error code.
            EXPECT_EQ(c.code, 0);
        } catch (const CErrInfo& e) {
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(e.message, c.message);
            EXPECT_EQ(io.LastMessage(), c.message);
        }
    }
    // The refused value left the file as it was: only the long value is in it.
    EXPECT_EQ(qel::test::readFile(work() + "/conf.txt"), "[S]\nK=" + std::string(100, 'w') + "\n");

    // The lock file beside the data file is the first thing to fail in a missing folder, so the
    // error names conf.txt.lock. Of the 70 characters only the first 63 are quoted.
    io.SetPath(work() + "/missing/conf.txt");
    try {
        io.WriteCommon("S", "K", std::string(70, 'x').c_str());
        ADD_FAILURE();
    } catch (const CErrInfo& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.message, "CDataIO::WriteCommon(S,K," + std::string(63, 'x') +
                                 ") WritePrivateProfileString Error\n2:No such file or directory: " +
                                 work() + "/missing/conf.txt.lock");
    }
}

// A failed write of a secret names the field but never shows its stored form, which the
// box and the log would otherwise carry.
TEST_F(DataIOTest, FailedWriteOfASecretKeepsItsValueOutOfTheMessage) {
    io.SetPath(work() + "/missing/conf.txt");
    const std::string secret = "0a1b2c3d4e5f";
    // The last key differs from the first only in case, and must be recognised as a secret too.
    for (const char* key : {"Password", "AccessCode", "password"}) {
        SCOPED_TRACE(key);
        try {
            io.WriteMcn(4, "McnFtpComm", key, secret.c_str());
            ADD_FAILURE();
        } catch (const CErrInfo& e) {
            EXPECT_EQ(e.code, 2);
            EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
            EXPECT_EQ(io.LastMessage().find(secret), std::string::npos);
            // rfind with position 0 is a prefix test: section and key must still be named so the
            // failure can be traced.
            EXPECT_EQ(e.message.rfind(std::string("CDataIO::WriteMcn(4,McnFtpComm,") + key + ",", 0), 0u)
                << e.message;
        }
    }
}

// ---- scrambler ------------------------------------------------------------------------

namespace {

constexpr uint8_t kKeyByte = 0x90;  // of the built-in key text; part of the stored format

std::string hexOf(const std::string& bytes) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned so that a value such as 0xC9 shifts to index 12, giving c9,
    // and not to a negative index.
    for (unsigned char b : bytes) {
        out += d[b >> 4];
        out += d[b & 15];
    }
    return out;
}

// The stored form of a wrapped text, computed here independently of the scrambler.
std::string storedOf(const std::string& wrapped) {
    std::string x = wrapped;
    // The digit 0 is 0x30 and becomes 0xA0, stored as a0; 64 wrapped bytes thus give 128 hex
    // digits.
    for (char& c : x) c = static_cast<char>(static_cast<uint8_t>(c) ^ kKeyByte);
    return hexOf(x);
}

}  // namespace

// Ties kKeyByte to the real key text. If the two part, storedOf no longer matches, and passwords
// already in configuration files would not read back.
TEST(EzCrypt, KeyByteOfTheBuiltInKeyText) {
    CEzCrypt crypt;
    EXPECT_EQ(crypt.GetKey(CEzCrypt::kDefaultKeyText) & 0xFF, kKeyByte);
}

TEST(EzCrypt, KnownStoredFormsReadBack) {
    CEzCrypt crypt;
    // A wrapped text is two digits for the filler before the password, that filler, the password,
    // the remaining filler, and two digits for the filler in total. In the second case 03 skips
    // 123, and 60 - 57 leaves a password of three bytes, abc. With 60 as the total the password is
    // empty.
    struct Case {
        std::string wrapped;
        std::string password;
    } cases[] = {
        {"00abc" + std::string(57, '1') + "57", "abc"},
        {"03123abc" + std::string(54, '4') + "57", "abc"},
        {"57" + std::string(57, '9') + "abc57", "abc"},
        {"00" + std::string(59, 'P') + "701", std::string(59, 'P')},
        {"30" + std::string(60, '5') + "60", ""},
        {"00\xC9\x90" + std::string(58, '0') + "58", "\xC9\x90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrapped);
        ASSERT_EQ(c.wrapped.size(), 64u);
        std::string pw = "?";
        EXPECT_EQ(crypt.Unscramble(storedOf(c.wrapped), pw), 0) << crypt.LastMessage();
        EXPECT_EQ(pw, c.password);
    }
    // The byte equal to the key byte becomes 0 and is carried through the hex form.
    EXPECT_NE(storedOf("00\xC9\x90" + std::string(58, '0') + "58").find("00"), std::string::npos);
}

TEST(EzCrypt, ScrambleWrapsToSixtyFourBytes) {
    CEzCrypt crypt;
    // The longest is 59 because 64 bytes less four count digits and at least one filler byte leave
    // no more.
    for (std::size_t len : {0u, 1u, 30u, 59u}) {
        SCOPED_TRACE(len);
        const std::string pw(len, 'k');
        std::string stored;
        ASSERT_EQ(crypt.Scramble(pw, stored), 0);
        ASSERT_EQ(stored.size(), 128u);
        Bytes wrapped, plain;
        // Undoes only the hex and XOR steps, leaving the wrapped text open to inspection. Where
        // the password starts may vary, so the test reads the position from the text instead of
        // expecting one.
        ASSERT_EQ(crypt.DeXorAh(toBytes(stored), wrapped), 0);
        std::string w = toText(wrapped);
        // position, filler, password, filler, filler length
        std::size_t c = std::stoul(w.substr(0, 2)), f = std::stoul(w.substr(62, 2));
        EXPECT_EQ(f, 60 - len);
        EXPECT_LE(c, f);
        EXPECT_EQ(w.substr(2 + c, len), pw);
        std::string back;
        ASSERT_EQ(crypt.Unscramble(stored, back), 0);
        EXPECT_EQ(back, pw);
    }
    std::string stored = "unchanged";
    // The value reported is what 64 bytes leave around the password: 64 - 60 = 4, with no room for
    // filler, and further down 64 - 130 = -66. The output is not touched.
    EXPECT_EQ(crypt.Scramble(std::string(60, 'k'), stored), 1);
    EXPECT_EQ(crypt.LastMessage(), "EnRndAround:invalid nLength value=4");
    EXPECT_EQ(stored, "unchanged");
    EXPECT_EQ(crypt.Scramble(std::string(130, 'k'), stored), 1);
    EXPECT_EQ(crypt.LastMessage(), "EnRndAround:invalid nLength value=-66");
}

TEST(EzCrypt, RoutineChecks) {
    CEzCrypt crypt;
    Bytes out;
    // The second argument counts everything put around the text, digits included, so 99 with one
    // character gives 100 bytes and is the largest accepted.
    EXPECT_EQ(crypt.EnRndAround(toBytes("x"), 100, out, 200), 1);
    EXPECT_EQ(crypt.LastMessage(), "EnRndAround:invalid nLength value=100");
    EXPECT_EQ(crypt.EnRndAround(toBytes("x"), 99, out, 200), 0);
    EXPECT_EQ(out.size(), 100u);
    EXPECT_EQ(crypt.EnRndAround(toBytes("x"), 10, out, 5), 0);
    EXPECT_EQ(out.size(), 4u);  // cut to the buffer

    EXPECT_EQ(crypt.EnXorAh(Bytes(129, 'a'), out), 1);
    EXPECT_EQ(crypt.LastMessage(), "EnXorAh:szFrom too long (129 > 128)");
    EXPECT_EQ(crypt.EnXorAh(Bytes(128, 'a'), out), 0);

    // A character that is not a hex digit ends the number; an odd last digit is dropped.
    EXPECT_EQ(crypt.ToAsciiStr(toBytes("4g1fz3"), out), 0);
    // 4g gives 4 because g ends the number, 1f is read in full, and z3 gives 0 because z ends it
    // before any digit.
    EXPECT_EQ(out, (Bytes{0x04, 0x1f, 0x00}));
    EXPECT_EQ(crypt.ToAsciiStr(toBytes("414"), out), 0);
    EXPECT_EQ(out, (Bytes{0x41}));

    EXPECT_EQ(crypt.CreateRandString(25).size(), 25u);
    // Digits only, because DeRndAround refuses filler with other characters.
    EXPECT_EQ(crypt.CreateRandString(25).find_first_not_of("0123456789"), std::string::npos);
}

TEST(EzCrypt, DamagedWrappedTextsAreRefused) {
    CEzCrypt crypt;
    // A position of 58 puts more filler before the password than the total of 57; a total of 61
    // exceeds the 60 bytes between the counts; 02 moves the password on by two, so a and b are
    // taken for filler.
    struct Case {
        std::string wrapped;
        std::string message;
    } cases[] = {
        {"00abc" + std::string(56, '1') + "57", "DeRndAround:invalid length=63"},
        {"x0abc" + std::string(57, '1') + "57", "DeRndAround:invalid position"},
        {"00abc" + std::string(57, '1') + "5x", "DeRndAround:invalid filler length"},
        {"58abc" + std::string(57, '1') + "57", "DeRndAround:invalid counts 58,57"},
        {"00abc" + std::string(57, '1') + "61", "DeRndAround:invalid counts 0,61"},
        {"00abc" + std::string(56, '1') + "x57", "DeRndAround:invalid filler"},
        {"02abc" + std::string(57, '1') + "57", "DeRndAround:invalid filler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrapped);
        // This content must still be there after the refusal.
        Bytes out = toBytes("keep");
        EXPECT_EQ(crypt.DeRndAround(toBytes(c.wrapped), out, 200, 64), 1);
        EXPECT_EQ(crypt.LastMessage(), c.message);
        EXPECT_EQ(toText(out), "keep");
    }
}

TEST(EzCrypt, AnotherKeyTextGivesAnotherForm) {
    CEzCrypt builtIn, other("Another key");
    std::string a, b, back;
    ASSERT_EQ(builtIn.Scramble("pw", a), 0);
    ASSERT_EQ(other.Scramble("pw", b), 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(other.Unscramble(b, back), 0);
    EXPECT_EQ(back, "pw");
    // With the wrong key the unwrapped bytes fail the layout checks, so the result is an error and
    // not a wrong password.
    EXPECT_NE(builtIn.Unscramble(b, back), 0);
}

#include "platform/folders.h"
#include "platform/syserr.h"
#include "platform/textutil.h"
#include "platform/wipe.h"

#include "testsupport/testenv.h"

using namespace qel;
using qel::test::ScopedEnv;

namespace {

class FoldersTest : public qel::test::QelEnvTest {};

TEST_F(FoldersTest, CommonDataComesFromOverrideThenXdgThenHome) {
    EXPECT_EQ(folders::commonAppData().path, appData());
    EXPECT_EQ(folders::suiteDataFolder().path, appData() + "/Varda/Qelport");
    EXPECT_EQ(folders::cncLibLogFolder().path, appData() + "/Varda/noxlib");
    {
        ScopedEnv noOverride("QEL_COMMON_APPDATA", std::nullopt);
        EXPECT_EQ(folders::commonAppData().path, root() + "/data");
        ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home("HOME", work() + "/home/");
        EXPECT_EQ(folders::commonAppData().path, work() + "/home/.local/share");
    }
    EXPECT_TRUE(folders::applicationFolder().ok());
    EXPECT_EQ(folders::applicationFolder().path, qel::test::binaryFolder());
}

TEST_F(FoldersTest, MakeFoldersNeverCreatesWritableForOthers) {
    std::string deep = work() + "/a/b/c";
    EXPECT_EQ(folders::makeFolders(deep, 0777), 0);
    EXPECT_EQ(qel::test::fileMode(deep) & 022, 0u);
    qel::test::writeFile(work() + "/file", "x");
    EXPECT_EQ(folders::makeFolders(work() + "/file"), ENOTDIR);
    EXPECT_EQ(folders::join("/a/", "/b"), "/a/b");
    EXPECT_EQ(folders::join("/", "b"), "/b");
}

TEST(FolderSlashes, AddedWhenMissingAndAllTakenOff) {
    struct Case {
        const char* path;
        const char* with;
        const char* without;
    };
    for (const Case& c :
         {Case{"/home/op", "/home/op/", "/home/op"}, Case{"/home/op//", "/home/op//", "/home/op"},
          Case{"/", "/", "/"}, Case{"", "/", ""}, Case{"NC", "NC/", "NC"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folders::withTrailingSlash(c.path), c.with);
        EXPECT_EQ(folders::withoutTrailingSlashes(c.path), c.without);
    }
}

TEST(SystemErrorText, HasNoLineBreak) {
    std::string t = systemErrorText(ENOENT);
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(t.find('\n'), std::string::npos);
}

TEST(TextUtil, CutsNeverSplitCharacters) {
    const std::string s = "ab\xE3\x81\x82" "c";  // a b <3-byte> c
    struct Case {
        std::size_t max, len;
    } cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {6, 6}, {9, 6}};
    for (const Case& c : cases) EXPECT_EQ(text::utf8CutLength(s, c.max), c.len) << c.max;
    char field[4];
    text::copyToField(field, sizeof field, s);
    EXPECT_STREQ(field, "ab");
    const char full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(text::fromField(full, 3), "xyz");
    EXPECT_EQ(text::utf16leToUtf8(text::utf8ToUtf16le("a\xF0\x9F\x98\x80z")), "a\xF0\x9F\x98\x80z");
    EXPECT_EQ(text::asciiUpper("abc\xC3\xA9"), "ABC\xC3\xA9");
}

TEST(TextUtil, NamesOfAnyBytesGoThroughUtf16AndBackUnchanged) {
    struct Case {
        std::string bytes;
        std::u16string units;  // what a window holds
        bool utf8;
    } cases[] = {
        {"O0100.NC", u"O0100.NC", true},
        {"Teil-\xC3\xA9.NC", u"Teil-\u00E9.NC", true},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},  // beyond the BMP: a pair
        {"", u"", true},
        {"Teil-\xE9.NC", u"Teil-\xDCE9.NC", false},                // a Latin-1 byte
        {"a\xC3", u"a\xDCC3", false},                              // a cut sequence
        {"\xC0\xAF", u"\xDCC0\xDCAF", false},                      // an overlong '/'
        {"\xED\xB3\xA9", u"\xDCED\xDCB3\xDCA9", false},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80", false},  // beyond U+10FFFF
        {"\xE3\x81\xE3\x81\x82", u"\xDCE3\xDC81\u3042", false},    // a broken one, then a whole one
        {"\x80\xFF", u"\xDC80\xDCFF", false},
    };
    for (const Case& c : cases) {
        std::u16string units(c.bytes.size(), u'\0');
        units.resize(text::bytesToUtf16(c.bytes, units.data()));
        EXPECT_EQ(units, c.units) << c.bytes;
        EXPECT_EQ(text::utf16ToBytes(units), c.bytes) << c.bytes;
        EXPECT_EQ(text::isUtf8(c.bytes), c.utf8) << c.bytes;
    }
    // Lone surrogates that stand for no byte (no valid text makes them) become U+FFFD.
    const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC41)};
    EXPECT_EQ(text::utf16ToBytes(lone), "a\xEF\xBF\xBD" + std::string("b\xEF\xBF\xBD"));
}

TEST(TextUtil, DecimalNumbersAreDigitsOnlyWithin32Bits) {
    struct Case {
        std::string_view in;
        bool ok;
        int32_t value;
    } cases[] = {{"0", true, 0},
                 {"007", true, 7},
                 {"2147483647", true, 2147483647},
                 {"2147483648", false, -1},
                 {"00000000001", false, -1},
                 {"", false, -1},
                 {"+5", false, -1},
                 {"-1", false, -1},
                 {" 5", false, -1},
                 {"5x", false, -1}};
    for (const Case& c : cases) {
        int32_t value = -1;
        EXPECT_EQ(text::parseDecimal(c.in, value), c.ok) << c.in;
        EXPECT_EQ(value, c.value) << c.in;
    }
}

TEST(Wipe, SecretBytesAreOverwrittenNotOnlyReleased) {
    std::string secret(40, 'k');  // longer than a short text's own storage
    const char* bytes = secret.data();
    wipe(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.data(), bytes);  // emptying keeps the buffer, so its bytes can be read
    EXPECT_EQ(std::string(bytes, 40), std::string(40, '\0'));
    char record[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    wipe(record, sizeof record);
    EXPECT_EQ(std::string(record, sizeof record), std::string(sizeof record, '\0'));
}

TEST(TextUtil, TrimDropsOnlyTheGivenCharactersAtTheEnds) {
    struct Case {
        std::string_view in, blanks, out;
    } cases[] = {{"  a b  ", " ", "a b"},   {"\ta\t", " ", "\ta\t"}, {" \ta\r ", " \t\r", "a"},
                 {"", " ", ""},             {"x", " ", "x"}};
    for (const Case& c : cases) EXPECT_EQ(text::trim(c.in, c.blanks), c.out) << c.in;
    // Nothing left is still a place inside the text, so offsets taken from it stay valid.
    const std::string_view blank = "abc   ";
    std::string_view rest = text::trim(blank.substr(3));
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(rest.data(), blank.data() + blank.size());
}

}  // namespace

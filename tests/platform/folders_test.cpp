#include "platform/folderlist.h"
#include "platform/folders.h"
#include "platform/syserr.h"
#include "platform/textutil.h"
#include "platform/wipe.h"

#include "testsupport/testenv.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::folders {
void PrintTo(const FolderEntry& e, std::ostream* os) {
    *os << ::testing::PrintToString(e.name) << (e.folder ? "/" : "");
}
void PrintTo(const MountEntry& m, std::ostream* os) {
    *os << ::testing::PrintToString(m.folder) << " " << m.type;
}
}  // namespace qel::folders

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

// Whether the bytes at an address of this process are these, read through the kernel: a block
// the allocator took back can be looked at so.
bool stillHolds(uintptr_t at, std::string_view bytes) {
    char got[64];
    if (bytes.size() > sizeof got) return false;
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::pread(fd, got, bytes.size(), static_cast<off_t>(at));
    ::close(fd);
    return n == static_cast<ssize_t>(bytes.size()) && std::memcmp(got, bytes.data(), bytes.size()) == 0;
}

// The allocator of a library that keeps secrets in its blocks: no block it lets go keeps them,
// neither one freed nor the one a realloc leaves behind as the block grows and moves. (A block
// let go loses its first bytes to the allocator's bookkeeping, never its last: the tail tells.)
TEST(Wipe, TheWipingAllocatorLeavesNoCopyInABlockItLetsGo) {
    static constexpr std::string_view kSecret = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";
    const std::string_view tail = kSecret.substr(24);
    auto* block = static_cast<char*>(wipingRealloc(nullptr, kSecret.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, kSecret.data(), kSecret.size());
    const auto first = reinterpret_cast<uintptr_t>(block);
    ASSERT_TRUE(stillHolds(first + 24, tail));
    // Room enough: the block stays as it is.
    ASSERT_EQ(wipingRealloc(block, kSecret.size() / 2), block);
    EXPECT_TRUE(stillHolds(first + 24, tail));

    // Grown well past its room, it moves: the bytes go with it and none stay behind.
    auto* grown = static_cast<char*>(wipingRealloc(block, 64 << 10));
    ASSERT_NE(grown, nullptr);
    const auto second = reinterpret_cast<uintptr_t>(grown);
    ASSERT_NE(second, first);
    EXPECT_FALSE(stillHolds(first + 24, tail)) << "the block left behind keeps them";
    EXPECT_EQ(std::memcmp(grown, kSecret.data(), kSecret.size()), 0);
    wipingFree(grown);
    EXPECT_FALSE(stillHolds(second + 24, tail));

    char* text = wipingStrdup(std::string(kSecret).c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string_view(text), kSecret);
    const auto copy = reinterpret_cast<uintptr_t>(text);
    wipingFree(text);
    EXPECT_FALSE(stillHolds(copy + 24, tail));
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

// Names are bytes: one that is no UTF-8 is listed as it is, beside its look-alike in UTF-8.
TEST_F(FoldersTest, AFolderListsEveryNameByItsBytes) {
    const std::string dir = work() + "/list";
    for (const char* folder : {"d\xff", "d\xef\xbf\xbd", "B", ".hidden"})
        ASSERT_EQ(folders::makeFolders(dir + "/" + folder), 0);
    qel::test::writeFile(dir + "/a\xe9.sca", "x");
    qel::test::writeFile(dir + "/c.txt", "x");
    ASSERT_EQ(::symlink("B", (dir + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (dir + "/broken").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::vector<folders::FolderEntry> entries;
    ASSERT_EQ(folders::listFolder(dir, entries), 0);
    const std::vector<folders::FolderEntry> want = {
        {".hidden", true},       {"a\xe9.sca", false}, {"B", true},   {"c.txt", false},
        {"d\xef\xbf\xbd", true}, {"d\xff", true},      {"link", true}};
    EXPECT_EQ(entries, want);
    EXPECT_EQ(folders::listFolder(dir + "/c.txt", entries), ENOTDIR);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(folders::listFolder(dir + "/none", entries), ENOENT);
}

TEST(MountTable, FoldersAndTypesComeBackAsBytes) {
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:5 / /proc rw - proc proc rw\n"
        "31 22 8:17 / /media/usb\\040stick rw master:3 shared:9 - vfat /dev/sdb1 rw\n"
        "32 22 8:18 / /mnt/d\\377\\134x rw - ext4 /dev/sdb2 rw\n"
        "33 22 8:19 / /mnt/tab\\011end rw - fuse.sshfs host:/ rw\n"
        "malformed line\n"
        "34 22 8:20 / relative rw - ext4 /dev/sdb3 rw\n"
        "35 22 8:21 / /mnt/nodash rw ext4 /dev/sdb4 rw\n"
        "36 22 8:22 / /mnt/trail\\04 rw - ext4 /dev/sdb5 rw";
    const std::vector<folders::MountEntry> want = {{"/", "ext4"},
                                                   {"/proc", "proc"},
                                                   {"/media/usb stick", "vfat"},
                                                   {"/mnt/d\xff\\x", "ext4"},
                                                   {"/mnt/tab\tend", "fuse.sshfs"},
                                                   {"/mnt/trail\\04", "ext4"}};
    EXPECT_EQ(folders::parseMountInfo(table), want);
}

// A volume mounted on a folder whose name is no UTF-8 is offered by that name's bytes; the
// kernel's own mounts are not offered.
TEST_F(FoldersTest, MountedVolumesAreOfferedByTheirFoldersBytes) {
    const std::string volume = work() + "/v\xff vol";
    const std::string kernel = work() + "/kernel";
    ASSERT_EQ(folders::makeFolders(volume), 0);
    ASSERT_EQ(folders::makeFolders(kernel), 0);
    const int result = qel::test::runInChild([&] {
        const bool root = ::geteuid() == 0;
        if (::unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 77;  // no mount namespace to be had here
        if (::mount("none", volume.c_str(), "tmpfs", 0, nullptr) != 0) return 77;
        // A proc file system needs a process namespace of its own where the user is not root.
        const bool kernelMounted = ::mount("none", kernel.c_str(), "proc", 0, nullptr) == 0;
        const std::vector<std::string> offered = folders::mountedVolumes();
        if (offered.empty() || offered.front() != "/") return 1;
        if (std::count(offered.begin(), offered.end(), "/") != 1) return 2;
        if (std::find(offered.begin(), offered.end(), volume) == offered.end()) return 3;
        if (kernelMounted && std::find(offered.begin(), offered.end(), kernel) != offered.end())
            return 4;
        return 0;
    });
    if (result == 77) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_EQ(result, 0);
}

}  // namespace

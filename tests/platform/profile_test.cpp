#include "platform/profile.h"
#include "platform/syserr.h"

#include "testsupport/fakeclock.h"
#include "testsupport/testenv.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace qel;
using qel::test::readFile;
using qel::test::writeFile;

namespace {

class ProfileTest : public qel::test::QelEnvTest {
protected:
    std::string ini() const { return work() + "/test.ini"; }
};

TEST_F(ProfileTest, ReadsDefaultsForMissingFileSectionAndKey) {
    EXPECT_EQ(profile::readString(ini(), "S", "K", "dflt"), "dflt");
    writeFile(ini(), "[Other]\nK=1\n[S]\nX=2\n");
    EXPECT_EQ(profile::readString(ini(), "Missing", "K", "d1"), "d1");
    EXPECT_EQ(profile::readString(ini(), "S", "K", "d2"), "d2");
    EXPECT_EQ(profile::readInt(ini(), "S", "K", 77), 77);
}

TEST_F(ProfileTest, MatchesWithoutCaseTrimsAndTakesFirstMatch) {
    writeFile(ini(),
              "; comment\r\n[mcninfo_007]\r\n  McnName =  Value  \r\nMCNNAME=second\r\n"
              "[McnInfo_007]\r\nOther=x\r\n[q]\r\nMT=\" M\"\r\nq1='x'\r\nlone=\"\r\n");
    EXPECT_EQ(profile::readString(ini(), "McnInfo_007", "mcnname", ""), "Value");
    // A repeated section name adds nothing: keys come from the first one.
    EXPECT_EQ(profile::readString(ini(), "McnInfo_007", "Other", "dflt"), "dflt");
    EXPECT_EQ(profile::readString(ini(), "q", "MT", ""), " M");
    EXPECT_EQ(profile::readString(ini(), "q", "q1", ""), "x");
    EXPECT_EQ(profile::readString(ini(), "q", "lone", ""), "\"");
}

TEST_F(ProfileTest, BufferedReadCutsLikeTheWindowsCall) {
    std::string big(1200, 'a');
    writeFile(ini(), "[S]\nK=" + big + "\nJ=\xE3\x81\x82\xE3\x81\x84\n");
    char buf[1023];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(profile::readString(ini(), "S", "K", "", buf, sizeof buf), 1022u);
    EXPECT_EQ(std::string(buf), std::string(1022, 'a'));
    // A cut never splits a UTF-8 character: 5 bytes of room hold one 3-byte character.
    char small[6];
    EXPECT_EQ(profile::readString(ini(), "S", "J", "", small, sizeof small), 3u);
    EXPECT_STREQ(small, "\xE3\x81\x82");
}

TEST_F(ProfileTest, NumbersParseTheLeadingDecimalAndSaturate) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"12abc", 12},          {"abc", 0},          {"-5", -5},
                 {"  +7", 7},            {"2147483647", INT32_MAX},
                 {"2147483648", INT32_MAX}, {"99999999999999999999", INT32_MAX},
                 {"-2147483648", INT32_MIN}, {"-2147483649", INT32_MIN}, {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(profile::parseLeadingInt32(c.text), c.value) << c.text;
}

TEST_F(ProfileTest, WriteCreatesTheFileButNeverItsFolder) {
    EXPECT_EQ(profile::writeString(ini(), "S", "K", "v"), 0);
    EXPECT_EQ(readFile(ini()), "[S]\nK=v\n");
    EXPECT_EQ(qel::test::fileMode(ini()), 0600u);

    std::string missing = work() + "/nofolder/test.ini";
    EXPECT_EQ(profile::writeString(missing, "S", "K", "v"), ENOENT);
    EXPECT_FALSE(qel::test::fileExists(work() + "/nofolder"));
    EXPECT_FALSE(systemErrorText(ENOENT).empty());
}

TEST_F(ProfileTest, WritesChangeOneLineAndKeepEveryOtherByte) {
    const std::string original =
        "; kept comment\r\n[A]\r\nK1=one\r\n\r\n[B]\r\nX = 1 \r\nY=2\r\n\r\n\r\n[C]\r\nZ=3";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        std::string expected;
    } cases[] = {
        // new key: appended at the end of its section, before its blank lines
        {"b", "New", "n",
         "; kept comment\r\n[A]\r\nK1=one\r\n\r\n[B]\r\nX = 1 \r\nY=2\r\nNew=n\r\n\r\n\r\n[C]\r\nZ=3"},
        // new key in the last section, whose last line has no line break
        {"C", "W", "w",
         "; kept comment\r\n[A]\r\nK1=one\r\n\r\n[B]\r\nX = 1 \r\nY=2\r\n\r\n\r\n[C]\r\nZ=3\r\nW=w\r\n"},
        // new section: appended at the end of the file
        {"D", "K", "v",
         "; kept comment\r\n[A]\r\nK1=one\r\n\r\n[B]\r\nX = 1 \r\nY=2\r\n\r\n\r\n[C]\r\nZ=3\r\n[D]\r\nK=v\r\n"},
        // present key: replaced in place
        {"B", "x", "9",
         "; kept comment\r\n[A]\r\nK1=one\r\n\r\n[B]\r\nx=9\r\nY=2\r\n\r\n\r\n[C]\r\nZ=3"},
        // a value with blanks at its ends is quoted so it reads back whole
        {"A", "K1", " padded ",
         "; kept comment\r\n[A]\r\nK1=\" padded \"\r\n\r\n[B]\r\nX = 1 \r\nY=2\r\n\r\n\r\n[C]\r\nZ=3"},
    };
    for (const Case& c : cases) {
        writeFile(ini(), original);
        ASSERT_EQ(profile::writeString(ini(), c.section, c.key, c.value), 0);
        EXPECT_EQ(readFile(ini()), c.expected) << c.section << "/" << c.key;
        EXPECT_EQ(profile::readString(ini(), c.section, c.key, "?"), c.value);
    }
}

TEST_F(ProfileTest, RefusesTextThatWouldAddLines) {
    writeFile(ini(), "[S]\nK=v\n");
    const std::string before = readFile(ini());
    struct Case {
        std::string section, key, value;
    } cases[] = {{"S", "K", "a\nViewer=evil"}, {"S", "K", "a\rb"},      {"S", "K", std::string("a\0b", 3)},
                 {"S\n", "K", "v"},            {"S", "K\nX", "v"},      {"S", "K=X", "v"},
                 {"S]x", "K", "v"},            {"", "K", "v"},
                 // a key that would read back as a section header or a comment
                 {"S", "[K", "v"},             {"S", " [K]", "v"},      {"S", ";K", "v"}};
    for (const Case& c : cases) {
        EXPECT_EQ(profile::writeString(ini(), c.section, c.key, c.value), EINVAL);
        EXPECT_EQ(readFile(ini()), before);
    }
}

TEST_F(ProfileTest, ReadsUtf16MessageFilesAndUtf8WithBom) {
    std::string utf8 = "[1041]\r\n100=\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\r\n101= x \r\n";
    // UTF-16LE with BOM, as message files from elsewhere may come.
    std::string utf16 = "\xFF\xFE";
    for (unsigned char c : std::string("[1041]\r\n100=")) utf16 += std::string{static_cast<char>(c), '\0'};
    utf16 += std::string("\xC6\x30\xB9\x30\xC8\x30", 6);  // U+30C6 U+30B9 U+30C8
    for (unsigned char c : std::string("\r\n")) utf16 += std::string{static_cast<char>(c), '\0'};
    writeFile(ini(), utf16);
    EXPECT_EQ(profile::readString(ini(), "1041", "100", ""), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");

    writeFile(work() + "/bom.ini", "\xEF\xBB\xBF" + utf8);
    EXPECT_EQ(profile::readString(work() + "/bom.ini", "1041", "101", ""), "x");
    // A write keeps the file's encoding.
    ASSERT_EQ(profile::writeString(ini(), "1041", "102", "y"), 0);
    EXPECT_EQ(readFile(ini()).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(profile::readString(ini(), "1041", "102", ""), "y");
    EXPECT_EQ(profile::readString(ini(), "1041", "100", ""), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
}

TEST_F(ProfileTest, EveryReadSeesTheLatestContents) {
    writeFile(ini(), "[S]\nK=1\n");
    EXPECT_EQ(profile::readString(ini(), "S", "K", ""), "1");
    // Same size, written behind the cache's back.
    writeFile(ini(), "[S]\nK=2\n");
    EXPECT_EQ(profile::readString(ini(), "S", "K", ""), "2");
    ASSERT_EQ(profile::writeString(ini(), "S", "K", "3"), 0);
    EXPECT_EQ(profile::readString(ini(), "S", "K", ""), "3");
    EXPECT_EQ(profile::sectionNames(ini()), std::vector<std::string>{"S"});
}

// Whatever happens to the file or to a folder on its way shows at the next read, also for a
// file read often.
TEST_F(ProfileTest, EveryChangeToTheFileOrAFolderOnItsWayShowsAtTheNextRead) {
    const std::string top = work() + "/top";
    const std::string folder = top + "/Setting";
    const std::string file = folder + "/cached.ini";
    auto read = [&] { return profile::readString(file, "S", "K", "absent"); };
    auto readOften = [&](const std::string& want) {
        for (int i = 0; i < 40; ++i)
            if (read() != want) return false;
        return true;
    };
    auto moveAside = [](const std::string& path) {
        ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
    };
    // Over the folder (or over the file itself), in a mount namespace of a child of its own.
    auto mountedOver = [&](const std::string& target, const std::string& source) {
        if (!qel::test::canChangeUser()) return;  // needs root
        ASSERT_EQ(qel::test::runInChild([&] {
                      if (::unshare(CLONE_NEWNS) != 0 ||
                          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                          return 0;  // no mount namespace to be had here
                      if (!readOften(read())) return 1;
                      const std::string before = read();
                      if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
                          return 2;
                      return read() != before && read() == "mounted" ? 0 : 3;
                  }),
                  0);
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* want;
    };
    const Step steps[] = {
        {"replaced by rename",
         [&] {
             writeFile(file + ".new", "[S]\nK=2\n");
             ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
         },
         "2"},
        {"rewritten in place, same size", [&] { writeFile(file, "[S]\nK=3\n"); }, "3"},
        {"written through a memory mapping, same size",
         [&] {
             const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             void* map = ::mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
             ASSERT_NE(map, MAP_FAILED);
             static_cast<char*>(map)[6] = '7';
             ::munmap(map, 8);
             ::close(fd);
         },
         "7"},
        // The child reads after its write: it must not take the change from its parent.
        {"rewritten by a forked child that then reads it",
         [&] {
             ASSERT_EQ(qel::test::runInChild([&] {
                           writeFile(file, "[S]\nK=4\n");
                           return read() == "4" ? 0 : 1;
                       }),
                       0);
         },
         "4"},
        {"another folder mounted over its folder, and another file over it (seen by a child)",
         [&] {
             const std::string other = work() + "/other";
             qel::test::makeDirs(other);
             writeFile(other + "/cached.ini", "[S]\nK=mounted\n");
             mountedOver(folder, other);
             mountedOver(file, other + "/cached.ini");
         },
         "4"},
        {"its folder moved away, another in its place",
         [&] {
             moveAside(folder);
             qel::test::makeDirs(folder);
             writeFile(file, "[S]\nK=5\n");
         },
         "5"},
        {"a folder above moved away, another in its place",
         [&] {
             moveAside(top);
             qel::test::makeDirs(folder);
             writeFile(file, "[S]\nK=6\n");
         },
         "6"},
        {"removed", [&] { ::unlink(file.c_str()); }, "absent"},
    };
    qel::test::makeDirs(folder);
    writeFile(file, "[S]\nK=1\n");
    ASSERT_TRUE(readOften("1"));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(read(), step.want);
        EXPECT_TRUE(readOften(step.want));
    }
}

// Readers on threads while another thread and another process replace the file by rename,
// then a write in place through a memory mapping right after a read: the first read of each
// reader that begins after a write is over gives that write's value, in every trial. Every
// version has the same size, so only the file's identity and times tell them apart.
TEST_F(ProfileTest, EveryReaderSeesTheLastWriteOfAThreadAProcessAndAMapping) {
    const std::string helper = qel::test::binaryFolder() + "/platform_helper";
    const std::string file = ini();
    constexpr int kTrials = 20, kReaders = 4, kWrites = 100;
    // Readers are not waited for by time: a generous bound only ends a test that hangs.
    auto waitUntil = [](const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::yield();
        }
        return true;
    };
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        writeFile(file, "[S]\nK=100000\n");
        // 0 while the renames go on, 1 once they are over, 2 once the mapping's write is.
        std::atomic<int> phase{0}, warm{0}, seenRenames{0};
        std::vector<std::array<int32_t, 3>> seen(kReaders, {-1, -1, -1});
        std::vector<std::thread> readers;
        for (int r = 0; r < kReaders; ++r)
            readers.emplace_back([&, r] {
                auto read = [&] {
                    return r % 2 ? profile::readInt(file, "S", "K", -1)
                                 : std::atoi(profile::readString(file, "S", "K", "-1").c_str());
                };
                for (int i = 0; i < 40; ++i) read();
                ++warm;
                for (int done = 0; done < 2;) {
                    const int now = phase.load();
                    const int32_t value = read();
                    if (now == done) continue;
                    seen[r][now] = value;
                    done = now;
                    if (now == 1) ++seenRenames;
                }
            });
        bool ok = waitUntil([&] { return warm == kReaders; });
        if (ok) {
            std::thread writer([&] {
                for (int i = 1; i <= kWrites; ++i) {
                    writeFile(file + ".thread", "[S]\nK=" + std::to_string(300000 + i) + "\n");
                    ::rename((file + ".thread").c_str(), file.c_str());
                }
            });
            const pid_t child = qel::test::spawn(
                {helper, "replace-values", file, "200001", std::to_string(kWrites)});
            writer.join();
            EXPECT_EQ(qel::test::waitExit(child), 0);
        }
        const std::string renamed = readFile(file);
        phase = 1;
        ok = ok && waitUntil([&] { return seenRenames == kReaders; });
        // In place and of the same size, right after a read.
        const int32_t mapped = 400000 + trial;
        EXPECT_EQ(profile::readInt(file, "S", "K", -1), std::atoi(renamed.c_str() + 6));
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        void* map = ::mmap(nullptr, renamed.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            std::memcpy(static_cast<char*>(map) + 6, std::to_string(mapped).data(), 6);
            ::munmap(map, renamed.size());
        }
        ::close(fd);
        phase = 2;
        for (std::thread& t : readers) t.join();
        ASSERT_TRUE(ok) << "the readers did not run";
        ASSERT_NE(map, MAP_FAILED);
        for (int r = 0; r < kReaders; ++r) {
            EXPECT_EQ(seen[r][1], std::atoi(renamed.c_str() + 6)) << "reader " << r;
            EXPECT_EQ(seen[r][2], mapped) << "reader " << r;
        }
        EXPECT_EQ(profile::readInt(file, "S", "K", -1), mapped);
    }
}

// Readers on threads copy what they read while other threads replace the file and push it
// out of the cache: what a reader copies from stays alive until it is copied (the sanitizer
// build reports any read of freed memory; elsewhere a value would come out torn).
TEST_F(ProfileTest, ReadersOnThreadsKeepWhatTheyCopyAlive) {
    const std::string file = ini();
    // A long value, beyond the allocator's small pools, copied for long.
    constexpr std::size_t kLength = 256 * 1024;
    auto version = [&](int n) {
        return "[S]\nK=" + std::string(kLength, static_cast<char>('a' + n % 26)) +
               "\nN=" + std::to_string(n) + "\n";
    };
    writeFile(file, version(0));
    std::vector<std::string> others;  // more files than the cache keeps
    for (int i = 0; i < 80; ++i) {
        others.push_back(work() + "/other" + std::to_string(i) + ".ini");
        writeFile(others.back(), "[S]\nK=x\n");
    }
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // A new version every 50 reads: enough to change what the readers copy, without writing
    // more than a few megabytes.
    std::thread replacer([&] {
        for (int n = 1; !stop; ++n) {
            while (!stop && reads < 50 * n) std::this_thread::yield();
            writeFile(file + ".new", version(n));
            ::rename((file + ".new").c_str(), file.c_str());
        }
    });
    std::thread evicter([&] {
        while (!stop)
            for (const std::string& other : others) profile::readString(other, "S", "K", "");
    });
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < 400; ++i) {
                const std::string v = profile::readString(file, "S", "K", "");
                if (v.size() != kLength || v.find_first_not_of(v[0]) != std::string::npos) ++torn;
                if (profile::readInt(file, "S", "N", -1) < 0) ++torn;
                ++reads;
            }
        });
    for (std::thread& t : readers) t.join();
    stop = true;
    replacer.join();
    evicter.join();
    EXPECT_EQ(torn, 0);
}

// A file's change time proves what was read only when older than the read by a step of the
// file system's clock, and a write's stamp (both times alike) only when older by the time its
// bytes may take to land.
TEST_F(ProfileTest, TimesProveContentsOnlyWhenOlderThanTheReadByAStepOrAWritesLanding) {
    struct Case {
        const char* what;
        timespec mtime, ctime, began;
        bool proves;
    } cases[] = {
        {"renamed a clock tick before", {100, 3456789}, {100, 123456789}, {100, 127456789}, true},
        {"renamed in the tick the read began in", {100, 3456789}, {100, 4000000}, {100, 4000000}, false},
        {"renamed 1 ns before, 1 ns steps", {100, 3456789}, {100, 3999999}, {100, 4000000}, true},
        {"renamed, finer than the clock", {100, 3456789}, {100, 4000001}, {100, 4000000}, false},
        // A later change moves the change time all the same.
        {"modification time set ahead of the read", {200, 4000001}, {90, 1}, {100, 4000000}, true},
        {"written a tick before", {100, 123456789}, {100, 123456789}, {100, 127456789}, false},
        {"written just under 2 s before", {100, 123456789}, {100, 123456789}, {102, 123456788}, false},
        {"written 2 s before", {100, 123456789}, {100, 123456789}, {102, 123456789}, true},
        {"whole seconds, within two of the read", {90, 0}, {100, 0}, {101, 500000000}, false},
        {"whole seconds, two before the read", {90, 0}, {100, 0}, {102, 0}, true},
        {"10 ms steps, within one", {90, 0}, {100, 10000000}, {100, 15000000}, false},
        {"10 ms steps, one before", {90, 0}, {100, 10000000}, {100, 20000000}, true},
        {"far ahead of the clock", {4000000000, 1}, {4000000000, 2}, {100, 0}, false},
        {"long before", {1, 1}, {1, 1}, {4000000000, 0}, true},
        {"a clock that could not be read", {100, 1}, {100, 2}, {0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profile::timesProveContents(c.mtime, c.ctime, c.began), c.proves) << c.what;
}

// A change that no time of the file shows, a second store through a shared mapping whose page
// is still dirty, is read in the tick of the last change, within 2 s of a write's stamp, and
// otherwise once the re-read time is over. The cache goes by the test's clock: its file-stamp
// time is set against the file's change time, and the re-read time passes only when told.
TEST_F(ProfileTest, AChangeNoTimeShowsIsReadWithinTheStatedTime) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        bool writeStamp;  // the last change is the mapping's first store; else its times set after it
        std::chrono::nanoseconds readAfter;  // the reads' clock past the file's change time
        bool rereadTimeOver;                 // before the read after the second store
    } cases[] = {
        {"in the tick of a change of times", false, 0ns, false},
        {"under 2 s after a write's stamp", true, 1999ms, false},
        {"3 s after a change of times, the re-read time over", false, 3s, true},
        {"2 s after a write's stamp, the re-read time over", true, 2s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool shown = false;
        // Should the kernel write the page back between the stores, the second one moves the
        // times after all and shows nothing here: tried again.
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            profile::clearCache();
            writeFile(ini(), "[S]\nK=1\n");
            const int fd = ::open(ini().c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            auto* map =
                static_cast<char*>(::mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            ASSERT_NE(map, MAP_FAILED);
            map[6] = '2';  // the first store stamps the times
            if (!c.writeStamp) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
                ASSERT_EQ(::futimens(fd, times), 0);
            }
            struct stat was {};
            ASSERT_EQ(::fstat(fd, &was), 0);
            const auto changed = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(was.st_ctim.tv_sec) +
                    std::chrono::nanoseconds(was.st_ctim.tv_nsec)));
            qel::test::FakeClock clock(
                changed + std::chrono::duration_cast<std::chrono::system_clock::duration>(c.readAfter));
            profile::setReadClock(&clock);
            EXPECT_EQ(profile::readString(ini(), "S", "K", ""), "2");
            map[6] = '3';
            struct stat is {};
            ASSERT_EQ(::fstat(fd, &is), 0);
            shown = is.st_mtim.tv_sec == was.st_mtim.tv_sec &&
                    is.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
                    is.st_ctim.tv_sec == was.st_ctim.tv_sec && is.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
            if (c.rereadTimeOver) clock.advance(profile::kRereadEvery);
            if (shown) {
                EXPECT_EQ(profile::readString(ini(), "S", "K", ""), "3");
            }
            profile::setReadClock(nullptr);
            ::munmap(map, 8);
            ::close(fd);
        }
        EXPECT_TRUE(shown) << "every second store moved the file's times";
    }
}

// A file just written in place (its bytes may still be landing) is read again at every read,
// and parsed again only when its text changed.
TEST_F(ProfileTest, AFileJustWrittenInPlaceIsReadAgainButParsedOnlyWhenChanged) {
    writeFile(ini(), "[S]\nK=1\n");
    profile::Status status;
    const auto first = profile::load(ini(), status);
    ASSERT_TRUE(first);
    EXPECT_EQ(profile::load(ini(), status), first) << "parsed again though unchanged";
    writeFile(ini(), "[S]\nK=2\n");
    const auto second = profile::load(ini(), status);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->find("S", "K"), "2");
    EXPECT_EQ(profile::load(ini(), status), second);
}

TEST_F(ProfileTest, ConcurrentWritersLoseNoUpdate) {
    std::string helper = qel::test::binaryFolder() + "/platform_helper";
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p)
        children.push_back(qel::test::spawn({helper, "write-keys", ini(), "p" + std::to_string(p) + "_", "500"}));
    for (pid_t c : children) EXPECT_EQ(qel::test::waitExit(c), 0);
    auto entries = profile::sectionEntries(ini(), "Keys");
    EXPECT_EQ(entries.size(), 2000u);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 500; i += 37)
            EXPECT_EQ(profile::readString(ini(), "Keys", "p" + std::to_string(p) + "_" + std::to_string(i), ""),
                      std::to_string(i));
}

TEST_F(ProfileTest, AKilledWriterNeverLeavesATornFile) {
    std::string helper = qel::test::binaryFolder() + "/platform_helper";
    auto wellFormed = [](const std::string& text) {
        // Either empty (not yet written) or both values whole: "<n>xxxx...<n>".
        if (text.empty()) return true;
        if (text.back() != '\n') return false;
        std::size_t pos = 0;
        int values = 0;
        while ((pos = text.find('=', pos)) != std::string::npos) {
            std::size_t end = text.find('\n', pos);
            std::string v = text.substr(pos + 1, end - pos - 1);
            std::size_t x = v.find('x');
            if (x == std::string::npos || v.size() < 4000 + 2 * x || v.substr(0, x) != v.substr(v.size() - x))
                return false;
            ++values;
            pos = end;
        }
        return values >= 1;
    };
    for (int round = 0; round < 3; ++round) {
        pid_t child = qel::test::spawn({helper, "write-loop", ini()});
        for (int i = 0; i < 200; ++i) {
            std::string text = readFile(ini());
            ASSERT_TRUE(wellFormed(text)) << "torn read";
        }
        ::usleep(static_cast<useconds_t>(3000 + round * 7000));
        ::kill(child, SIGKILL);
        qel::test::waitExit(child);
        ASSERT_TRUE(wellFormed(readFile(ini())));
    }
}

}  // namespace

namespace {

using namespace std::chrono_literals;

profile::Status writeOne(const std::string& file, std::string_view section, std::string_view key,
                         std::string_view value, const profile::WriteOptions& options = {}) {
    const profile::Change change{section, key, value};
    return profile::write(file, {&change, 1}, options);
}

// Lets a user other than the test's own reach the test's folders.
void openFoldersToOthers(const std::string& root, const std::string& work) {
    ::chmod(root.c_str(), 0755);
    ::chmod(work.c_str(), 0755);
}

TEST_F(ProfileTest, ALoneCrEndsALine) {
    const std::string original = "[S]\rK=a\rb=2\r\nJ=3\n[T]\rX=4";
    writeFile(ini(), original);
    EXPECT_EQ(profile::readString(ini(), "S", "K", "?"), "a");
    EXPECT_EQ(profile::readString(ini(), "S", "b", "?"), "2");
    EXPECT_EQ(profile::readString(ini(), "S", "J", "?"), "3");
    EXPECT_EQ(profile::readString(ini(), "T", "X", "?"), "4");
    // What was read writes back unchanged, and a change touches only its own line.
    ASSERT_EQ(profile::writeString(ini(), "S", "K", "a"), 0);
    EXPECT_EQ(readFile(ini()), original);
    ASSERT_EQ(profile::writeString(ini(), "T", "Y", "5"), 0);
    EXPECT_EQ(readFile(ini()), original + "\nY=5\n");
}

TEST_F(ProfileTest, ParsingCostsAboutTheFileSizeInMemory) {
    const std::size_t size = 8u << 20;
    auto repeat = [&](std::string_view unit) {
        std::string out;
        out.reserve(size);
        while (out.size() + unit.size() <= size) out += unit;
        return out;
    };
    const std::string helper = qel::test::binaryFolder() + "/platform_helper";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"line feeds", repeat("\n")},
        {"lone CRs", repeat("\r")},
        {"CR LF", repeat("\r\n")},
        {"one section and key again and again", repeat("[a]\nb=c\n")},
        {"lines of no kind", repeat("junk\n")},
    };
    const std::string out = work() + "/peak.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(ini(), c.text);
        ASSERT_EQ(qel::test::waitExit(qel::test::spawn({helper, "parse-peak", ini(), out})), 0);
        long before = 0, after = 0;
        ASSERT_EQ(std::sscanf(readFile(out).c_str(), "%ld %ld", &before, &after), 2);
        EXPECT_LE(static_cast<std::size_t>(after - before) * 1024, 3 * size)
            << "peak grew from " << before << " kB to " << after << " kB";
    }
}

TEST_F(ProfileTest, OnlyAMissingFileReadsAsAbsent) {
    profile::Status status;
    auto snap = profile::load(ini(), status);
    ASSERT_TRUE(snap);
    EXPECT_TRUE(status.ok());
    EXPECT_FALSE(snap->exists());

    qel::test::makeDirs(ini());  // a folder in its place
    EXPECT_FALSE(profile::load(ini(), status));
    EXPECT_EQ(status.error, EISDIR);
    EXPECT_EQ(status.detail, ini());
    EXPECT_EQ(writeOne(ini(), "S", "K", "v").error, EISDIR);
    // The one-key conveniences give the default, and say why when asked.
    status = {EIO, "stale"};
    EXPECT_EQ(profile::readString(ini(), "S", "K", "dflt", &status), "dflt");
    EXPECT_EQ(status.error, EISDIR);
    EXPECT_EQ(status.detail, ini());
    EXPECT_EQ(profile::statusText(status),
              std::to_string(EISDIR) + ":" + systemErrorText(EISDIR) + ": " + ini());
    ::rmdir(ini().c_str());
    EXPECT_EQ(profile::readString(ini(), "S", "K", "dflt", &status), "dflt");
    EXPECT_TRUE(status.ok()) << "a missing file is no failure";

    // Another user's private file, in a folder where a rename could replace it.
    writeFile(ini(), "[S]\nK=v\n");
    ::chmod(ini().c_str(), 0600);
    openFoldersToOthers(root(), work());
    ::chmod(work().c_str(), 0777);
    if (!qel::test::canChangeUser()) GTEST_SKIP() << "needs root to read as another user";
    const std::string file = ini();
    EXPECT_EQ(qel::test::runInChild(
                  [&] {
                      profile::Status st;
                      if (profile::load(file, st)) return 1;
                      if (st.error != EACCES || st.detail != file) return 4;
                      if (writeOne(file, "S", "K", "w").error != EACCES) return 2;
                      st = {};
                      if (profile::hasKey(file, "S", "K", &st) || st.error != EACCES) return 5;
                      st = {};
                      if (profile::readInt(file, "S", "K", 7, &st) != 7 || st.error != EACCES) return 6;
                      return profile::writeString(file, "T", "K", "w") == EACCES ? 0 : 3;
                  },
                  qel::test::kNobody),
              0);
    EXPECT_EQ(readFile(ini()), "[S]\nK=v\n");
}

// Unreadable is not absent, also for a file read often: when it, its folder or a folder above
// can no longer be read, the next read fails.
TEST_F(ProfileTest, AFileReadOftenThatCanNoLongerBeReadFailsAtTheNextRead) {
    const std::string above = work() + "/above";
    const std::string folder = above + "/locked";
    const std::string file = folder + "/cached.ini";
    qel::test::makeDirs(folder);
    writeFile(file, "[S]\nK=1\n");
    // Permissions bind only another user than root.
    const bool root = qel::test::canChangeUser();
    if (root) {
        for (const std::string& path : {above, folder, file})
            ASSERT_EQ(::chown(path.c_str(), qel::test::kNobody, qel::test::kNoGroup), 0);
    }
    // Named from the test's folder, which the other user's process starts in: whether the
    // folders above it are open to others plays no part.
    auto check = [&]() -> int {
        const std::string cached = "above/locked/cached.ini";
        const std::pair<std::string, mode_t> targets[] = {
            {cached, 0644}, {"above/locked", 0755}, {"above", 0755}};
        for (const auto& [target, mode] : targets) {
            for (int i = 0; i < 40; ++i)
                if (profile::readString(cached, "S", "K", "absent") != "1") return 1;
            if (::chmod(target.c_str(), 0) != 0) return 2;
            profile::Status st;
            const bool read = profile::load(cached, st) != nullptr;
            ::chmod(target.c_str(), mode);
            if (read || st.error != EACCES) return 3;
            if (profile::readString(cached, "S", "K", "absent") != "1") return 4;
        }
        return 0;
    };
    const int cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(cwd, 0);
    ASSERT_EQ(::chdir(work().c_str()), 0);
    const int rc = root ? qel::test::runInChild(check, qel::test::kNobody) : check();
    ASSERT_EQ(::fchdir(cwd), 0);
    ::close(cwd);
    EXPECT_EQ(rc, 0);
}

TEST_F(ProfileTest, AWriteKeepsModeOwnerAndLinkAndRespectsReadOnly) {
    const std::string folder = work() + "/real";
    const std::string target = folder + "/test.ini";
    qel::test::makeDirs(folder);
    writeFile(target, "[S]\nK=old\n");
    ASSERT_EQ(::symlink("real/test.ini", ini().c_str()), 0);
    ::chmod(target.c_str(), 0640);
    const bool root = qel::test::canChangeUser();
    if (root) {
        ASSERT_EQ(::chown(target.c_str(), qel::test::kNobody, qel::test::kNoGroup), 0);
    }

    ASSERT_TRUE(writeOne(ini(), "S", "K", "new").ok());
    struct stat st;
    ASSERT_EQ(::lstat(ini().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a plain file";
    EXPECT_EQ(readFile(target), "[S]\nK=new\n");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, qel::test::kNobody);
        EXPECT_EQ(st.st_gid, qel::test::kNoGroup);
        // The lock is the owner's too, so the owner can write again after root.
        ASSERT_EQ(::stat((target + ".lock").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, qel::test::kNobody);
    }

    // A file its user may not write is not rewritten, though the folder would allow it.
    ::chmod(target.c_str(), 0400);
    if (root) {
        ::chown(folder.c_str(), qel::test::kNobody, qel::test::kNoGroup);
        openFoldersToOthers(this->root(), work());
    }
    const std::string link = ini();
    EXPECT_EQ(qel::test::runInChild(
                  [&] { return writeOne(link, "S", "K", "sneaked").error == EACCES ? 0 : 1; },
                  root ? std::optional<uid_t>(qel::test::kNobody) : std::nullopt),
              0);
    EXPECT_EQ(readFile(target), "[S]\nK=new\n");
}

TEST_F(ProfileTest, AWriterWaitsForTheLockOnlySoLongAndReadersNotAtAll) {
    writeFile(ini(), "[S]\nK=old\n");
    // Another process takes the writers' lock and never lets go.
    const std::string lock = ini() + ".lock";
    pid_t holder = qel::test::holdFlock(lock);
    ASSERT_GT(holder, 0);

    qel::test::FakeClock clock;
    const auto start = clock.monotonicNow();
    profile::Status st = writeOne(ini(), "S", "K", "new", {3000ms, &clock});
    EXPECT_EQ(st.error, EWOULDBLOCK);
    EXPECT_NE(st.detail.find(lock), std::string::npos) << st.detail;
    EXPECT_GE(clock.monotonicNow() - start, 3000ms);
    EXPECT_EQ(readFile(ini()), "[S]\nK=old\n");

    // A reader takes no lock (a hang would end the child by its alarm).
    const std::string file = ini();
    EXPECT_EQ(qel::test::runInChild(
                  [&] {
                      profile::clearCache();
                      return profile::readString(file, "S", "K", "") == "old" ? 0 : 1;
                  },
                  std::nullopt, 0, 30),
              0);

    ::kill(holder, SIGKILL);
    qel::test::waitExit(holder);
    EXPECT_TRUE(writeOne(ini(), "S", "K", "new").ok());
    EXPECT_EQ(profile::readString(ini(), "S", "K", ""), "new");
}

TEST_F(ProfileTest, AWriterRemovesWhatAKilledWriterLeftAndNoFileOfTheUsers) {
    const std::string config = work() + "/QelConfig.txt";
    writeFile(config, "[S]\nK=1\n");
    // The user's files beside it, whatever their names and ages.
    const std::string users[] = {work() + "/.QelConfig.txt.backup", work() + "/.QelConfig.txt.Ab3dE9",
                                 work() + "/.other.ini.Ab3dE9"};
    struct timespec yesterday[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    for (const std::string& f : users) {
        writeFile(f, "the user's");
        ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), yesterday, 0), 0);
    }
    // A settings writer killed while it writes, where its file has a name (a file system
    // without unnamed files).
    pid_t pid = -1;
    const std::string left = qel::test::spawnUntilReady(
        {qel::test::binaryFolder() + "/platform_helper", "beside-hang", config, "named"},
        root() + "/helper.out", pid);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(qel::test::waitExit(pid), 128 + SIGKILL);
    ASSERT_EQ(left.rfind(work() + "/.QelConfig.txt.", 0), 0u) << left;
    EXPECT_TRUE(qel::test::fileExists(left));
    EXPECT_EQ(readFile(config), "[S]\nK=1\n");

    ASSERT_EQ(profile::writeString(config, "S", "K", "2"), 0);
    EXPECT_FALSE(qel::test::fileExists(left));
    EXPECT_EQ(profile::readString(config, "S", "K", ""), "2");
    for (const std::string& f : users) EXPECT_EQ(readFile(f), "the user's") << f;
}

}  // namespace

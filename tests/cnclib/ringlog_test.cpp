// The CNC library's ring log "NOXLIBETH.LOG": levels, layout, wrap, a held lock, a file of
// another size, and two writer processes.
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "platform/settings.h"
#include "simfixture.h"

using namespace noxtest;

namespace {

// 256 bytes of head plus 2000 slots of 256 bytes: 256 * 2001 = 512256. A file of this length is
// the only kind read() takes apart.
constexpr std::size_t kFileSize = 512256;
constexpr int kSlots = 2000;

// Matched against a whole 256-byte slot, so the closing " *" has to take up the padding. Arguments
// may hold spaces but no tab or line break, and the data part may hold no blank at all.
const std::regex kRecord(
    R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} P=\d+ T=\d+ H=\d+ [a-z_0-9]+\([^\r\n\t]*\) rc=-?\d+( size=\d+ data=\S*)? *)");

// One snapshot of the log file. The word is the number of the slot the next record goes to,
// counted from 1, so it is one more than the last slot written until the ring wraps.
struct Ring {
    int word = 0;
    std::string header;                // bytes 2..255
    std::vector<std::string> slots;    // slot 1..2000 at index 0..1999
    std::size_t size = 0;

    // Records in writing order, oldest first, for a file that has not wrapped.
    std::vector<std::string> written() const {
        // A slot that starts with a blank counts as unused and is skipped. A gap between records
        // would therefore not show here, but it would make the count disagree with the word.
        std::vector<std::string> out;
        for (const auto& s : slots)
            if (s[0] != ' ') out.push_back(s);
        return out;
    }
};

class RingLogTest : public SimTest {
protected:
    std::string folder() const { return appData() + "/Varda/noxlib"; }
    std::string logFile() const { return folder() + "/NOXLIBETH.LOG"; }

    // An empty level deletes the user's whole settings store, so the library finds no value, which
    // differs from a stored 0. A fatal assertion in here leaves only this helper, not the test
    // that called it.
    static void setLevel(std::optional<uint32_t> level) {
        if (level) {
            ASSERT_EQ(qel::settings::setDword(qel::settings::Scope::User, "Software\\Varda\\NoxlibEth", "NoxLevel",
                                              *level),
                      0);
        } else {
            ::unlink(qel::settings::storePath(qel::settings::Scope::User).c_str());
        }
    }

    // Takes no lock, so it also works while a test holds one. With any other file size the word
    // stays 0 and the slots stay empty, so callers check size before they index slots.
    Ring read() const {
        Ring r;
        std::string bytes = qel::test::readFile(logFile());
        r.size = bytes.size();
        if (bytes.size() != kFileSize) return r;
        // Low byte first. The casts keep a byte above 0x7F from turning negative: 2001 is stored
        // as D1 07 and must come back as 0x07D1.
        r.word = static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8);
        r.header = bytes.substr(2, 254);
        for (int k = 1; k <= kSlots; ++k) r.slots.push_back(bytes.substr(static_cast<std::size_t>(k) * 256, 256));
        return r;
    }
};

}  // namespace

TEST_F(RingLogTest, LevelsDecideWhatIsWritten) {
    cncsim::Config cfg;
    cfg.access_code = "7391";
    cfg.setParameter(3201, cncsim::Parameter::byte(4));  // each round replaces O1
    // SetUp has already started a simulator without a code. This one replaces it and sets port
    // anew, so it has to run before the first connect.
    restart(cfg);
    struct Case {
        std::optional<uint32_t> level;
        std::vector<std::string> calls;  // the records, in order
    } cases[] = {
        {0, {}},
        {std::nullopt, {"cnc_allclibhndl3", "cnc_allclibhndls", "cnc_setpath", "cnc_pdf_add", "cnc_freelibhndl"}},
        {1, {"cnc_allclibhndl3", "cnc_allclibhndls", "cnc_setpath", "cnc_pdf_add", "cnc_freelibhndl"}},
        {2,
         {"cnc_allclibhndl3", "cnc_allclibhndls", "cnc_setpath", "cnc_setpath", "cnc_pdf_add", "cnc_dwnstart3",
          "cnc_download3", "cnc_dwnend3", "cnc_freelibhndl"}},
        {3,
         {"cnc_allclibhndl3", "cnc_allclibhndls", "cnc_setpath", "cnc_setpath", "cnc_pdf_add", "cnc_dwnstart3",
          "cnc_download3", "cnc_dwnend3", "cnc_freelibhndl"}},
        {7,  // above 3 acts as 3
         {"cnc_allclibhndl3", "cnc_allclibhndls", "cnc_setpath", "cnc_setpath", "cnc_pdf_add", "cnc_dwnstart3",
          "cnc_download3", "cnc_dwnend3", "cnc_freelibhndl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level ? std::to_string(*c.level) : std::string("missing"));
        ::unlink(logFile().c_str());
        // The log was just deleted and the level changes within one process, so each round counts
        // its records from slot 1 under its own level.
        setLevel(c.level);
        uint16_t h = 0;
        // A node name with its code: only the address part is ever written.
        EXPECT_EQ(cnc_allclibhndl3("127.0.0.1;7391", port, 5, &h), -16);
        ASSERT_EQ(cnc_allclibhndls("127.0.0.1", port, "7391", 5, &h), 0);
        EXPECT_EQ(cnc_setpath(h, 1), 0);
        // A refused call on purpose. Below level 2 the download calls, which return 0, leave no
        // record and only one of the two setpath calls does, while connect and free are still
        // recorded.
        EXPECT_EQ(cnc_setpath(h, 9), 11);
        EXPECT_EQ(cnc_pdf_add(h, "//CNC_MEM/A\tB\r\nC"), 1);
        const std::string program = "O1\nM30\n%";
        ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
        int32_t len = static_cast<int32_t>(program.size());
        ASSERT_EQ(cnc_download3(h, &len, program.data()), 0);
        ASSERT_EQ(cnc_dwnend3(h), 0);
        ASSERT_EQ(cnc_freelibhndl(h), 0);

        if (c.calls.empty()) {
            EXPECT_FALSE(qel::test::fileExists(logFile()));
            continue;
        }
        EXPECT_EQ(qel::test::fileMode(folder()), 0755u);
        Ring r = read();
        ASSERT_EQ(r.size, kFileSize);
        // Five records leave the word at 6, nine leave it at 10.
        EXPECT_EQ(r.word, static_cast<int>(c.calls.size()) + 1);
        EXPECT_EQ(r.header, std::string(254, ' '));
        auto records = r.written();
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(records.size(), c.calls.size());
        // A missing level is tested first, so the empty optional is never dereferenced; it counts
        // as a level without data.
        const bool full = c.level && *c.level >= 3;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::string& rec = records[i];
            SCOPED_TRACE(rec);
            EXPECT_EQ(rec.size(), 256u);
            EXPECT_NE(rec[0], ' ');
            EXPECT_TRUE(std::regex_match(rec, kRecord));
            // The blank before and the bracket after pin the whole function name, so a longer name
            // containing it does not match.
            EXPECT_NE(rec.find(" " + c.calls[i] + "("), std::string::npos);
            EXPECT_EQ(rec.find("7391"), std::string::npos);
            EXPECT_NE(rec.find(" P=" + std::to_string(::getpid()) + " "), std::string::npos);
        }
        EXPECT_NE(records[0].find("cnc_allclibhndl3(127.0.0.1," + std::to_string(port) + ",5) rc=-16"),
                  std::string::npos);
        EXPECT_NE(records[1].find("H=" + std::to_string(h) + " cnc_allclibhndls(127.0.0.1," + std::to_string(port) +
                                  ",****,5) rc=0"),
                  std::string::npos);
        auto add = std::find_if(records.begin(), records.end(),
                                [](const std::string& s) { return s.find("cnc_pdf_add") != std::string::npos; });
        // Tab, carriage return and line feed each become one space, hence one blank after A and
        // two after B.
        EXPECT_NE(add->find("cnc_pdf_add(//CNC_MEM/A B  C) rc=1"), std::string::npos);
        for (const auto& rec : records) {
            if (rec.find("cnc_download3") == std::string::npos) continue;
            EXPECT_EQ(rec.find("size=") != std::string::npos, full);
            if (full) {
                // Data is escaped where arguments are blanked: each line feed shows as the four
                // characters \x0A. The size stays the raw byte count, 2 + 1 + 3 + 1 + 1 = 8.
                EXPECT_NE(rec.find("cnc_download3(8) rc=0 size=8 data=O1\\x0AM30\\x0A%"), std::string::npos);
            }
        }
        // Unused slots are all spaces, not zeros. The assertion ends the test at the first bad
        // slot instead of reporting up to 1995 of them.
        for (std::size_t k = records.size(); k < r.slots.size(); ++k) ASSERT_EQ(r.slots[k], std::string(256, ' '));
    }
}

TEST_F(RingLogTest, WrapsAfter2000Records) {
    setLevel(2);
    uint16_t h = connect();
    for (int i = 0; i < 2098; ++i) ASSERT_EQ(cnc_setpath(h, 1), 0);
    ASSERT_EQ(cnc_freelibhndl(h), 0);  // 2100 records in all
    Ring r = read();
    ASSERT_EQ(r.size, kFileSize);
    // Records 2001 to 2100 went over slots 1 to 100, so the next one goes to slot 101.
    EXPECT_EQ(r.word, 101);
    EXPECT_NE(r.slots[99].find("cnc_freelibhndl() rc=0"), std::string::npos);
    // Slot 101 still holds record 101, now the oldest in the file; the newest, the free, sits just
    // before it at index 99.
    EXPECT_NE(r.slots[100].find("cnc_setpath(1) rc=0"), std::string::npos);
    for (const auto& s : r.slots) EXPECT_TRUE(std::regex_match(s, kRecord));
    EXPECT_EQ(r.slots[0].find("cnc_allclibhndl3"), std::string::npos);  // overwritten

    // A word outside 1..2000 starts again at slot 1.
    for (int bad : {0, 2001, 0xFFFF}) {
        std::string bytes = qel::test::readFile(logFile());
        // Only the two bytes of the word change. The length stays right, so the library still
        // accepts the file.
        bytes[0] = static_cast<char>(bad & 0xFF);
        bytes[1] = static_cast<char>(bad >> 8);
        qel::test::writeFile(logFile(), bytes);
        h = connect();
        Ring w = read();
        EXPECT_EQ(w.word, 2) << bad;
        EXPECT_NE(w.slots[0].find("cnc_allclibhndl3"), std::string::npos) << bad;
        // This record takes slot 2 and moves the word to 3, a valid value, so each round has to
        // spoil the word again.
        cnc_freelibhndl(h);
    }
}

TEST_F(RingLogTest, FileOfAnotherSizeIsLeftAlone) {
    setLevel(2);
    qel::test::makeDirs(folder());
    // An existing empty file counts as foreign too: it is not filled in as a new log would be.
    for (std::size_t size : {std::size_t{0}, kFileSize - 1, kFileSize + 1}) {
        const std::string foreign(size, 'F');
        qel::test::writeFile(logFile(), foreign);
        uint16_t h = connect();
        EXPECT_EQ(cnc_setpath(h, 1), 0);
        EXPECT_EQ(cnc_freelibhndl(h), 0);
        EXPECT_EQ(qel::test::readFile(logFile()), foreign) << size;
    }
}

TEST_F(RingLogTest, HeldLockDropsTheRecordNotTheCall) {
    setLevel(2);
    uint16_t h = connect();  // makes the file
    int fd = ::open(logFile().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file, not to the process, so this descriptor shuts out the
    // library's own one although both are in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as the viewer holds it while it reads
    const int before = read().word;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cnc_setpath(h, 1), 0);
    EXPECT_EQ(read().word, before);
    ASSERT_EQ(::flock(fd, LOCK_UN), 0);
    ::close(fd);
    EXPECT_EQ(cnc_setpath(h, 1), 0);
    // Only the call made after the unlock adds a record. The five made under the lock are lost,
    // not kept and written later.
    EXPECT_EQ(read().word, before + 1);
    cnc_freelibhndl(h);
}

TEST_F(RingLogTest, TwoWriterProcessesNeverTearARecord) {
    // The level lies in the settings store, outside this process, so the spawned writers find it
    // as well.
    setLevel(2);
    constexpr int kCalls = 300;
    const std::string writer = qel::test::binaryFolder() + "/cnclib_log_writer";
    std::vector<pid_t> pids;
    for (int i = 0; i < 2; ++i)
        pids.push_back(qel::test::spawn({writer, std::to_string(port), std::to_string(kCalls)}));
    for (pid_t pid : pids) EXPECT_EQ(qel::test::waitExit(pid), 0);
    Ring r = read();
    ASSERT_EQ(r.size, kFileSize);
    auto records = r.written();
    // Every record is whole, the word follows the records, and no record was written twice
    // into one slot (a record is dropped only when the lock stays busy for 20 ms).
    EXPECT_EQ(r.word, static_cast<int>(records.size()) + 1);
    // Each writer makes at most 302 records, 604 together. That is far below 2000, so the ring
    // does not wrap and written() stays in order; it is an upper bound because records may be
    // dropped.
    EXPECT_LE(records.size(), 2u * (kCalls + 2));
    std::map<std::string, int> perProcess;
    for (const auto& rec : records) {
        ASSERT_TRUE(std::regex_match(rec, kRecord)) << rec;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(rec, m, std::regex(R"( P=(\d+) )")));
        ++perProcess[m[1]];
    }
    // Counted by the process number inside the records, so a run in which one writer logged
    // nothing fails here.
    EXPECT_EQ(perProcess.size(), 2u);
    for (const auto& [pid, n] : perProcess) EXPECT_GT(n, 0) << pid;
}

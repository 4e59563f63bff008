// The viewer's document against ring logs written by the CNC library: listing newest first,
// wrap, paging, re-reads, the lock, patched files the writer never makes, and clearing.
#include "noxlog/logfiles.h"
#include "noxlog/noxlogdoc.h"
#include "noxlog/texts.h"
#include "ringfixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

using qel::noxlog::CNoxlogDoc;
using namespace noxlogtest;

constexpr const char* kEth = "NOXLIBETH.LOG";

class DocTest : public RingLogTest {
protected:
    // The document counts the waits between lock attempts instead of sleeping.
    std::unique_ptr<CNoxlogDoc> makeDoc() {
        return std::make_unique<CNoxlogDoc>([this](std::chrono::milliseconds d) {
            ++sleeps;
            slept += d;
        });
    }
    int read(CNoxlogDoc& doc, bool& changed, const std::string& name = kEth) {
        changed = false;
        return doc.ReadLogFile(&changed, name);
    }

    int sleeps = 0;
    std::chrono::milliseconds slept{0};
};

// Holds the writers' lock on a file, as another process would.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldLock() { ::close(fd_); }

private:
    int fd_;
};

TEST_F(DocTest, ListsTheWritersRecordsNewestFirst) {
    writeRecords(57);
    ASSERT_EQ(word(), 58);
    auto doc = makeDoc();
    EXPECT_EQ(doc->m_strLogFolder, appData() + "/Varda/noxlib/");
    bool changed = false;
    ASSERT_EQ(read(*doc, changed), 0);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(doc->m_bLoaded);
    EXPECT_EQ(doc->m_strLogPath, logFile());
    EXPECT_EQ(doc->m_nLastNextSlot, 58);

    ASSERT_EQ(doc->GetAllRecords(), 57);
    ASSERT_EQ(doc->m_listAll.size(), 57u);
    for (int i = 0; i < 57; ++i) {
        // Position i is slot 57 - i, its text without the padding.
        EXPECT_EQ(doc->m_listAll[i], trimmed(slot(57 - i))) << i;
        EXPECT_TRUE(std::regex_match(doc->m_listAll[i], recordForm())) << doc->m_listAll[i];
    }
    EXPECT_NE(doc->m_listAll.front().find("cnc_freelibhndl() rc=0"), std::string::npos);
    EXPECT_NE(doc->m_listAll.back().find("cnc_allclibhndl3(127.0.0.1,"), std::string::npos);

    // A page ends with the one blank entry the view's height counts.
    EXPECT_EQ(doc->GetRecordPage(0, 9), 10);
    ASSERT_EQ(doc->m_listPage.size(), 11u);
    EXPECT_EQ(doc->m_listPage.back(), " ");
    EXPECT_EQ(doc->m_listPage[0], doc->m_listAll[0]);

    // The same file again: nothing re-read, the records stay.
    ASSERT_EQ(read(*doc, changed), 0);
    EXPECT_FALSE(changed);
    EXPECT_EQ(doc->GetAllRecords(), 57);
}

TEST_F(DocTest, AWrappedRingListsItsNewest2000) {
    writeRecords(2100);
    ASSERT_EQ(word(), 101);
    auto doc = makeDoc();
    bool changed = false;
    ASSERT_EQ(read(*doc, changed), 0);
    ASSERT_EQ(doc->GetAllRecords(), 2000);
    EXPECT_NE(doc->m_listAll[0].find("cnc_freelibhndl() rc=0"), std::string::npos);
    EXPECT_EQ(doc->m_listAll[0], trimmed(slot(100)));
    EXPECT_EQ(doc->m_listAll[99], trimmed(slot(1)));
    EXPECT_EQ(doc->m_listAll[100], trimmed(slot(2000)));  // wraps from slot 1 to 2000
    EXPECT_EQ(doc->m_listAll[1999], trimmed(slot(101)));

    // A page never holds more than 1000 records.
    EXPECT_EQ(doc->GetRecordPage(0, 1999), 1000);
    EXPECT_EQ(doc->m_listPage.size(), 1001u);
    EXPECT_EQ(doc->GetRecordPage(1900, 2100), 100);
    EXPECT_EQ(doc->m_listPage.front(), doc->m_listAll[1900]);
}

TEST_F(DocTest, PagesOfAFileOf250Records) {
    writeRecords(250);
    auto doc = makeDoc();
    bool changed = false;
    ASSERT_EQ(read(*doc, changed), 0);
    ASSERT_EQ(doc->GetAllRecords(), 250);
    struct Case {
        int first, last, count;
    } cases[] = {{0, 199, 200}, {200, 399, 50}, {400, 599, 0}, {249, 249, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        EXPECT_EQ(doc->GetRecordPage(c.first, c.last), c.count);
        ASSERT_EQ(doc->m_listPage.size(), static_cast<std::size_t>(c.count) + 1);
        if (c.count > 0) {
            EXPECT_EQ(doc->m_listPage[0], doc->m_listAll[c.first]);
        }
        EXPECT_EQ(doc->m_listPage.back(), " ");
    }
}

TEST_F(DocTest, RecordTextEndsAtABlankSlotOrANul) {
    writeRecords(57);
    // Slot 50 made empty: the listing stops there although older records follow.
    patch(50 * 256, " ");
    // A NUL at byte 10 of the newest record cuts it there.
    patch(57 * 256 + 10, std::string(1, '\0'));
    // A record of three letters and blanks (with a tab and a line end before the padding).
    patch(56 * 256, "ABC\t\r\n" + std::string(250, ' '));
    auto doc = makeDoc();
    bool changed = false;
    ASSERT_EQ(read(*doc, changed), 0);
    ASSERT_EQ(doc->GetAllRecords(), 7);
    EXPECT_EQ(doc->m_listAll[0], trimmed(slot(57).substr(0, 10)));
    EXPECT_EQ(doc->m_listAll[1], "ABC");
    EXPECT_EQ(doc->m_listAll[6], trimmed(slot(51)));
}

TEST_F(DocTest, AWordOutsideTheRingListsNothing) {
    writeRecords(57);
    for (int w : {0, 2001, 3000, 0xFFFF}) {
        SCOPED_TRACE(w);
        setWord(w);
        auto doc = makeDoc();
        bool changed = false;
        ASSERT_EQ(read(*doc, changed), 0);
        EXPECT_EQ(doc->GetAllRecords(), 0);
        EXPECT_EQ(doc->GetRecordPage(0, 199), 0);
        EXPECT_EQ(doc->m_listPage, std::vector<std::string>{" "});
    }
    // Back in the ring, the same document lists again.
    setWord(58);
    auto doc = makeDoc();
    bool changed = false;
    ASSERT_EQ(read(*doc, changed), 0);
    EXPECT_EQ(doc->GetAllRecords(), 57);
}

TEST_F(DocTest, WrongFilesAreRefused) {
    writeRecords(10);
    const std::string good = bytes();
    struct Case {
        std::string name;
        std::string contents;  // empty: no file
        int read;
        int clear;
    } cases[] = {
        {"one byte short", good.substr(0, good.size() - 1), -1, -1},
        {"one byte long", good + " ", -1, -1},
        {"missing", "", ENOENT, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(logFile().c_str());
        if (!c.contents.empty()) qel::test::writeFile(logFile(), c.contents);
        auto doc = makeDoc();
        bool changed = true;
        EXPECT_EQ(doc->ReadLogFile(&changed, kEth), c.read);
        EXPECT_TRUE(changed);  // only a successful read sets it
        EXPECT_FALSE(doc->m_bLoaded);
        EXPECT_EQ(doc->GetRecordPage(0, 199), 0);
        EXPECT_EQ(doc->ClearLogFile(kEth), c.clear);
        if (!c.contents.empty()) {
            EXPECT_EQ(bytes(), c.contents);
        } else {
            EXPECT_FALSE(qel::test::fileExists(logFile()));
        }
    }
    // A folder under the name is no ring log either.
    ::unlink(logFile().c_str());
    qel::test::makeDirs(logFile());
    auto doc = makeDoc();
    bool changed = false;
    EXPECT_EQ(doc->ReadLogFile(&changed, kEth), -1);
}

TEST_F(DocTest, AFailedReadListsNothingUntilAGoodOne) {
    writeRecords(20);
    const std::string good = bytes();
    auto doc = makeDoc();
    bool changed = false;
    ASSERT_EQ(read(*doc, changed), 0);
    ASSERT_EQ(doc->GetAllRecords(), 20);
    qel::test::writeFile(logFile(), good.substr(0, 1000));
    EXPECT_EQ(read(*doc, changed), -1);
    EXPECT_EQ(doc->GetAllRecords(), 0);
    EXPECT_EQ(doc->m_listAll, std::vector<std::string>{" "});
    qel::test::writeFile(logFile(), good);
    ASSERT_EQ(read(*doc, changed), 0);
    EXPECT_FALSE(changed);  // the same word: the kept records are listed again
    EXPECT_EQ(doc->GetAllRecords(), 20);
}

TEST_F(DocTest, AnotherFileIsReadInFullEvenWithTheSameWord) {
    writeRecords(57);
    // File B: A's bytes with another newest record, so the same word.
    std::string b = bytes();
    const std::string other = "2026/01/02 03:04:05.678 P=1 T=1 H=1 cnc_other() rc=0";
    b.replace(57 * 256, 256, other + std::string(256 - other.size(), ' '));
    qel::test::writeFile(logFolder() + "/NOXLIBQ6.LOG", b);

    auto doc = makeDoc();
    bool changed = false;
    ASSERT_EQ(read(*doc, changed, kEth), 0);
    ASSERT_EQ(doc->GetRecordPage(0, 0), 1);
    EXPECT_NE(doc->m_listPage[0].find("cnc_freelibhndl"), std::string::npos);
    ASSERT_EQ(read(*doc, changed, "NOXLIBQ6.LOG"), 0);
    EXPECT_TRUE(changed);
    ASSERT_EQ(doc->GetRecordPage(0, 0), 1);
    EXPECT_EQ(doc->m_listPage[0], other);
}

TEST_F(DocTest, AHeldLockKeepsTheLastRecords) {
    writeRecords(10);
    auto doc = makeDoc();
    bool changed = false;
    ASSERT_EQ(read(*doc, changed), 0);
    writeRecords(5);
    {
        HeldLock lock(logFile());
        changed = true;
        ASSERT_EQ(read(*doc, changed), 0);
        EXPECT_FALSE(changed);
        EXPECT_TRUE(doc->m_bLoaded);
        // Ten attempts, one second apart.
        EXPECT_EQ(sleeps, 9);
        EXPECT_EQ(slept, std::chrono::seconds(9));
        EXPECT_EQ(doc->GetAllRecords(), 10);
    }
    ASSERT_EQ(read(*doc, changed), 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(doc->GetAllRecords(), 15);
}

TEST_F(DocTest, ClearTakesTheLockAndWritesInPlace) {
    writeRecords(30);
    auto doc = makeDoc();
    bool changed = false;
    ASSERT_EQ(read(*doc, changed), 0);
    const std::string before = bytes();
    {
        // A writer (or another viewer) holding the file through every attempt.
        HeldLock lock(logFile());
        EXPECT_EQ(doc->ClearLogFile(kEth), qel::noxlog::kResultLocked);
        EXPECT_EQ(sleeps, 9);
        EXPECT_EQ(bytes(), before);
    }

    struct stat st {};
    ASSERT_EQ(::stat(logFile().c_str(), &st), 0);
    ASSERT_EQ(doc->ClearLogFile(kEth), 0);
    struct stat after {};
    ASSERT_EQ(::stat(logFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);  // the writers' very file
    EXPECT_EQ(qel::test::fileMode(logFile()), 0644u);
    std::string cleared(nox::ringfile::kFileSize, ' ');
    cleared[0] = 1;
    cleared[1] = 0;
    EXPECT_EQ(bytes(), cleared);

    // The next read is a full one and lists nothing; the writer goes on at slot 1.
    ASSERT_EQ(read(*doc, changed), 0);
    EXPECT_TRUE(changed);
    EXPECT_EQ(doc->GetAllRecords(), 0);
    writeRecords(2);
    EXPECT_EQ(word(), 3);
    EXPECT_NE(slot(1).find("cnc_allclibhndl3"), std::string::npos);
    ASSERT_EQ(read(*doc, changed), 0);
    EXPECT_EQ(doc->GetAllRecords(), 2);
}

TEST_F(DocTest, ClearNeverFollowsALink) {
    writeRecords(10);
    // A ring-sized file elsewhere, and a link to it planted under the log's name.
    const std::string victim = work() + "/victim";
    const std::string contents = bytes();
    qel::test::writeFile(victim, contents);
    ::unlink(logFile().c_str());
    ASSERT_EQ(::symlink(victim.c_str(), logFile().c_str()), 0);
    auto doc = makeDoc();
    EXPECT_EQ(doc->ClearLogFile(kEth), ELOOP);
    EXPECT_EQ(qel::test::readFile(victim), contents);
}

TEST_F(DocTest, ResultsMapToTheirTexts) {
    using namespace qel::noxlog;
    const std::pair<int, int> cases[] = {{2, 10009},  {13, 10005}, {17, 10006}, {22, 10007}, {24, 10008},
                                         {-1, 10010}, {-2, 10011}, {-3, 10013}, {5, 10012},  {ELOOP, 10012}};
    const LogTexts texts(1033);
    for (auto [result, id] : cases) {
        EXPECT_EQ(resultTextId(result), id) << result;
        EXPECT_EQ(texts.text(id).front(), id == 10012 ? 'U' : 'E') << result;
    }
    EXPECT_EQ(texts.text(10013), "Error: The log file is in use. It was not cleared.");
    EXPECT_EQ(LogTexts(1041).text(10009), texts.text(10009));
}

TEST_F(DocTest, AlternativeDriveChoosesTheFolder) {
    const qel::test::ScopedEnv home("HOME", work());
    struct Case {
        std::optional<uint32_t> drive;
        std::string folder;
    } cases[] = {
        {std::nullopt, appData() + "/Varda/noxlib/"},
        {0, appData() + "/Varda/noxlib/"},
        {2, work() + "/noxlib/"},
        {7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive ? std::to_string(*c.drive) : "missing");
        if (c.drive) {
            ASSERT_EQ(qel::settings::setDword(qel::settings::Scope::Machine, "Software\\Varda\\Noxlog",
                                              "AlternativeDrive", *c.drive),
                      0);
        }
        CNoxlogDoc doc;
        EXPECT_EQ(doc.m_strLogFolder, c.folder);
        EXPECT_EQ(qel::noxlog::computeLogFolder(), c.folder);
    }
    // An empty folder opens the bare name in the current folder.
    writeRecords(5);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(logFolder());
    CNoxlogDoc doc;
    bool changed = false;
    EXPECT_EQ(doc.ReadLogFile(&changed, kEth), 0);
    EXPECT_EQ(doc.GetAllRecords(), 5);
    std::filesystem::current_path(cwd);
}

TEST_F(DocTest, ReadsWhileAnotherProcessWritesNeverSeeATornRecord) {
    writeRecords(2);
    const std::string writer = qel::test::binaryFolder() + "/cnclib_log_writer";
    const pid_t pid = qel::test::spawn({writer, std::to_string(port), "3000"});
    // The default document really sleeps between lock attempts; the writer holds the lock
    // for microseconds only.
    CNoxlogDoc doc;
    int reads = 0;
    int status = 0;
    pid_t done = 0;
    for (int guard = 0; guard < 1000000 && done == 0; ++guard) {
        done = ::waitpid(pid, &status, WNOHANG);
        bool changed = false;
        ASSERT_EQ(doc.ReadLogFile(&changed, kEth), 0);
        if (!changed) continue;
        ++reads;
        doc.GetAllRecords();
        for (const auto& rec : doc.m_listAll) ASSERT_TRUE(std::regex_match(rec, recordForm())) << rec;
    }
    ASSERT_EQ(done, pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(reads, 1);
    bool changed = false;
    ASSERT_EQ(doc.ReadLogFile(&changed, kEth), 0);
    ASSERT_GT(doc.GetRecordPage(0, 0), 0);
    EXPECT_NE(doc.m_listPage[0].find("cnc_freelibhndl() rc=0"), std::string::npos);
    EXPECT_NE(doc.m_listPage[0].find(" P=" + std::to_string(pid) + " "), std::string::npos);
}

}  // namespace

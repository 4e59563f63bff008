// Program-number operations: argument checks, directory pages and the single calls.
#include "progA_fixture.h"

#include "LibCore.h"

#include <functional>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// Exercises the calls that finish before they return: listing, deleting and selecting programs,
// and reading program numbers and memory use, together with the argument checks they share with
// the transfers. Programs are put straight into the simulator, and results are compared with what
// it holds. The journal shows how many requests and connections a call made, or that it made none.
// Output buffers are filled with a marker byte beforehand, so that fields left unwritten and
// writes past the end both show.
class ProgAOpsTest : public ProgATest {
protected:
    // A fixed clock keeps the stored modification dates, which the type 2 listing returns, the
    // same in each run.
    cncsim::Config machine() const override {
        cncsim::Config c = ProgATest::machine();
        c.clock.fixed = true;
        c.clock.start = cncsim::DateTime{2025, 11, 3, 8, 15, 0};
        return c;
    }

    // The bracketed part is what a listing returns as the comment. For 12 the text is "O12(PART
    // 12)\nG0X12\nM30\n", 23 bytes, with the comment "(PART 12)".
    static std::string programText(int32_t number) {
        return "O" + std::to_string(number) + "(PART " + std::to_string(number) + ")\nG0X" +
               std::to_string(number) + "\nM30\n";
    }
};

TEST_F(ProgAOpsTest, ArgumentChecksComeBeforeAnyConnection) {
    // The 1 is for the slash that pcPath adds. 260 characters is the shortest length refused;
    // APathOf259CharactersPassesTheCheck covers the longest one accepted.
    const std::string tooLong = pcPath(std::string(260 - pc_.size() - 1, 'x'));
    ASSERT_EQ(tooLong.size(), 260u);
    const std::string file = writePc("O1.nc", "O1\n%");
    int32_t top = 1;
    int16_t count = 5;
    DirAEntry entries[5];
    RetryInfo retry{3, 1};
    UploadRetryInfo upRetry{1, 3, 1};
    struct Case {
        const char* what;
        // Wrapping each call in a lambda lets exports with different parameters share one table.
        // They capture by reference, so the locals above must outlive the loop.
        std::function<int32_t()> call;
        // LibCode is -3 for a null pointer and -8 for a path that is too long. In each row the
        // function code is the user code plus 100.
        int32_t libCode, funcCode, userCode;
    };
    const CncConnInfo c = conn();
    const Case cases[] = {
        {"DirectoryA, null TopNumber", [&] { return ::DirectoryA(c, 2, nullptr, &count, entries); }, -3, 105, 5},
        {"DirectoryA, null Count", [&] { return ::DirectoryA(c, 2, &top, nullptr, entries); }, -3, 105, 5},
        {"DirectoryA, null Entries", [&] { return ::DirectoryA(c, 2, &top, &count, nullptr); }, -3, 105, 5},
        {"DownloadA, null PcFile", [&] { return ::DownloadA(c, 0, nullptr, &retry); }, -3, 106, 6},
        {"DownloadA, null Retry", [&] { return ::DownloadA(c, 0, file.c_str(), nullptr); }, -3, 106, 6},
        {"DownloadA, 260 characters", [&] { return ::DownloadA(c, 0, tooLong.c_str(), &retry); }, -8, 106, 6},
        {"DownloadAEx, null Retry", [&] { return ::DownloadAEx(c, 0, file.c_str(), nullptr); }, -3, 107, 7},
        {"DownloadAEx, 260 characters", [&] { return ::DownloadAEx(c, 0, tooLong.c_str(), &retry); }, -8, 107, 7},
        {"UploadA, null Retry", [&] { return ::UploadA(c, 0, file.c_str(), 1, 1, nullptr); }, -3, 108, 8},
        {"UploadA, 260 characters", [&] { return ::UploadA(c, 0, tooLong.c_str(), 1, 1, &upRetry); }, -8, 108, 8},
        {"UploadAEx, null PcFile", [&] { return ::UploadAEx(c, 0, nullptr, 1, 1, &upRetry); }, -3, 109, 9},
        {"UploadAEx, 260 characters", [&] { return ::UploadAEx(c, 0, tooLong.c_str(), 1, 1, &upRetry); }, -8, 109, 9},
        {"ReadProgNumA, null", [&] { return ::ReadProgNumA(c, nullptr); }, -3, 160, 60},
        {"ReadProgInfoA, null", [&] { return ::ReadProgInfoA(c, nullptr); }, -3, 161, 61},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // For the two Ex calls 0 also means that no job id was given out.
        EXPECT_EQ(k.call(), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.LibCode, k.libCode);
        EXPECT_EQ(e.FuncCode, k.funcCode);
        EXPECT_EQ(e.UserFuncCode, k.userCode);
        EXPECT_EQ(gLibCore.Jobs().Count(), 0);  // no job was made
    }
    // The journal is not cleared between cases, so one check here covers them all.
    EXPECT_EQ(calls("hello"), 0);
    EXPECT_TRUE(sim_.journal().empty());
    // The download's name as its export records it.
    EXPECT_EQ(std::string(lastErr().Message).rfind("ReadProgInfoA:", 0), 0u);
    ::DownloadAEx(c, 0, file.c_str(), nullptr);
    // The refused export spells its name with a capital X at the end, whereas the record of a
    // running job starts with "DownloadAEx:". The comparison is case-sensitive, so the two must
    // not be mixed up.
    EXPECT_EQ(std::string(lastErr().Message).rfind("DownloadAEX:", 0), 0u);
}

TEST_F(ProgAOpsTest, APathOf259CharactersPassesTheCheck) {
    sim_.putProgram(1, 7, programText(7));
    const std::string longest = pcPath(std::string(259 - pc_.size() - 1, 'y'));
    ASSERT_EQ(longest.size(), 259u);
    const RetryInfo retry{3, 1};
    // Not there yet: the download connects and fails at the file, not at the check.
    EXPECT_EQ(::DownloadA(conn(), 0, longest.c_str(), &retry), 0);
    CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 2);
    EXPECT_EQ(e.FuncCode, 310);
    EXPECT_STREQ(e.PcName, longest.c_str());
    // One hello shows that the path passed the length check and a connection was made.
    EXPECT_EQ(calls("hello"), 1);
    // The upload creates it.
    const UploadRetryInfo upRetry{0, 3, 1};
    ASSERT_EQ(::UploadA(conn(), 0, longest.c_str(), 7, 7, &upRetry), 1) << lastErr().Message;
    // An upload frames the stored text with a % line in front and a % behind.
    EXPECT_EQ(qel::test::readFile(longest), "%\n" + programText(7) + "%");
}

TEST_F(ProgAOpsTest, TheDirectoryComesInPagesOfOneRequestEach) {
    std::vector<int32_t> seeded;
    // The numbers run from 7 to 840 with gaps, so a page has to be continued from the last number
    // listed, not from a count of entries.
    for (int32_t i = 1; i <= 120; ++i) {
        ASSERT_TRUE(sim_.putProgram(1, i * 7, programText(i * 7)));
        seeded.push_back(i * 7);
    }
    std::vector<int32_t> listed;
    std::vector<int> pages;
    int32_t top = 1;
    for (;;) {
        DirAEntry page[50];
        // Goes in as the room in the page and comes back as the number of entries filled.
        int16_t count = 50;
        int32_t start = top;
        const int before = calls("cnc_rdprogdir3");
        ASSERT_EQ(::DirectoryA(conn(), 0, &start, &count, page), 1) << lastErr().Message;
        EXPECT_EQ(calls("cnc_rdprogdir3"), before + 1);
        pages.push_back(count);
        for (int i = 0; i < count; ++i) listed.push_back(page[i].Number);
        // A short page is the last one. It is tested first, so that an empty page never reads
        // page[-1]. A full page ending in 9999 also ends the loop, before it would ask from 10000.
        if (count < 50 || page[count - 1].Number == 9999) break;
        // With the seeded numbers the requests start at 1, 351 and 701 and bring 50, 50 and 20
        // entries.
        top = page[count - 1].Number + 1;
    }
    EXPECT_EQ(pages, (std::vector<int>{50, 50, 20}));
    EXPECT_EQ(listed, seeded);
}

TEST_F(ProgAOpsTest, EachListingTypeFillsMoreOfTheEntry) {
    for (int32_t n : {12, 34, 56}) ASSERT_TRUE(sim_.putProgram(1, n, programText(n)));
    for (int16_t type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        // Room for two entries and a guard entry behind them.
        DirAEntry entries[3];
        // With this fill, a length of 0 or an empty comment in the lower types proves that the
        // call wrote it rather than skipped it.
        std::memset(entries, 0xCD, sizeof entries);
        DirAEntry guard;
        std::memset(&guard, 0xCD, sizeof guard);
        int32_t top = 1;
        // Three programs are stored but only two fit, so a call that ignored the count would run
        // into the guard entry.
        int16_t count = 2;
        ASSERT_EQ(::DirectoryA(conn(), type, &top, &count, entries), 1) << lastErr().Message;
        ASSERT_EQ(count, 2);
        EXPECT_EQ(std::memcmp(&entries[2], &guard, sizeof guard), 0);
        for (int i = 0; i < 2; ++i) {
            const int32_t n = i == 0 ? 12 : 34;
            const auto stored = sim_.file("//CNC_MEM/USER/PATH1/O" + std::to_string(n));
            ASSERT_TRUE(stored.has_value());
            EXPECT_EQ(entries[i].Number, n);
            EXPECT_STREQ(entries[i].Comment, type >= 1 ? ("(PART " + std::to_string(n) + ")").c_str() : "");
            if (type == 2) {
                EXPECT_EQ(entries[i].Length, static_cast<int32_t>(stored->bytes.size()));
                const cncsim::DateTime& d = stored->modified;
                // Mdate holds five values, year to minute; the seconds are not returned.
                EXPECT_EQ(std::vector<int16_t>(entries[i].Mdate, entries[i].Mdate + 5),
                          (std::vector<int16_t>{d.year, d.month, d.day, d.hour, d.minute}));
            } else {
                EXPECT_EQ(entries[i].Length, 0);
                EXPECT_EQ(entries[i].Mdate[0], 0);
            }
        }
    }
}

TEST_F(ProgAOpsTest, DeleteAndSelectByNumber) {
    ASSERT_TRUE(sim_.putProgram(1, 100, programText(100)));
    ASSERT_TRUE(sim_.putProgram(1, 200, programText(200)));

    EXPECT_EQ(::DeleteA(conn(), 4321), 0);
    CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 5);
    EXPECT_EQ(e.FuncCode, 219);
    EXPECT_EQ(e.UserFuncCode, 10);
    // The numbers begin with ErrKind, UserFuncCode, FuncCode and MainCode, which are 1, 10, 219
    // and 5 here.
    EXPECT_STREQ(e.Message, "DeleteA:(Err.1.10.219.5.0.0)Program (4321) is not found");

    EXPECT_EQ(::DeleteA(conn(), 100), 1) << lastErr().Message;
    EXPECT_FALSE(sim_.program(1, 100).has_value());
    EXPECT_TRUE(sim_.program(1, 200).has_value());
    e = lastErr();
    EXPECT_EQ(e.ErrKind, 0);
    EXPECT_EQ(e.UserFuncCode, 10);

    EXPECT_EQ(::SelectA(conn(), 200), 1) << lastErr().Message;
    EXPECT_EQ(sim_.mainProgram(1), 200);
    // Relies on the delete above: program 100 is gone, so the CNC refuses to select it.
    EXPECT_EQ(::SelectA(conn(), 100), 0);
    e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 5);
    EXPECT_EQ(e.FuncCode, 220);
    EXPECT_EQ(e.UserFuncCode, 11);
    // Neither checks the number itself: the CNC judged each one.
    EXPECT_EQ(calls("cnc_deleteo8"), 2);
    EXPECT_EQ(calls("cnc_searcho8"), 2);
    // Two deletes and two selects, each with a connection of its own.
    EXPECT_EQ(calls("hello"), 4);
}

// A record between guard bytes, to see that exactly the record is written.
template <class Record>
struct Guarded {
    // With a 12-byte record the second guard starts at offset 28, directly behind it, so even one
    // byte too many is noticed.
    unsigned char before[16];
    Record record;
    unsigned char after[16];
};

template <class Record>
bool guardsIntact(const Guarded<Record>& g) {
    // The value must be the one the test fills the whole struct with. The guards are unsigned char
    // because a signed char holding 0xAB would compare as a negative number and never match.
    for (unsigned char b : g.before)
        if (b != 0xAB) return false;
    for (unsigned char b : g.after)
        if (b != 0xAB) return false;
    return true;
}

TEST_F(ProgAOpsTest, ProgramNumbersAndMemoryUseFillExactlyTwelveBytes) {
    ASSERT_TRUE(sim_.putProgram(1, 100, programText(100)));
    ASSERT_TRUE(sim_.putProgram(1, 200, programText(200)));
    ASSERT_TRUE(sim_.putProgram(1, 300, programText(300)));
    sim_.setMainProgram(1, 100);
    // Running and selected program differ on purpose, to show which field gets which: the running
    // 300 comes first, the main program 100 second.
    sim_.setRunning(1, true, 300);

    Guarded<ProgNumRecord> nums;
    std::memset(&nums, 0xAB, sizeof nums);
    ASSERT_EQ(::ReadProgNumA(conn(), &nums.record), 1) << lastErr().Message;
    EXPECT_TRUE(guardsIntact(nums));
    EXPECT_EQ(nums.record.SelectedNumber, 300);
    EXPECT_EQ(nums.record.SecondNumber, 100);
    // The record was filled with 0xAB, so a zero here was really written.
    EXPECT_EQ(nums.record.Reserved, 0);

    Guarded<ProgInfoRecord> info;
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(::ReadProgInfoA(conn(), &info.record), 1) << lastErr().Message;
    EXPECT_TRUE(guardsIntact(info));
    // Each of the three texts has 26 bytes, so 78 characters are used, and 8388530 of the 8388608
    // that the base machine offers stay free.
    const int32_t used = static_cast<int32_t>(programText(100).size() + programText(200).size() +
                                              programText(300).size());
    const cncsim::Config cfg = sim_.config();
    EXPECT_EQ(info.record.UsedPrograms, 3);
    EXPECT_EQ(info.record.FreePrograms, cfg.capacity.programs - 3);
    EXPECT_EQ(info.record.UsedChars, used);
    EXPECT_EQ(info.record.FreeChars, cfg.capacity.characters - used);
    const auto j = sim_.journal();
    const auto it = std::find_if(j.begin(), j.end(), [](const cncsim::JournalEntry& e) {
        return e.call == "cnc_rdproginfo";
    });
    // Stops the test if the call is missing, since the end iterator must not be dereferenced.
    ASSERT_NE(it, j.end());
    EXPECT_EQ(it->args, "type=0,length=12");
}

}  // namespace

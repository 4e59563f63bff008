// The overwrite confirmation: notice or question, and the new item's size and time from the
// PC, the FTP server, the CNC's program and folder memory and the memory card.
#include "foundation/ncoverwrite.h"

#include "ncfakes.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>

namespace qel::foundation {
namespace {

// Stands in for the confirmation window: it keeps a copy of the inputs it was given and returns a
// preset answer at once.
class FakeDialog : public OverwriteDialog {
public:
    int32_t answer = 6;
    std::vector<OverwriteInputs> shown;
    // Runs while the question is open, so a test can look at state that exists only during that
    // time.
    std::function<void()> whileShown;
    int32_t show(const OverwriteInputs& inputs) override {
        shown.push_back(inputs);
        if (whileShown) whileShown();
        return answer;
    }
};

// Converts calendar values to the counting of tm, with years from 1900 and months from 0: 2024 and
// 2 become 124 and 1. The -1 leaves it to mktime to work out daylight saving time.
std::tm localTm(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return t;
}

// Connects the fake dialog and sets machine 3 and path 2, which turn up again in the recorded CNC
// calls. The existing item's name is preset, since the routines only work out the new item.
class OverwriteTest : public test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        env->overwriteDialog = &dialog;
        state.gCommMcnNo = 3;
        state.gCommPathNo = 2;
        state.overwrite.gMsgDestFile = "existing";
        // The text shown in place of a size or time that could not be found.
        failed = text(421);
    }

    // Runs the routine; the inputs the dialog saw.
    const OverwriteInputs& confirm(bool second, int32_t kind, int32_t place, int32_t attributes, std::string& path,
                                   const std::string& protocol = kProtocolEthernet) {
        // The path is passed by reference because the routine may complete it. The returned
        // reference points into the list of shown inputs, and the next dialog may move that list,
        // so a test has to finish with one result before asking for another.
        int32_t r = second ? modNcProg_ConfirmOverwrite2(*env, kind, place, attributes, path, protocol)
                           : modNcProg_ConfirmOverwrite(*env, kind, place, attributes, path, protocol);
        EXPECT_EQ(r, dialog.answer);
        return dialog.shown.back();
    }
    const OverwriteInputs& confirm(bool second, int32_t kind, int32_t place, std::string path,
                                   const std::string& protocol = kProtocolEthernet) {
        // For tests that don't look at the completed path or the attributes: the path is a copy
        // and the attributes are 0.
        return confirm(second, kind, place, 0, path, protocol);
    }

    FakeDialog dialog;
    std::string failed;
};

// Mode 1 is a notice, which names no new item; mode 0 is the question. Hidden (2), system (4) and
// folder (16) turn a question into a notice, while 0x20 and 128 do not. In the second routine a
// folder attribute at place 5 still allows the question, but not together with hidden, as 16 | 2
// shows.
TEST_F(OverwriteTest, NoticeOrQuestion) {
    struct Case {
        bool second;
        int32_t kind, place, attributes;
        int32_t mode;
    } cases[] = {
        // Rename and folder creation never replace; nor does anything over a hidden,
        // system or folder item.
        {false, 2, 1, 0, 1},    {false, 5, 1, 0, 1},    {false, 3, 1, 2, 1},   {false, 3, 1, 4, 1},
        {false, 3, 1, 16, 1},   {false, 3, 4, 16, 1},   {false, 3, 5, 16, 1},  {false, 3, 1, 0, 0},
        {false, 3, 2, 128, 0},  {false, 7, 0, 0, 0},    {false, 4, 3, 0x20, 0},
        // Folder memory in the second routine: a folder over a folder, a file over a file.
        {true, 2, 4, 0, 1},     {true, 5, 5, 16, 1},    {true, 3, 5, 16, 0},   {true, 3, 4, 16, 1},
        {true, 3, 4, 0, 0},     {true, 3, 4, 128, 0},   {true, 3, 5, 0, 1},    {true, 3, 5, 128, 1},
        {true, 3, 5, 16 | 2, 1}, {true, 3, 4, 4, 1},    {true, 3, 1, 16, 1},   {true, 3, 2, 4, 1},
        {true, 3, 3, 0, 0},
    };
    // Taken in turn, so that a routine returning a fixed value and not the dialog's answer is
    // caught.
    int32_t answers[] = {6, 1, 7, 2};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.second ? "ConfirmOverwrite2" : "ConfirmOverwrite") << " kind "
                                        << c.kind << " place " << c.place << " attributes " << c.attributes);
        dialog.answer = answers[n++ % 4];
        // Leftovers from an earlier question must not show up in a notice.
        state.overwrite.gMsgSrcFile = state.overwrite.gMsgSrcSize = state.overwrite.gMsgSrcDate = "stale";
        std::string path = "O0001";
        // A protocol other than Ethernet keeps the routines from asking the CNC, so the rows for
        // CNC places need no prepared answers. The empty call list at the end holds them to that.
        const OverwriteInputs& in = confirm(c.second, c.kind, c.place, c.attributes, path, "other");
        EXPECT_EQ(in.gMsgMode, c.mode);
        EXPECT_EQ(in.gMsgDestFile, "existing");
        if (c.mode == 1) {
            EXPECT_EQ(in.gMsgSrcFile, "");
            EXPECT_EQ(in.gMsgSrcSize, "");
        } else {
            EXPECT_EQ(in.gMsgSrcFile, "O0001");
        }
    }
    EXPECT_TRUE(comm.calls.empty());
}

// The question asks the user as a box does: what watches the prompt service is told.
TEST_F(OverwriteTest, TheQuestionAsksTheUserAsABoxDoes) {
    // Follows the two notifications, so the flag is true exactly between the question and its
    // answer.
    struct Asked : PromptService::Watcher {
        void userAsked() override { asked = true; }
        void userAnswered() override { asked = false; }
        bool asked = false;
    } watch;
    prompt.addWatcher(&watch);
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "ConfirmOverwrite2" : "ConfirmOverwrite");
        bool askedWhileShown = false;
        // The hook refers to a variable of this round, so it has to be set anew in the next round
        // before the dialog is shown, and no dialog may follow the loop while it is still set.
        dialog.whileShown = [&] { askedWhileShown = watch.asked; };
        confirm(second, 3, 1, work() + "/x");
        EXPECT_TRUE(askedWhileShown);
        EXPECT_FALSE(watch.asked);
    }
    // The watcher is a local object, so it must be taken off the prompt service before it goes out
    // of scope.
    prompt.removeWatcher(&watch);
}

// The file's time is set from local calendar values and expected as local text, so the result does
// not depend on the time zone of the test machine. The leap day catches date arithmetic that is
// off by a day.
TEST_F(OverwriteTest, PcFileSizeAndLocalTime) {
    const std::string file = work() + "/new.nc";
    qel::test::writeFile(file, std::string(1234, 'x'));
    std::tm when = localTm(2024, 2, 29, 13, 5, 9);
    const std::time_t t = std::mktime(&when);
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    for (bool second : {false, true}) {
        const OverwriteInputs& in = confirm(second, 3, 1, file);
        EXPECT_EQ(in.gMsgSrcFile, file);
        EXPECT_EQ(in.gMsgSrcSize, "1234");
        // Built from a new tm because mktime may have adjusted the one above.
        EXPECT_EQ(in.gMsgSrcDate, localeDateTimeText(localTm(2024, 2, 29, 13, 5, 9)));
    }
    const OverwriteInputs& missing = confirm(false, 3, 1, work() + "/none.nc");
    EXPECT_EQ(missing.gMsgSrcSize, failed);
    EXPECT_EQ(missing.gMsgSrcDate, failed);
}

TEST_F(OverwriteTest, FtpLookupMatchesExactlyOnlyForFolderMemoryFamilies) {
    ftp.info.size = 4096;
    ftp.info.lastWriteTime = ScrDate{2023, 7, 1, 8, 30, 0};
    for (const char* family : {"KR64e", "KR8eV", "KR41e", "OTHER"}) {
        SCOPED_TRACE(family);
        state.gCncFamily = family;
        ftp.lookups.clear();
        const OverwriteInputs& in = confirm(false, 3, 3, "/data/PRG.NC");
        // For these two families the server is searched for the exact name; for the others case is
        // ignored.
        const bool exact = std::string(family) == "KR64e" || std::string(family) == "KR8eV";
        EXPECT_EQ(ftp.lookups, std::vector<std::string>{std::string("/data/PRG.NC,") + (exact ? "exact" : "any case")});
        EXPECT_EQ(in.gMsgSrcSize, "4096");
        EXPECT_EQ(in.gMsgSrcDate, localeDateTimeText(localTm(2023, 7, 1, 8, 30, 0)));
    }
    // A file the server does not list and a missing server connection look the same to the user:
    // the failure text stands in for the size.
    ftp.found = false;
    const OverwriteInputs& none = confirm(true, 3, 3, "/data/PRG.NC");
    EXPECT_EQ(none.gMsgSrcSize, failed);
    EXPECT_EQ(none.gMsgSrcDate, failed);
    env->ftp = nullptr;  // no server connection
    EXPECT_EQ(confirm(false, 3, 3, "/data/PRG.NC").gMsgSrcSize, failed);
}

// Follows one question from the item's name to the CNC call and back to the text shown. "O0012"
// becomes program 12 in the call, while "OABC", "O-12" and a number too large for 32 bits cause no
// call and show the failure text. A month 0 or a 30 February still shows the size but leaves the
// time empty, because the program was found. A listing that fails with -2 shows the failure text
// for both.
TEST_F(OverwriteTest, CncLookups) {
    struct Case {
        const char* name;
        bool second;
        std::string family;
        std::string cncType;
        int32_t place;
        std::string path;
        std::string protocol;
        int32_t progResult;
        ProgDirEntry prog;
        int16_t infoResult;
        clsDirB entry;
        std::string size, date;  // "421" for the failure text; "locale" for the program date
        // Empty means that the CNC must not be asked.
        std::string call;
        // Differs from the given path only in the KR8eV row: "PRG1.NC" has no folder, so the
        // default folder for path 2 is put in front and the caller gets the full path back.
        std::string pathAfter;
    } cases[] = {
        {"other protocol: name only", false, "KR41e", "", 2, "O1234", "MadeUpLink", 1, {}, 1, {}, "", "", "", "O1234"},
        {"other protocol, folder memory", true, "KR64e", "", 4, "//CNC_MEM/USER/A.NC", "", 1, {}, 1, {}, "", "", "",
         "//CNC_MEM/USER/A.NC"},
        {"program with size and time", false, "KR41e", "", 2, "O1234", kProtocolEthernet, 1,
         {"(PART)", 500, 2024, 3, 5, 14, 7}, 1, {}, "500", "locale", "GetProgDirEntryA(3,2,2,1234)", "O1234"},
        {"KR27e has no time", true, "KR27e", "", 2, "O0012", kProtocolEthernet, 1, {"", 80, 2024, 3, 5, 14, 7}, 1, {},
         "80", "", "GetProgDirEntryA(3,2,2,12)", "O0012"},
        {"zero date has no time", false, "KR41e", "", 2, "O7", kProtocolEthernet, 1, {"", 80, 2024, 0, 5, 14, 7}, 1,
         {}, "80", "", "GetProgDirEntryA(3,2,2,7)", "O7"},
        {"impossible date has no time", false, "KR41e", "", 2, "O7", kProtocolEthernet, 1,
         {"", 80, 2024, 2, 30, 14, 7}, 1, {}, "80", "", "GetProgDirEntryA(3,2,2,7)", "O7"},
        {"program not in the directory", false, "KR41e", "", 2, "O7", kProtocolEthernet, 0, {}, 1, {}, "421", "421",
         "GetProgDirEntryA(3,2,2,7)", "O7"},
        {"name without a number", false, "KR41e", "", 2, "OABC", kProtocolEthernet, 1, {}, 1, {}, "421", "421", "",
         "OABC"},
        {"number too large", true, "KR41e", "", 2, "O99999999999", kProtocolEthernet, 1, {}, 1, {}, "421", "421", "",
         "O99999999999"},
        {"signed tail", false, "OTHER", "", 2, "O-12", kProtocolEthernet, 1, {}, 1, {}, "421", "421", "", "O-12"},
        {"folder memory file", false, "KR64e", "KR64e", 4, "//CNC_MEM/USER/A.NC", kProtocolEthernet, 1, {}, 1,
         {"A.NC", 1, 12, 2024, 1, 2, 3, 4, 5}, "12", "2024/01/02 03:04:05",
         "GetFileInfoB(3,2,2,1,False,//CNC_MEM/USER/A.NC)", "//CNC_MEM/USER/A.NC"},
        {"folder memory folder", false, "KR64e", "KR64e", 5, "//CNC_MEM/USER/SUB", kProtocolEthernet, 1, {}, 1,
         {"SUB", 0, 0, 2024, 1, 2, 3, 4, 5}, "", "", "GetFileInfoB(3,2,2,1,True,//CNC_MEM/USER/SUB)",
         "//CNC_MEM/USER/SUB"},
        {"folder memory listing failed", false, "KR64e", "KR64e", 4, "//CNC_MEM/B.NC", kProtocolEthernet, 1, {}, -2,
         {}, "421", "421", "GetFileInfoB(3,2,2,1,False,//CNC_MEM/B.NC)", "//CNC_MEM/B.NC"},
        {"KR8eV path gets the default folder", false, "KR8eV", "KR8eV", 5, "PRG1.NC", kProtocolEthernet, 1, {}, 1,
         {"PRG1.NC", 1, 3, 2025, 12, 31, 23, 59, 58}, "3", "2025/12/31 23:59:58",
         "GetFileInfoB(3,2,2,1,False,//CNC_MEM/USER/PATH2/PRG1.NC)", "//CNC_MEM/USER/PATH2/PRG1.NC"},
        {"no place given", false, "KR41e", "", 0, "X", kProtocolEthernet, 1, {}, 1, {}, "", "", "", "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.gCncFamily = c.family;
        state.gCncType = c.cncType;
        comm.calls.clear();
        comm.progDirResult = c.progResult;
        comm.progDirEntry = c.prog;
        comm.fileInfoResult = c.infoResult;
        comm.fileInfoEntry = c.entry;
        std::string path = c.path;
        const OverwriteInputs& in = confirm(c.second, 3, c.place, 0, path, c.protocol);
        EXPECT_EQ(in.gMsgMode, 0);
        EXPECT_EQ(in.gMsgSrcFile, c.path);  // the name as given, also when the path grows
        EXPECT_EQ(in.gMsgSrcSize, c.size == "421" ? failed : c.size);
        std::string date = c.date == "421"      ? failed
                           : c.date == "locale" ? localeDateTimeText(localTm(c.prog.year, c.prog.month, c.prog.day,
                                                                              c.prog.hour, c.prog.minute, 0))
                                                : c.date;
        EXPECT_EQ(in.gMsgSrcDate, date);
        // Compares the whole list, so a second or superfluous request to the CNC fails too.
        EXPECT_EQ(comm.calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        EXPECT_EQ(path, c.pathAfter);
    }
}

// In the card's text area the second routine takes size and time from the table of card files
// already read and does not ask the CNC.
TEST_F(OverwriteTest, CardTextAreaUsesTheCardTable) {
    state.gCncFamily = "KR64e";
    state.gMcdAreaKind = kMcdAreaText;
    // Put first with another size, so that a lookup which takes entry 0 and not the one found
    // would show 5 instead of 777.
    comm.addCardFile("OTHER.TXT", 5);
    comm.addCardFile("PRG.TXT", 777);
    McdFileInfo& f = comm.cardFiles.back();
    f.Year = 2023;
    f.Month = 12;
    f.Day = 31;
    f.Hour = 9;
    f.Minute = 5;
    const OverwriteInputs& in = confirm(true, 1, 4, "//CF_TEXT/PRG.TXT");
    // The area is cut from the path and the text for the card is put before the bare name.
    EXPECT_EQ(in.gMsgSrcFile, text(703) + "PRG.TXT");
    EXPECT_EQ(in.gMsgSrcSize, "777");
    // The card table gives no seconds; the minute 5 is padded to "05".
    EXPECT_EQ(in.gMsgSrcDate, "2023/12/31 09:05");
    EXPECT_TRUE(comm.calls.empty());

    // A name the card's table does not hold shows the failure text, not another entry's.
    const OverwriteInputs& absent = confirm(true, 1, 4, "//CF_TEXT/NONE.TXT");
    EXPECT_EQ(absent.gMsgSrcFile, text(703) + "NONE.TXT");
    EXPECT_EQ(absent.gMsgSrcSize, failed);
    EXPECT_EQ(absent.gMsgSrcDate, failed);

    // A PC item keeps its name; the first routine knows no card.
    EXPECT_EQ(confirm(true, 1, 1, work() + "/x").gMsgSrcFile, work() + "/x");
    // The first routine asks the CNC for the same path and is told there is no such file. The
    // failure text proves that it did not take the 777 from the card table.
    comm.fileInfoResult = 0;
    const OverwriteInputs& first = confirm(false, 1, 4, "//CF_TEXT/PRG.TXT");
    EXPECT_EQ(first.gMsgSrcFile, "//CF_TEXT/PRG.TXT");
    EXPECT_EQ(first.gMsgSrcSize, failed);
}

// The first character is skipped whatever it is, so "N99" gives 99, and the rest must be digits
// only. Blanks and signs, which the usual C conversions accept, are refused here. 2147483647 is
// the largest value that fits; one more must be refused and not wrap around.
TEST(ProgramNumber, StrictDigitsAfterTheFirstCharacter) {
    struct Case {
        const char* name;
        bool ok;
        int32_t number;
    } cases[] = {{"O1234", true, 1234}, {"O0001", true, 1},    {"O2147483647", true, 2147483647},
                 {"O2147483648", false, 0}, {"OABC", false, 0}, {"O12A", false, 0},
                 {"O", false, 0},        {"", false, 0},        {"O 12", false, 0},
                 {"O+12", false, 0},     {"O-1", false, 0},     {"N99", true, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t n = 0;
        EXPECT_EQ(parseProgramNumber(c.name, n), c.ok);
        // On failure only the return value is held to, so callers must not use the number then.
        if (c.ok) {
            EXPECT_EQ(n, c.number);
        }
    }
}

}  // namespace
}  // namespace qel::foundation

// The small wrappers: drives, folders, program numbers, handles, parameters, tool and
// magazine deletes, the memory card, and the program-number text.
#include "comm/qelcommservices.h"
#include "commtest/commfixture.h"

#include "foundation/ncprog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace qel::comm::test {
namespace {

class CallsTest : public FakeCommTest {};

// A handle is kept per machine between Open and Close. Closing a machine that has none is an error
// with a line and a box, while asking IsOpen is silent.
TEST_F(CallsTest, TheKeptHandleOfAMachine) {
    EXPECT_FALSE(comm->QelComm_IsOpen(7));
    EXPECT_FALSE(comm->QelComm_Close(7));
    EXPECT_EQ(log(), std::vector<LogLine>({{7, "QelComm_Close(7) LibHandle is not allocated for [7]"}}));
    ASSERT_EQ(boxTexts(), std::vector<std::string>{"QelComm_Close(7) LibHandle is not allocated for [7]"});

    lib.nextHandle = 33;
    EXPECT_TRUE(comm->QelComm_Open(7));
    EXPECT_TRUE(comm->QelComm_IsOpen(7));
    // The machine number is the key, as text.
    EXPECT_EQ(comm->state().gColLibHandle.at("7"), 33);
    EXPECT_TRUE(comm->QelComm_Close(7));
    EXPECT_FALSE(comm->QelComm_IsOpen(7));
    // Close frees the very handle that Open was given, and IsOpen makes no library call.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"AllcLibHndl(host;,8193,10)", "FreeLibHndl(33)"}));

    // A refused handle: the wrapper's line without a box, then Open's report with one.
    prompt.clear();
    lib.fail("AllcLibHndl", {1, 0, -16, 0, "Socket error"});
    EXPECT_FALSE(comm->QelComm_Open(7));
    // The first of the three lines is left from the refused Close above; the refused Open adds the
    // other two.
    EXPECT_EQ(log().size(), 3u);
    EXPECT_EQ(log()[1], (LogLine{7, "QelComm_AllcLibHndl(7)\\nSocket error"}));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"QelComm_Open(7)\r\nSocket error"});
}

// Given back without a wait: while the CNC does not answer the goodbye, the give-back has
// returned and the handle is no longer kept; the goodbye goes to the CNC library directly (not
// through the transfer library, whose error record is the window thread's), and the library's
// end waits for it, telling it first that the program ends.
TEST_F(CallsTest, AKeptHandleGivenBackWithoutAWait) {
    // With no handle kept there is nothing to give back, and the answer is false.
    EXPECT_FALSE(comm->giveBackHandle(7));
    lib.nextHandle = 33;
    ASSERT_TRUE(comm->QelComm_Open(7));
    lib.calls.clear();
    // From here the simulated CNC leaves goodbyes unanswered until releaseGoodbyes.
    direct.holdGoodbyes();
    EXPECT_TRUE(comm->giveBackHandle(7));
    EXPECT_FALSE(comm->QelComm_IsOpen(7));
    // The goodbye has been started but not answered, so the handle counts as underway and not yet
    // as freed.
    EXPECT_TRUE(direct.freed().empty());
    EXPECT_EQ(comm->goodbyesUnderway(), 1);
    // The CNC answers a while after the end began: the end is over only after the goodbye.
    std::optional<std::vector<uint16_t>> freedAtTerminate;
    // Takes down which handles are free at the moment Terminate is called. This proves the order;
    // looking after QelComm_End would only show that both had happened.
    lib.onCall = [&](const std::string& name) {
        if (name == "Terminate") freedAtTerminate = direct.freed();
    };
    // From the end's start the check says the program ends, so the library waits on the
    // goodbye only briefly.
    bool toldEnds = false;
    // Copied now because QelComm_End clears direct.endCheck, and the thread below goes on asking
    // during the end.
    const NoxEndCheck check = direct.endCheck;
    void* const context = direct.endCheckContext;
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check(context), 0);
    // QelComm_End blocks until the goodbye is answered, so the answer has to come from another
    // thread. It waits for the check to turn, at most 500 times 10 ms, about 5 seconds, and then
    // releases the goodbyes in either case, so that a failure shows in toldEnds instead of hanging
    // the test.
    std::thread answer([&] {
        for (int i = 0; i < 500 && !toldEnds; ++i) {
            toldEnds = check(context) != 0;
            if (!toldEnds) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        direct.releaseGoodbyes();
    });
    comm->QelComm_End();
    // toldEnds may be read only after this join.
    answer.join();
    EXPECT_TRUE(toldEnds);
    // The callback refers to a local of this test and must not be called once that is gone.
    lib.onCall = nullptr;
    EXPECT_EQ(freedAtTerminate, std::vector<uint16_t>{33});
    EXPECT_EQ(comm->goodbyesUnderway(), 0);
    // There is no FreeLibHndl among the calls: the goodbye did not pass through the transfer
    // library.
    EXPECT_EQ(lib.calls, std::vector<std::string>{"Terminate()"});
    EXPECT_TRUE(prompt.requests().empty());
    // A handle its broken connection gave back already sends nothing.
    ASSERT_TRUE(comm->QelComm_Initialize(1033, languageFolder));
    lib.nextHandle = 34;
    ASSERT_TRUE(comm->QelComm_Open(7));
    // A kept handle of 0 stands for one already given back. The entry is still removed and the
    // answer is true.
    comm->state().gColLibHandle.at("7") = 0;
    EXPECT_TRUE(comm->giveBackHandle(7));
    // Waiting first gives a goodbye sent by mistake the time to show up in the list below.
    comm->waitForGoodbyes();
    EXPECT_EQ(direct.freed(), std::vector<uint16_t>{33});
}

// The length passed to the library is chosen from the axis: -1 asks for 36 bytes, 0 for 5 and 3
// for 7.
TEST_F(CallsTest, TheParameterLengthFollowsTheAxis) {
    struct Case {
        int16_t axis;
        int16_t length;
    } cases[] = {{-1, 36}, {0, 5}, {3, 7}};
    // The value sits at index 4, behind four other bytes, so even the shortest length, 5, just
    // reaches it.
    lib.parameters[3201] = {0, 0, 0, 0, 0x04};
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer;
        EXPECT_TRUE(comm->QelComm_ReadParameter_BitByte(1, 1, 3201, c.axis, buffer));
        EXPECT_EQ(lib.calls.back(),
                  "ReadParameter(host;,8193,10,1,3201," + std::to_string(c.axis) + "," + std::to_string(c.length) + ")");
        ASSERT_GE(buffer.size(), 5u);
        EXPECT_EQ(buffer[4], 0x04);
    }
    lib.fail("ReadParameter", {1, 0, 2, 0, "Length error"});
    // A failed read must leave the caller's buffer as it was, whether the library refuses or the
    // connection arguments do.
    std::vector<uint8_t> untouched{9};
    EXPECT_FALSE(comm->QelComm_ReadParameter_BitByte(1, 1, 906, 0, untouched));
    EXPECT_EQ(untouched, std::vector<uint8_t>{9});
    // Port 0 is refused with the connection arguments, before the library is called and before the
    // length is worked out.
    ctx->gConfMcn->McnLkComm.TcpPortNo = 0;
    EXPECT_FALSE(comm->QelComm_ReadParameter_BitByte(1, 1, 906, 0, untouched));
    const std::vector<LogLine> lines = log();
    // The 5 at the end is the length chosen for axis 0. Only the first and last lines are
    // compared, since the refused port adds a line of its own between them.
    EXPECT_EQ(lines.front(), (LogLine{1, "QelComm_ReadParameter_BitByte(1,1,906,0,5)\\nLength error"}));
    // Without connection arguments there is no length yet; the message is the library's last.
    EXPECT_EQ(lines.back(), (LogLine{1, "QelComm_ReadParameter_BitByte(1,1,906,0,0)\\nLength error"}));
}

// A missing card and a failed check both return 0; only the failure leaves a line and a box. A
// caller that needs to tell them apart can't do it by the return value.
TEST_F(CallsTest, TheCardChecksSpeakOnlyWhenThereIsSomethingToSay) {
    lib.cardInserted = false;
    EXPECT_EQ(comm->QelComm_McdInsertInfo(1, 1), 0);
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(prompt.requests().empty());

    lib.fail("CheckMcdInsertInfo", {1, 204, 7, 0, "The access code was refused."});
    EXPECT_EQ(comm->QelComm_McdInsertInfo(1, 1), 0);
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_McdInsertInfo(1,1)\\nThe access code was refused."}}));
    EXPECT_EQ(prompt.requests().size(), 1u);

    // A card file that is not there: a line of machine 0, never a box.
    lib.card = {FakeTransferLibrary::cardFile("PROG1", 10)};
    uint8_t flag = 0;
    // The name is matched without regard to case: "prog1" finds PROG1.
    EXPECT_TRUE(comm->QelComm_CheckMcdFile(1, 1, "prog1", flag));
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(comm->QelComm_CheckMcdFile(1, 1, "PROG2", flag));
    EXPECT_EQ(log().back(), (LogLine{0, "QelComm_CheckMcdFile(1,1,PROG2,0)"}));
    // Still the one box of the refused access code.
    EXPECT_EQ(prompt.requests().size(), 1u);
}

// The library's buffer holds names that each end in a semicolon; they are split and trimmed, and
// blank pieces are dropped. The return value is the library's own count, not the size of the list:
// 192 blanks with a count of 3 give 3 and an empty list.
TEST_F(CallsTest, DrivesComeBackAsNames) {
    struct Case {
        std::string buffer;
        int32_t count;
        std::vector<std::string> names;
    } cases[] = {
        {"CNC_MEM;MEMCARD;", 2, {"CNC_MEM", "MEMCARD"}},
        {"  CNC_MEM;  ", 1, {"CNC_MEM"}},
        {"", 0, {}},
        {std::string(192, ' '), 3, {}},
        // A full buffer has no NUL; every byte counts.
        {std::string(180, 'D') + ";CARD123456;", 2, {std::string(180, 'D'), "CARD123456"}},
    };
    // The last case fills the buffer exactly: 180 letters, a semicolon, 10 characters and a
    // semicolon make 192 bytes. Reading one byte less would lose the end of the second name.
    for (const Case& c : cases) {
        lib.driveNames = c.buffer;
        lib.driveCount = c.count;
        // The old entry shows that a success replaces the list, even with nothing, while the
        // failure below keeps it.
        std::vector<std::string> drives{"old"};
        EXPECT_EQ(comm->QelComm_EnumDrive(1, drives), c.count);
        EXPECT_EQ(drives, c.names);
    }
    lib.fail("EnumDriveB");
    std::vector<std::string> drives{"old"};
    // A failure is -1 because 0 is a valid number of drives.
    EXPECT_EQ(comm->QelComm_EnumDrive(1, drives), -1);
    EXPECT_EQ(drives, std::vector<std::string>{"old"});
}

// CF_BIN and PC_MEM are names for areas of the card. The library is asked for MEMCARD in their
// place, but reports keep the name the caller gave, so a user sees the area that was chosen.
TEST_F(CallsTest, CardAreaNamesAreAskedOnTheCardAndReportedAsGiven) {
    lib.driveUsage = DriveUsage{10, 100, 2, 50};
    int32_t used = 0, total = 0, files = 0, possible = 0;
    EXPECT_TRUE(comm->QelComm_ReadDriveInfo(1, "CF_BIN", 2, used, total, files, possible));
    EXPECT_EQ(lib.calls.back(), "ReadDriveInfoB(host;,8193,10,1,MEMCARD,2)");
    EXPECT_EQ((std::vector<int32_t>{used, total, files, possible}), (std::vector<int32_t>{10, 100, 2, 50}));
    lib.fail("ReadDriveInfoB", {3, 0, 0, -5, "The drive name is too long."});
    EXPECT_FALSE(comm->QelComm_ReadDriveInfo(1, "CF_BIN", 2, used, total, files, possible));
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_ReadDriveInfo(1,CF_BIN,2)\\nThe drive name is too long."}}));

    lib.fail("RenameFileB");
    EXPECT_EQ(comm->QelComm_RenameFile(1, 1, "//PC_MEM/A.NC", "B.NC"), 0);
    // Only the area in the full path is replaced; the new name is passed on as it is.
    EXPECT_EQ(lib.callsOf("RenameFileB"), std::vector<std::string>{"RenameFileB(host;,8193,10,1,//MEMCARD/A.NC,B.NC)"});
    // The failure was scripted without a message, so just the start of the line is compared.
    EXPECT_EQ(log().back().text.rfind("QelComm_RenameFile(1,1,//PC_MEM/A.NC,B.NC)\\n", 0), 0u);
    // The closing slash of a folder has to survive the change of the area name.
    EXPECT_EQ(comm->QelComm_CreateFile(1, 1, "//CF_BIN/NEW/"), 1);
    EXPECT_EQ(lib.calls.back(), "CreateFileB(host;,8193,10,1,//MEMCARD/NEW/)");
}

TEST_F(CallsTest, FoldersAndProgramNumbers) {
    lib.foreFolder = "//CNC_MEM/USER/PATH1/";
    lib.backFolder = "//CNC_MEM/USER/PATH2/";
    // Both start with a text, to show that the wrapper writes both: the back folder is filled in,
    // and fore is emptied although the library has a folder for it.
    std::string fore = "x", back = "x";
    EXPECT_TRUE(comm->QelComm_ReadCurrDir(1, 2, 2, fore, back));
    EXPECT_EQ(fore, "");
    EXPECT_EQ(back, "//CNC_MEM/USER/PATH2/");

    // The results come from the second and third values of the record; 77 differs from both, so a
    // shifted field would be noticed.
    lib.progNums = ProgNumRecord{77, 1234, 5678};
    int32_t running = 0, main = 0;
    EXPECT_EQ(comm->QelComm_ReadProgNumA(1, 1, running, main), 1);
    EXPECT_EQ(running, 1234);
    EXPECT_EQ(main, 5678);

    // Four different numbers, so that any two results swapped would fail the comparison.
    lib.progInfo = ProgInfoRecord{12, 388, 4096, 100000};
    int32_t registered = 0, freePrograms = 0, usedMemory = 0, freeMemory = 0;
    EXPECT_EQ(comm->QelComm_ReadProgInfo(1, 1, registered, freePrograms, usedMemory, freeMemory), 1);
    EXPECT_EQ((std::vector<int32_t>{registered, freePrograms, usedMemory, freeMemory}),
              (std::vector<int32_t>{12, 388, 4096, 100000}));

    // The 8-digit flag follows the machine's digits.
    lib.mainProgramPath = "//CNC_MEM/USER/PATH1/O00001234";
    std::string path;
    ctx->gConfMcn->McnLkComm.OnumDigits = 8;
    EXPECT_EQ(comm->QelComm_ReadProgNumB(1, 1, path), 1);
    EXPECT_EQ(lib.calls.back(), "ReadProgNumB(host;,8193,10,1,1)");
    EXPECT_EQ(path, "//CNC_MEM/USER/PATH1/O00001234");
    // With 4 digits the last argument of the call goes from 1 to 0.
    ctx->gConfMcn->McnLkComm.OnumDigits = 4;
    EXPECT_EQ(comm->QelComm_ReadProgNumB(1, 1, path), 1);
    EXPECT_EQ(lib.calls.back(), "ReadProgNumB(host;,8193,10,1,0)");
    EXPECT_TRUE(log().empty());
}

// The negative number -10 must reach the library unchanged, and the two pots are passed as
// separate values in their order.
TEST_F(CallsTest, ToolAndMagazineDeletesPassTheirValues) {
    int16_t count = 1;
    EXPECT_EQ(comm->QelComm_DeleteToolMngB(1, 1, -10, count), 1);
    int32_t magazine = 1;
    std::array<int16_t, 2> pots{-10, 0};
    EXPECT_EQ(comm->QelComm_DeleteMagazineB(1, 1, magazine, pots), 1);
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"DeleteToolMngB(host;,8193,10,1,-10,1)",
                                                   "DeleteMagazineB(host;,8193,10,1,1,-10,0)"}));
    lib.fail("DeleteMagazineB");
    EXPECT_EQ(comm->QelComm_DeleteMagazineB(1, 2, magazine, pots), 0);
    // Unlike other reports, this one names only the machine and the path, not the magazine or its
    // pots.
    EXPECT_EQ(log().back().text.rfind("QelComm_DeleteMagazineB(1,2)\\n", 0), 0u);
}

// The foundation's routines see the wrappers through the services object. A directory read made on
// the wrappers fills the card table that the services hand out, so the read has to come before the
// search.
TEST_F(CallsTest, TheFoundationsRoutinesReachTheWrappers) {
    QelCommServices services(*comm);
    foundation::modNcProg_SetMcdAreaKind(session, "//CF_TEXT/");
    lib.card = {FakeTransferLibrary::cardFile("O0001", 10), FakeTransferLibrary::cardFile("PROG.NC", 4096)};
    std::vector<clsDirB> col;
    ASSERT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CF_TEXT/", col), 2);
    // The index counts from 0, so the second file is 1.
    EXPECT_EQ(foundation::modNcProg_FindMcdFileIndex(services, "PROG.NC"), 1);
    // The table keeps the size in units of 1024 bytes: 4096 becomes 4.
    EXPECT_EQ(services.gMcdFileTable()[1].Size, 4);

    lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::fileEntry("O1", 3)};
    foundation::clsDirB entry;
    EXPECT_EQ(services.GetFileInfoB(1, 1, 1, 1, false, "//CNC_MEM/USER/O1", entry), 1);
    EXPECT_EQ(entry.lSize, 3);
    // A file that isn't there gives 0 and, as the last check shows, no line in the log.
    EXPECT_EQ(services.GetFileInfoB(1, 1, 1, 1, false, "//CNC_MEM/USER/O2", entry), 0);

    lib.programs = {FakeTransferLibrary::program(7, "SEVEN")};
    foundation::ProgDirEntry program;
    // The entry is looked up by its program number, 7, and its fields are copied over.
    EXPECT_EQ(services.GetProgDirEntryA(1, 1, 2, 7, program), 1);
    EXPECT_EQ(program.comment, "SEVEN");
    EXPECT_EQ(program.year, 2026);
    lib.cardInserted = false;
    EXPECT_EQ(services.McdInsertInfo(1, 1), 0);
    EXPECT_TRUE(log().empty());
}

// Type 0 pads to four digits and type 1 to eight. Type 2 goes by the number: 1 to 9999 get four
// digits, while 0 and 10000 get eight. The widths are minimums, so 10000 under type 0 keeps its
// five digits and 123456789 under type 1 its nine. A minus sign stands before the padded digits:
// -5 gives O-0005.
TEST(ProgramNumberTextTest, FourOrEightDigits) {
    struct Case {
        int16_t type;
        int32_t number;
        const char* text;
    } cases[] = {
        {0, 12, "O0012"},       {1, 12, "O00000012"},       {2, 9999, "O9999"},  {2, 10000, "O00010000"},
        {0, 10000, "O10000"},   {2, 0, "O00000000"},        {2, 1, "O0001"},     {0, -5, "O-0005"},
        {1, 123456789, "O123456789"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QelCommLib::QelCommLib_FormatProgNumber(c.type, c.number), c.text) << c.type << "/" << c.number;
}

}  // namespace
}  // namespace qel::comm::test

// A command that finds the CNC unreachable: the routine that met the failure reports it, and
// every later routine of the same command returns its failure without a call or a box.
#include "commtest/commfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace qel::comm::test {
namespace {

class LinkLossTest : public FakeCommTest {
protected:
    bool download(int32_t& state, int32_t& detail) {
        int32_t id = 0;
        return comm->QelComm_DownloadFilePathExWaitA(1, 1, "/pc/O1.nc", id, state, detail, 0,
                                                     RetryInfo{3, 100});
    }
    bool readParameter() {
        std::vector<uint8_t> buffer;
        return comm->QelComm_ReadParameter_BitByte(1, 1, 3201, 0, buffer);
    }
    // The calls that would reach the CNC (the error record's fetch and the copy of a data
    // listing do not).
    std::vector<std::string> cncCalls() const {
        std::vector<std::string> out;
        for (const std::string& c : lib.calls)
            if (c.rfind("GetErrInfo(", 0) != 0 && c.rfind("CopyDataDirectory", 0) != 0) out.push_back(c);
        return out;
    }
};

TEST_F(LinkLossTest, AfterTheCncIsFoundUnreachableTheCommandMakesNoFurtherCallAndShowsNoBox) {
    {
        QelCommLib::CommandScope command(comm.get());
        lib.fail("ReadParameter", FakeError::linkLost());
        EXPECT_FALSE(readParameter());
        ASSERT_TRUE(comm->linkLost());
        const std::vector<std::string> first = boxTexts();
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0],
                  "QelComm_ReadParameter_BitByte(1,1,3201,0,5)\r\nConnection refused (127.0.0.1)");
        EXPECT_TRUE(comm->linkLoss().boxShown);
        EXPECT_EQ(comm->linkLoss().line, first[0]);
        const std::size_t lines = log().size();

        // Every kind of routine: listings, small calls, deletes, jobs, direct calls.
        struct Case {
            const char* what;
            std::function<bool()> fails;
        } cases[] = {
            {"folder listing",
             [&] {
                 std::vector<foundation::clsDirB> col;
                 return comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CNC_MEM/USER/", col) <= 0;
             }},
            {"program numbers",
             [&] {
                 std::string path;
                 return comm->QelComm_ReadProgNumB(1, 1, path) <= 0;
             }},
            {"delete", [&] { return comm->QelComm_DeleteA(1, 1, 12) == 0; }},
            {"parameter", [&] { return !readParameter(); }},
            {"download job",
             [&] {
                 int32_t state = 0, detail = 0;
                 return !download(state, detail);
             }},
            {"system information",
             [&] {
                 foundation::SYSINFO info{};
                 return !comm->QelComm_SysInfo(1, 1, info);
             }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_TRUE(c.fails());
            EXPECT_EQ(cncCalls().size(), 1u) << ::testing::PrintToString(cncCalls());
            EXPECT_EQ(boxTexts().size(), 1u);
            EXPECT_EQ(log().size(), lines);
        }
        // A command inside the command changes nothing.
        {
            QelCommLib::CommandScope inner(comm.get());
            EXPECT_FALSE(inner.outermost());
            EXPECT_FALSE(readParameter());
        }
        EXPECT_TRUE(comm->linkLost());
        EXPECT_EQ(cncCalls().size(), 1u);
    }
    // The next command asks the CNC again.
    EXPECT_FALSE(comm->linkLost());
    QelCommLib::CommandScope next(comm.get());
    EXPECT_TRUE(next.outermost());
    EXPECT_TRUE(readParameter());
    EXPECT_EQ(cncCalls().size(), 2u);
}

// Only the communication failure inside a command ends it: a failure the CNC answered, or
// any failure outside a command, leaves the next call as it was.
TEST_F(LinkLossTest, OnlyACommunicationFailureInsideACommandStopsTheCalls) {
    struct Case {
        const char* what;
        bool inCommand;
        FakeError error;
        bool stops;
    } cases[] = {
        {"communication failure in a command", true, FakeError::linkLost(), true},
        {"time-out in a command", true, {1, 0, -16, 5, "Timed out (127.0.0.1)"}, true},
        {"reply that cannot be read in a command",
         true,
         {1, 28, -17, 0, "Data from Ethernet Board is incorrect"},
         true},
        {"failure the CNC answered", true, {1, 0, 5, 0, "Data error"}, false},
        {"library failure numbered -16", true, {3, 0, 0, -16, "A link leads out of the folder."}, false},
        {"communication failure outside a command", false, FakeError::linkLost(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib.calls.clear();
        prompt.clear();
        std::optional<QelCommLib::CommandScope> command;
        if (c.inCommand) command.emplace(comm.get());
        lib.fail("ReadParameter", c.error);
        EXPECT_FALSE(readParameter());
        EXPECT_EQ(comm->linkLost(), c.stops);
        int32_t running = 0, mainNo = 0;
        comm->QelComm_ReadProgNumA(1, 1, running, mainNo);
        EXPECT_EQ(lib.callsOf("ReadProgNumA").size(), c.stops ? 0u : 1u);
        EXPECT_EQ(boxTexts().size(), 1u);
    }
}

// A Cancel asked while a job waits for a CNC that does not answer is taken when the wait
// ends: the job ends as cancelled, without a box, whatever the library's record says.
TEST_F(LinkLossTest, ACancelAskedDuringTheWaitEndsTheJobAsCancelledWithoutABox) {
    lib.cancelTakenAtOnce = false;
    lib.scriptJob({FakePoll::running(), FakePoll::running(), FakePoll::running(),
                   FakePoll::failed(FakeError::linkLost())});
    pump.atPump(2, [&] { EXPECT_TRUE(comm->QelCommLib_CancelDownload(1, 1)); });
    QelCommLib::CommandScope command(comm.get());
    int32_t state = 0, detail = 0;
    EXPECT_FALSE(download(state, detail));
    EXPECT_EQ(state, 2);
    EXPECT_EQ(detail, kDetailCanceled);
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_TRUE(comm->linkLost());
    EXPECT_TRUE(comm->linkLoss().canceled);
    EXPECT_FALSE(comm->linkLoss().boxShown);
}

// The program's side of its commands, as the window has it, recorded.
struct RecordedEnd : QelCommLib::CommandEnd {
    explicit RecordedEnd(QelCommLib& lib) : lib_(lib) {}
    void commandStarts() override { events.push_back("starts"); }
    void commandEnded(const QelCommLib::LinkLoss& loss) override {
        if (loss.lost) {
            // The command's scope has closed: what runs here is no part of it.
            events.push_back(lib_.inCommand() || lib_.linkLost() ? "lineGone inside" : "lineGone");
            lines.push_back(loss.line);
            lib_.showLineGone(loss);
        }
        events.push_back("ended");
    }
    std::vector<std::string> events;
    std::vector<std::string> lines;

private:
    QelCommLib& lib_;
};

// The one entry of a command: its check first, then its routine, and a command that lost
// the CNC ends once, with one box, whichever call met the failure and however the work
// nests.
TEST_F(LinkLossTest, TheOneEntryEndsACommandThatLostTheCncOnceWithOneBox) {
    RecordedEnd end(*comm);
    comm->setCommandEnd(&end);
    // The card test reports no failure of its own; the others do.
    auto cardTest = [&] { return comm->QelComm_McdInsertInfo(1, 1) != 0; };
    auto listing = [&] {
        std::vector<foundation::clsDirB> col;
        return comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CNC_MEM/USER/", col) > 0;
    };
    const std::string gone = text(676);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool checkPasses;
        std::function<void()> routine;
        bool ran;  // the routine ran
        std::vector<std::string> boxes;
        std::vector<std::string> events;
    };
    bool ran = false;
    const Case cases[] = {
        {"the card test, which shows no box of its own",
         [&] { lib.fail("CheckMcdInsertInfo", FakeError::linkLost()); },
         true,
         [&] {
             ran = true;
             cardTest();
             readParameter();
         },
         true,
         {gone + "\r\n\r\nQelComm_McdInsertInfo(1,1)\r\nConnection refused (127.0.0.1)"},
         {"starts", "lineGone", "ended"}},
        {"a parameter read, which shows its own",
         [&] { lib.fail("ReadParameter", FakeError::linkLost()); },
         true,
         [&] {
             ran = true;
             readParameter();
             listing();
         },
         true,
         {"QelComm_ReadParameter_BitByte(1,1,3201,0,5)\r\nConnection refused (127.0.0.1)"},
         {"starts", "lineGone", "ended"}},
        {"the check, which ends the command",
         [&] {
             lib.fail("ReadParameter", {1, 28, -17, 0, "Data from Ethernet Board is incorrect"});
         },
         false,
         [&] { ran = true; },
         false,
         {"QelComm_ReadParameter_BitByte(1,1,3201,0,5)\r\nData from Ethernet Board is incorrect"},
         {"starts", "lineGone", "ended"}},
        {"work nested after the loss, which does not start, its pre-check neither",
         [&] { lib.fail("ReadParameter", FakeError::linkLost()); },
         true,
         [&] {
             readParameter();
             bool prechecked = false;
             EXPECT_FALSE(QelCommLib::runCommand(
                 comm.get(),
                 [&] {
                     prechecked = true;
                     return true;
                 },
                 [&] { ran = true; }));
             EXPECT_FALSE(prechecked);
         },
         false,
         {"QelComm_ReadParameter_BitByte(1,1,3201,0,5)\r\nConnection refused (127.0.0.1)"},
         {"starts", "lineGone", "ended"}},
        {"a download whose Cancel the CNC never took, which tells both",
         [&] {
             lib.cancelTakenAtOnce = false;
             lib.scriptJob(
                 {FakePoll::running(), FakePoll::running(), FakePoll::failed(FakeError::linkLost())});
             pump.atPump(pump.pumps + 2, [&] { EXPECT_TRUE(comm->QelCommLib_CancelDownload(1, 1)); });
         },
         true,
         [&] {
             ran = true;
             int32_t state = 0, detail = 0;
             download(state, detail);
         },
         true,
         {text(780) + "\r\n\r\nQelComm_DownloadFilePathExWaitA(1,1,/pc/O1.nc) (Canceled) \r\n" +
          "Connection refused (127.0.0.1)"},
         {"starts", "lineGone", "ended"}},
        {"a CNC that answers",
         [] {},
         true,
         [&] {
             ran = true;
             QelCommLib::runCommand(comm.get(), {}, [&] { EXPECT_TRUE(readParameter()); });
         },
         true,
         {},
         {"starts", "ended"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.clear();
        end.events.clear();
        ran = false;
        lib.cancelTakenAtOnce = true;
        c.arrange();
        const bool answered = QelCommLib::runCommand(
            comm.get(),
            [&] {
                if (c.checkPasses) return true;
                readParameter();
                return false;
            },
            c.routine);
        EXPECT_EQ(answered, c.ran && c.boxes.empty());
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_EQ(end.events, c.events);
        EXPECT_FALSE(comm->inCommand());
        EXPECT_FALSE(comm->linkLost());
    }
    // A check that says no ends the command without its routine.
    end.events.clear();
    prompt.clear();
    ran = false;
    EXPECT_FALSE(QelCommLib::runCommand(
        comm.get(), [] { return false; }, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(end.events, (std::vector<std::string>{"starts", "ended"}));
    EXPECT_TRUE(prompt.requests().empty());

    // The program ends on a stop signal: a command asked for then starts nothing, its
    // pre-check neither.
    end.events.clear();
    comm->stopCalls();
    bool prechecked = false;
    EXPECT_FALSE(QelCommLib::runCommand(
        comm.get(),
        [&] {
            prechecked = true;
            return true;
        },
        [&] { ran = true; }));
    EXPECT_FALSE(prechecked);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(end.events.empty());
    comm->setCommandEnd(nullptr);
}

// The program's side of its commands, asked to end (its window closed, a stop signal) from the
// moment `ends` is set.
struct EndingProgram : QelCommLib::CommandEnd {
    void commandEnded(const QelCommLib::LinkLoss&) override {}
    bool endAsked() override { return ends || (when && when()); }
    bool ends = false;
    std::function<bool()> when;  // or from the moment this holds
};

// The program asked to end while a call of a command waits: once that call returns, the command
// asks the CNC nothing more, whichever routine would make the next call (a further page, a
// further path, the next routine), its caller knows it before a box of its own, and nothing is
// shown, nor written but the failure of the call it waited on. A job's cancel asked then shows
// no box either.
TEST_F(LinkLossTest, AnEndAskedWhileACallWaitsStopsTheCommandOnceThatCallReturns) {
    // Three pages of everything that is read by pages.
    for (int i = 0; i < 120; ++i) {
        lib.folders["//CNC_MEM/USER/"].push_back(
            FakeTransferLibrary::fileEntry("O" + std::to_string(1000 + i), 10));
        lib.programs.push_back(FakeTransferLibrary::program(i + 1));
    }
    for (int i = 0; i < 250; ++i)
        lib.card.push_back(FakeTransferLibrary::cardFile("F" + std::to_string(i), 10));
    lib.dataItems[1] = {{1, 1}};
    std::vector<foundation::clsDirB> col;
    std::vector<clsDirA> programs;
    std::vector<foundation::DataTypePath> items;
    std::string path;
    const FakeError timedOut{1, 0, -16, 5, "Timed out (127.0.0.1)"};
    struct Case {
        const char* what;
        std::string waited;  // the export during which the end is asked; empty: before the first
        std::function<void()> routine;
        std::optional<FakeError> failure = std::nullopt;  // the waited call's own failure
    } cases[] = {
        {"the command's first call", "", [&] { readParameter(); }},
        {"a folder's further pages", "DirectoryB",
         [&] { comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CNC_MEM/USER/", col); }},
        {"the program directory's further pages", "DirectoryA",
         [&] { comm->QelComm_AllFileDirectoryA(1, 1, 1, programs); }},
        {"the card's further pages", "GetMcdFileInfo",
         [&] {
             ASSERT_TRUE(comm->QelComm_GetMcnLkCommParam(1));
             comm->QelComm_McdFileInfo(*comm->state().gLanlinkParam, 1, col);
         }},
        {"the data folders' further paths", "DataDirectoryA",
         [&] { comm->QelComm_AllDataDirectoryA2(1, 3, "", items); }},
        {"the next routine", "ReadParameter",
         [&] {
             readParameter();
             comm->QelComm_ReadProgNumB(1, 1, path);
         }},
        {"the caller's own box after a call that went through", "DeleteA",
         [&] {
             EXPECT_NE(comm->QelComm_DeleteA(1, 1, 12), 0);
             // Known as the routine returns, before the caller's box of its outcome.
             EXPECT_TRUE(comm->linkLost());
         }},
        {"the next routine after the waited call failed", "ReadParameter",
         [&] {
             readParameter();
             comm->QelComm_ReadProgNumB(1, 1, path);
         },
         timedOut},
    };
    // The wrappers afresh (an end is for good), the program's side set, the machine's handle kept.
    const auto freshWrappers = [&](EndingProgram& program) {
        ASSERT_NO_FATAL_FAILURE(makeComm(lib, pump, direct));
        comm->setCommandEnd(&program);
        ASSERT_TRUE(comm->QelComm_Open(1));
        lib.calls.clear();
        direct.calls.clear();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndingProgram program;
        ASSERT_NO_FATAL_FAILURE(freshWrappers(program));
        if (c.failure) lib.fail(c.waited, *c.failure);
        program.ends = c.waited.empty();
        lib.onCall = [&](const std::string& name) {
            if (name == c.waited) program.ends = true;
        };
        const std::size_t lines = log().size();
        {
            QelCommLib::CommandScope command(comm.get());
            ASSERT_NO_FATAL_FAILURE(c.routine());
        }
        lib.onCall = nullptr;
        const std::vector<std::string> calls = cncCalls();
        if (c.waited.empty()) {
            EXPECT_TRUE(calls.empty()) << ::testing::PrintToString(calls);
        } else {
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back().rfind(c.waited + "(", 0), 0u) << ::testing::PrintToString(calls);
            EXPECT_EQ(lib.callsOf(c.waited).size(), 1u) << ::testing::PrintToString(calls);
        }
        EXPECT_TRUE(direct.calls.empty()) << ::testing::PrintToString(direct.calls);
        EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
        // The failure of the call it waited on is only logged.
        EXPECT_EQ(log().size(), lines + (c.failure ? 1 : 0));
        // A Cancel of a job that is over is no box now, and nothing is logged.
        EXPECT_FALSE(comm->QelCommLib_CancelDownload(1, 1));
        EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
        EXPECT_EQ(log().size(), lines + (c.failure ? 1 : 0));
        comm->setCommandEnd(nullptr);
    }
    // The data folders' own items of path 5, once the end came while its path was selected.
    EndingProgram program;
    ASSERT_NO_FATAL_FAILURE(freshWrappers(program));
    const auto path5 = [](const std::string& call) {
        return call.rfind("cnc_setpath(", 0) == 0 && call.ends_with(",5)");
    };
    program.when = [&] { return std::any_of(direct.calls.begin(), direct.calls.end(), path5); };
    {
        QelCommLib::CommandScope command(comm.get());
        comm->QelComm_AllDataDirectoryA2(1, 5, "", items);
    }
    EXPECT_EQ(lib.callsOf("DataDirectoryA").size(), 1u) << ::testing::PrintToString(cncCalls());
    EXPECT_TRUE(path5(direct.calls.back())) << ::testing::PrintToString(direct.calls);
    EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
    comm->setCommandEnd(nullptr);
}

// With the program's end set, a routine called outside any command is a command of its own:
// it cannot leave the rule out. Without it (a dialog tested alone) nothing changes.
TEST_F(LinkLossTest, ARoutineCalledOutsideACommandEndsAsACommandOfItsOwn) {
    RecordedEnd end(*comm);
    comm->setCommandEnd(&end);
    lib.fail("CheckMcdInsertInfo", FakeError::linkLost());
    EXPECT_EQ(comm->QelComm_McdInsertInfo(1, 1), 0);
    EXPECT_EQ(end.events, (std::vector<std::string>{"starts", "lineGone", "ended"}));
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0].rfind(text(676), 0), 0u) << boxTexts()[0];
    // The next call asks the CNC again.
    EXPECT_TRUE(readParameter());
    EXPECT_EQ(lib.callsOf("ReadParameter").size(), 1u);
    EXPECT_EQ(boxTexts().size(), 1u);

    comm->setCommandEnd(nullptr);
    end.events.clear();
    prompt.clear();
    lib.fail("CheckMcdInsertInfo", FakeError::linkLost());
    EXPECT_EQ(comm->QelComm_McdInsertInfo(1, 1), 0);
    EXPECT_TRUE(end.events.empty());
    EXPECT_TRUE(prompt.requests().empty());
}

// Each wrapper that reaches the CNC, called outside a command, is one command of its own
// and is told to the stray-call hook once, by its own name: the window tests' rule against
// roads no command holds sees every one of them, the shared bodies' (the small calls', the
// transfers', the data folders', the direct reads') included.
TEST_F(LinkLossTest, EachWrapperCalledOutsideACommandIsOneStrayCallNamedAfterIt) {
    RecordedEnd end(*comm);
    comm->setCommandEnd(&end);
    std::vector<std::string> told;
    QelCommLib::setStrayCallHook([&](const std::string& routine) { told.push_back(routine); });
    struct HookReset {
        ~HookReset() { QelCommLib::setStrayCallHook({}); }
    } hookReset;
    int32_t id = 0, state = 0, detail = 0, n1 = 0, n2 = 0, n3 = 0, n4 = 0;
    int16_t count = 0;
    std::string s1, s2;
    std::vector<std::string> names;
    std::vector<clsDirA> programs;
    clsDirA program;
    std::vector<clsDirB> col;
    std::optional<clsDirB> entry;
    std::vector<foundation::DataTypePath> items;
    std::vector<uint8_t> buffer;
    std::array<int16_t, 2> pots{};
    uint16_t handle = 0;
    uint8_t flag = 0;
    bool present = false;
    foundation::SYSINFO info{};
    const RetryInfo retry{3, 100};
    const UploadRetryInfo upRetry{};
    const FolderTransferInfo folderInfo{0, 3, 1};
    // The direct reads would look the machine's name up: without a port they stop before.
    auto noPort = [&] { ctx->gConfMcn->McnLkComm.TcpPortNo = 0; };
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"QelComm_Initialize", [&] { comm->QelComm_Initialize(1033, languageFolder); }},
        {"QelComm_GetMcnLkCommParam", [&] { comm->QelComm_GetMcnLkCommParam(1); }},
        {"QelComm_UploadFilePathExWaitA",
         [&] { comm->QelComm_UploadFilePathExWaitA(1, 1, 12, "/pc/O12", id, state, detail, 0, upRetry); }},
        {"QelComm_UploadFilePathExWaitB",
         [&] {
             comm->QelComm_UploadFilePathExWaitB(1, 1, "//CNC_MEM/USER/O12", "/pc/O12", id, state, detail, 0,
                                                 upRetry);
         }},
        {"QelComm_UploadFolderExWaitB",
         [&] {
             comm->QelComm_UploadFolderExWaitB(1, 1, "//CNC_MEM/USER/", "/pc", folderInfo, "", id, state, detail);
         }},
        {"QelComm_DownloadFilePathExWaitA",
         [&] { comm->QelComm_DownloadFilePathExWaitA(1, 1, "/pc/O1", id, state, detail, 0, retry); }},
        {"QelComm_DownloadFilePathExWaitB",
         [&] {
             comm->QelComm_DownloadFilePathExWaitB(1, 1, "/pc/O1", "//CNC_MEM/USER/", id, state, detail, 0, retry);
         }},
        {"QelComm_DownloadFilePathExWaitB_Mcd",
         [&] {
             comm->QelComm_DownloadFilePathExWaitB_Mcd(1, 1, "/pc/O1", "O1", id, state, detail, 0,
                                                       McdWriteOption{});
         }},
        {"QelComm_DownloadFolderExWaitB",
         [&] {
             comm->QelComm_DownloadFolderExWaitB(1, 1, "//CNC_MEM/USER/", "/pc", folderInfo, "", id, state, detail);
         }},
        {"QelComm_AllFileDirectoryA", [&] { comm->QelComm_AllFileDirectoryA(1, 1, 2, programs); }},
        {"QelCommLib_GetProgDirEntryA", [&] { comm->QelCommLib_GetProgDirEntryA(1, 1, 2, 7, program); }},
        {"QelComm_AllFileDirectoryB", [&] { comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CNC_MEM/USER/", col); }},
        {"QelComm_GetFileInfoB",
         [&] { comm->QelComm_GetFileInfoB(1, 1, 2, 1, false, "//CNC_MEM/USER/O1", entry); }},
        {"QelComm_AllDataDirectoryA2", [&] { comm->QelComm_AllDataDirectoryA2(1, 1, "", items); }},
        {"QelComm_AllDataDirectory2B",
         [&] { comm->QelComm_AllDataDirectory2B(1, 1, "", foundation::clsOptDataDirB{}, items); }},
        {"QelComm_EnumDrive", [&] { comm->QelComm_EnumDrive(1, names); }},
        {"QelComm_ReadDriveInfo", [&] { comm->QelComm_ReadDriveInfo(1, "CNC_MEM", 1, n1, n2, n3, n4); }},
        {"QelComm_ReadCurrDir", [&] { comm->QelComm_ReadCurrDir(1, 1, 1, s1, s2); }},
        {"QelComm_ReadProgNumA", [&] { comm->QelComm_ReadProgNumA(1, 1, n1, n2); }},
        {"QelComm_ReadProgNumB", [&] { comm->QelComm_ReadProgNumB(1, 1, s1); }},
        {"QelComm_ReadProgInfo", [&] { comm->QelComm_ReadProgInfo(1, 1, n1, n2, n3, n4); }},
        {"QelComm_CreateFile", [&] { comm->QelComm_CreateFile(1, 1, "//CNC_MEM/USER/NEW/"); }},
        {"QelComm_RenameFile", [&] { comm->QelComm_RenameFile(1, 1, "//CNC_MEM/USER/A", "B"); }},
        {"QelComm_Open", [&] { comm->QelComm_Open(1); }},
        // The handle Open keeps: its goodbye is Close's call.
        {"QelComm_Close", [&] { comm->QelComm_Close(1); }},
        {"QelComm_DeleteA", [&] { comm->QelComm_DeleteA(1, 1, 12); }},
        {"QelComm_DeleteB", [&] { comm->QelComm_DeleteB(1, 1, "//CNC_MEM/USER/A", 0); }},
        {"QelComm_AllcLibHndl", [&] { comm->QelComm_AllcLibHndl(1, handle, false); }},
        {"QelComm_FreeLibHndl", [&] { comm->QelComm_FreeLibHndl(handle, false); }},
        {"QelComm_ReadParameter_BitByte", [&] { comm->QelComm_ReadParameter_BitByte(1, 1, 3201, 0, buffer); }},
        {"QelComm_DeleteToolMngB", [&] { comm->QelComm_DeleteToolMngB(1, 1, 1, count); }},
        {"QelComm_DeleteMagazineB", [&] { comm->QelComm_DeleteMagazineB(1, 1, n1, pots); }},
        {"QelComm_McdInsertInfo", [&] { comm->QelComm_McdInsertInfo(1, 1); }},
        {"QelComm_CheckMcdFile", [&] { comm->QelComm_CheckMcdFile(1, 1, "O1", flag); }},
        {"QelComm_DeleteMcdFile", [&] { comm->QelComm_DeleteMcdFile(1, 1, "O1"); }},
        {"QelComm_SysInfo",
         [&] {
             noPort();
             comm->QelComm_SysInfo(1, 1, info);
         }},
        {"QelComm_ReadOption",
         [&] {
             noPort();
             comm->QelComm_ReadOption(1, 1, 9968, 3, "oExMem", present);
         }},
        {"QelComm_End", [&] { comm->QelComm_End(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        end.events.clear();
        c.call();
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        // The wrapper itself, not a shared body that runs for it.
        const std::string routine = told[0].substr(0, told[0].find('('));
        EXPECT_TRUE(routine.ends_with(std::string("::") + c.name)) << told[0];
        EXPECT_EQ(std::count(end.events.begin(), end.events.end(), "starts"), 1);
        EXPECT_FALSE(comm->inCommand());
    }
    comm->setCommandEnd(nullptr);
}

}  // namespace
}  // namespace qel::comm::test

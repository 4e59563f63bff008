// The transfer dialog's OK and Cancel and its operation routines over the CNC library, with
// the scripted transfer library: download, card download, upload, delete, rename and create
// folder, their questions, counts, messages and stops.
#include "dialogfixture.h"

#include "foundation/struty.h"
#include "trees/clsftpclient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace qel::comm::test {
namespace {

using C = CommControl;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The connection as the scripted library writes it into its record of a call. Expected calls are
// built from it, so they also check that the dialog passed the right connection on.
const std::string kConn = "host;,8193,10,1";

// Base of the card, upload and rename fixtures below. The scripted library records its calls as
// text and the prompt records its boxes, so a test compares what was asked of the CNC with what
// the user was told.
class OperationTest : public DialogTest {
protected:
    // The boxes whose text holds needle.
    int boxesWith(const std::string& needle) const {
        int n = 0;
        for (const auto& r : prompt.requests())
            if (r.text.find(needle) != std::string::npos) ++n;
        return n;
    }
    // Makes the files on the PC and selects exactly these names, in this order. The selection
    // replaces an earlier one, so a test that also wants a folder in the list selects again after
    // this call.
    void files(const std::vector<std::string>& names) {
        for (const std::string& n : names) pcFile(n);
        session.gPcFolder = pc;
        FakeMainWindow::select(mainWindow.pcList, names);
    }
    std::string canceledId() const { return std::to_string(lib.lastJobId()); }
    // A text with its "#" replaced by the name.
    static std::string withName(std::string text, const std::string& name) {
        // The text is a copy, because the replacement is made in place.
        foundation::StrUty_ReplaceSharp(text, name);
        return text;
    }
};

// ---- OK ----

TEST_F(OperationTest, DownloadOfThreeFilesToAProgramMemoryMachine) {
    // The dialog reads parameter 3201 once for the whole run and not once per file, then starts
    // one job per file in list order.
    files({"O0001.nc", "O0002.nc", "O0003.nc"});
    load(1).cmdOK_Click();
    EXPECT_EQ(lib.callsOf("ReadParameter"), std::vector<std::string>{"ReadParameter(" + kConn + ",3201,0,5)"});
    const std::vector<std::string> jobs = lib.callsOf("DownloadAEx");
    ASSERT_EQ(jobs.size(), 3u);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(jobs[i], "DownloadAEx(" + kConn + ",0," + pc + "O000" + std::to_string(i + 1) + ".nc,600,100)");
    ASSERT_EQ(prompt.requests().size(), 1u) << "no question while 3201#2 is clear";
    EXPECT_EQ(lastBox().text, "The 3 programs have been downloaded.");
    EXPECT_EQ(lastBox().title, text(7));
    EXPECT_TRUE(session.gCommDone);
    EXPECT_EQ(view.closed, 1);
    // The run selects the line of the item it takes up, so this list shows which items were begun
    // and in what order. Other tests use it to prove that a run stopped early.
    EXPECT_EQ(view.selectedLines, (std::vector<int>{0, 1, 2}));
    // The run leaves the dialog idle.
    EXPECT_FALSE(core->mBusy);
    EXPECT_FALSE(view.waitCursor);
}

// Three runs of one download. With the bit set, the user is asked and says No; with the parameter
// unreadable, a different question comes and goes unanswered; the same again, but with a Yes. Only
// the last one reaches DownloadAEx.
TEST_F(OperationTest, OverwriteQuestionOfTheCncParameter) {
    files({"O0001.nc"});
    // 3201#2 set: text 656; No ends the run before any transfer.
    lib.parameters[3201] = {0, 0, 0, 0, 4};
    prompt.answer(foundation::kResultNo);
    load(1).cmdOK_Click();
    EXPECT_EQ(prompt.requests().front().text, text(656));
    // The second button is the preset one, which for a Yes/No question is No.
    EXPECT_EQ(prompt.requests().front().flags, foundation::kPromptYesNo | foundation::kPromptDefault2);
    EXPECT_TRUE(lib.callsOf("DownloadAEx").empty());
    EXPECT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(view.closed, 1);

    // 3201 unreadable: text 669 after the wrapper's own report; No closes without a message.
    prompt.clear();
    resetView();
    lib.fail("ReadParameter");
    // No answer is queued for this run, and what the prompt gives by itself does not count as Yes,
    // so the run stops at the question.
    load(1).cmdOK_Click();
    EXPECT_EQ(boxesWith(text(669)), 1);
    EXPECT_EQ(lastBox().text, text(669));
    EXPECT_TRUE(lib.callsOf("DownloadAEx").empty());
    EXPECT_EQ(view.closed, 1);

    // Yes goes on.
    prompt.clear();
    resetView();
    // fail() is spent on one call, so it has to be armed again for this run.
    lib.fail("ReadParameter");
    // Answers are used in the order they are queued: OK goes to the wrapper's report on the failed
    // read, Yes to the question that follows it.
    prompt.answer(foundation::kResultOk);
    prompt.answer(foundation::kResultYes);
    load(1).cmdOK_Click();
    EXPECT_EQ(lib.callsOf("DownloadAEx").size(), 1u);
    EXPECT_EQ(lastBox().text, "The 1 programs have been downloaded.");
}

// A Cancel taken where no job waits (between two calls, or while OK's checks wait) stops the run
// before it asks anything more, of the CNC, the server or the user, and reports nothing of a
// job: the run ends as cancelled, or OK as a Cancel before it would have.
TEST_F(OperationTest, ACancelTakenBetweenCallsStopsTheRunBeforeItAsksMore) {
    // arm sets the moment of the Cancel, boxes is the exact list of texts expected, and done is
    // the expected gCommDone. The first four runs were under way and set it; the last was stopped
    // in OK's own check, before a run began, and leaves it false.
    const struct {
        const char* when;
        int16_t op;
        std::function<void()> arm;
        std::vector<std::string> boxes;
        bool done;  // gCommDone afterwards
    } cases[] = {
        {"a download's first item, at its pump",
         1,
         [this] { pump.atPump(pump.pumps + 1, [this] { core->cmdCAN_Click(); }); },
         {text(395)},
         true},
        {"an upload's first item, at its pump",
         2,
         [this] { pump.atPump(pump.pumps + 1, [this] { core->cmdCAN_Click(); }); },
         {text(396)},
         true},
        {"a delete's first item, at its pump",
         3,
         [this] { pump.atPump(pump.pumps + 1, [this] { core->cmdCAN_Click(); }); },
         {},
         true},
        {"a download, while the CNC's setting for replacing programs is read",
         1,
         [this] {
             // The read asks for five bytes, and the setting is in the last one: 4 is binary 100,
             // so bit 2 is set. Without the Cancel the run would go on to ask whether to replace
             // programs, and that box would break the expected list.
             lib.parameters[3201] = {0, 0, 0, 0, 4};
             lib.onCall = [this](const std::string& name) {
                 if (name == "ReadParameter") core->cmdCAN_Click();
             };
         },
         {text(395)},
         true},
        {"OK's check of the data server's connection",
         1,
         [this] {
             // This connection kind makes OK open the FTP connection first. The Cancel arrives
             // inside that call, so the dialog must not close yet: OK's handler is still running
             // and closes it when it gets control back.
             session.gConnKind = 2;
             mainWindow.onFtpOpen = [this] {
                 core->cmdCAN_Click();
                 EXPECT_EQ(view.closed, 0) << "closed under OK";
             };
         },
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        prompt.clear();
        resetView();
        lib.calls.clear();
        // The last case changes the connection kind, so each round sets it again. The files and
        // both lists are set for every case too, because the table mixes downloads, uploads and
        // deletes.
        session.gConnKind = 1;
        files({"O0001.nc", "O0002.nc"});
        FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002"});
        session.gCommDest = {pc, "NC"};
        load(c.op);
        // Armed after load(), so that a pump number counted from pump.pumps falls into the run
        // started by OK.
        c.arm();
        core->cmdOK_Click();
        lib.onCall = nullptr;
        mainWindow.onFtpOpen = nullptr;
        lib.parameters.erase(3201);
        // The parameter read is allowed in the record because one case cancels inside it. No job
        // and no delete may appear in any case.
        for (const std::string& call : lib.calls)
            EXPECT_TRUE(call.rfind("ReadParameter(", 0) == 0) << call << " asked after the Cancel";
        // The whole list is compared, so an extra question or a report on a job fails the test as
        // well.
        EXPECT_EQ(boxTexts(), c.boxes);
        EXPECT_EQ(view.closed, 1);
        EXPECT_EQ(session.gCommDone, c.done);
    }
}

TEST_F(OperationTest, CancelDuringTheSecondOfFiveItems) {
    files({"O0001.nc", "O0002.nc", "O0003.nc", "O0004.nc", "O0005.nc"});
    // Scripts are handed to the jobs in the order they start: the first download ends at once, the
    // second is still running when the Cancel comes.
    lib.scriptJob({FakePoll::ended()});
    lib.scriptJob({FakePoll::running(10, 100)});
    load(1);
    // Item 1: its pump; item 2: its pump, then the job wait's first pump.
    pump.atPump(3, [this] { core->cmdCAN_Click(); });
    core->cmdOK_Click();
    // Two jobs were started out of five, and one SetCancel went to the library, for the job that
    // was running. The first item needs none, as it had ended.
    EXPECT_EQ(lib.callsOf("DownloadAEx").size(), 2u);
    EXPECT_EQ(lib.callsOf("SetCancel").size(), 1u);
    EXPECT_EQ(lastBox().text, text(395));
    EXPECT_TRUE(session.gCommDone);
    EXPECT_EQ(view.closed, 1);
    // No report of the cancelled job.
    EXPECT_EQ(prompt.requests().size(), 1u);
}

// A CNC that stops answering within the run: one box, at the command's end or the failure's
// own; nothing further is sent or asked, no count is told. A Cancel asked during the failing
// wait, which the CNC never took, is told in that box with the loss, not as a plain cancel.
TEST_F(OperationTest, ACncThatStopsAnsweringEndsTheRunWithItsOneBox) {
    LineGoneEnd end(*comm);
    const std::string report = "QelComm_";
    // calls is how often the library function named by call must have been asked, counting the one
    // that failed. The box is compared by its beginning, since the rest is the library's own error
    // text, of which just the refused connection is checked.
    struct Case {
        const char* what;
        int16_t op;
        std::function<void()> arrange;
        const char* call;
        std::size_t calls;
        std::string starts;  // how the one box begins
    } cases[] = {
        {"the parameter read of a download", 1,
         [this] { lib.fail("ReadParameter", FakeError::linkLost()); }, "DownloadAEx", 0, report},
        {"the second of three downloads", 1,
         [this] {
             lib.scriptJob({FakePoll::ended()});
             lib.scriptJob({FakePoll::failed(FakeError::linkLost())});
         },
         "DownloadAEx", 2, report},
        {"a Cancel during the second download's wait", 1,
         [this] {
             // With this off, the job does not end at the Cancel. It is polled on, twice running,
             // and then fails with the lost line, so the Cancel is asked for but not carried out.
             lib.cancelTakenAtOnce = false;
             lib.scriptJob({FakePoll::ended()});
             lib.scriptJob(
                 {FakePoll::running(), FakePoll::running(), FakePoll::failed(FakeError::linkLost())});
             // Item 1: its pump; item 2: its pump, then the job wait's first pump.
             pump.atPump(3, [this] { core->cmdCAN_Click(); });
         },
         "DownloadAEx", 2,
         text(780) + "\r\n\r\nQelComm_DownloadFilePathExWaitA(1,1," + pc + "O0002.nc) (Canceled) "},
        {"the first of three deletes", 3, [this] { lib.fail("DeleteA", FakeError::linkLost()); },
         "DeleteA", 1, report},
        {"a Cancel during the second delete", 3,
         [this] {
             // The user's Cancel is taken while the call waits on the CNC, which is then lost.
             lib.onCall = [this, deletes = 0](const std::string& name) mutable {
                 if (name != "DeleteA" || ++deletes != 2) return;
                 lib.fail("DeleteA", FakeError::linkLost());
                 core->cmdCAN_Click();
             };
         },
         "DeleteA", 2,
         text(777) + "\r\nThe 1 programs have been deleted.\r\n" + withName(text(778), "O0002") +
             "\r\n\r\nQelComm_DeleteA("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.clear();
        resetView();
        lib.calls.clear();
        // These settings outlive a case: a hook or a delayed cancel left over would act in the
        // next one. pump.pumps goes back to 0 because a case names its pump by an absolute number.
        lib.onCall = nullptr;
        lib.cancelTakenAtOnce = true;
        pump.pumps = 0;
        if (c.op == 1)
            files({"O0001.nc", "O0002.nc", "O0003.nc"});
        else
            FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002", "O0003"});
        load(c.op);
        // Arranged after load(), so that the failures, scripts and hooks meet the calls of the run
        // and not those of loading.
        c.arrange();
        core->cmdOK_Click();
        EXPECT_EQ(lib.callsOf(c.call).size(), c.calls);
        ASSERT_EQ(prompt.requests().size(), 1u) << ::testing::PrintToString(boxTexts());
        EXPECT_THAT(lastBox().text, StartsWith(c.starts));
        EXPECT_THAT(lastBox().text, HasSubstr("Connection refused (127.0.0.1)"));
        EXPECT_EQ(view.closed, 1);
        // The loss belongs to the command that met it. Once that command has ended the flag is
        // clear again, and the next case can start on a working line.
        EXPECT_FALSE(comm->linkLost());
    }
}

// An item whose transfer completed counts, also when the line was found lost while it ran
// (here another call of the command finds the CNC gone during the job's wait); the loss still
// ends the run: nothing more goes out.
TEST_F(OperationTest, AnItemThatCompletedAsTheLineWasFoundLostCounts) {
    // arrange prepares the machine, the list and the dialog; run calls the operation routine
    // directly so that its count can be checked. jobs is 2 for the memory card, where the first
    // try finds the file there and a second one writes it.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<int32_t()> run;
        const char* job;
        std::size_t jobs;
    } cases[] = {
        {"a program download",
         [this] {
             files({"O0001.nc", "O0002.nc"});
             load(1);
         },
         [this] { return core->Comm_Download(); }, "DownloadAEx", 1},
        {"a program upload",
         [this] {
             session.gCommDest[0] = pc.substr(0, pc.size() - 1);
             FakeMainWindow::select(mainWindow.ncList, {"O0100", "O0200"});
             load(2);
         },
         [this] { return core->Comm_Upload(); }, "UploadAEx", 1},
        {"the memory card's second write",
         [this] {
             folderMachine();
             session.gMcdAreaKind = foundation::kMcdAreaText;
             files({"A.NC", "B.NC"});
             // A.NC is on the card already: the user lets it be replaced.
             lib.scriptJob({FakePoll{3, 0, 0, {}}});
             // Yes to the question starts the second job for A.NC. That job takes the script
             // queued after arrange() and is the one during which the line is lost.
             overwrite.answers = {foundation::kResultYes};
             load(1);
         },
         [this] { return core->Comm_Mcd_Download(); }, "DownloadMcdFile", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompt.clear();
        resetView();
        lib.calls.clear();
        // The card case changes both the machine and the card setting, so each round goes back to
        // a program-memory machine without a card.
        programMachine();
        session.gMcdAreaKind = foundation::kMcdAreaNone;
        c.arrange();
        lib.scriptJob({FakePoll::running(), FakePoll::ended()});
        // The first item's job waits: its first pump.
        pump.pumps = 0;
        pump.atPump(2, [this] {
            // The failing read stands for another call made while the job waits. It marks the line
            // as lost, although the job itself still ends well at its next poll.
            lib.fail("ReadParameter", FakeError::linkLost());
            std::vector<uint8_t> buffer;
            comm->QelComm_ReadParameter_BitByte(1, 1, 3201, 0, buffer);
        });
        // The scope takes the part of the command around the run. linkLost() is checked inside it,
        // since the loss is cleared when a command ends.
        QelCommLib::CommandScope command(comm.get());
        EXPECT_EQ(c.run(), 1);
        EXPECT_TRUE(comm->linkLost());
        EXPECT_EQ(lib.callsOf(c.job).size(), c.jobs);
        // The run ended there: the next item was not taken up.
        EXPECT_EQ(view.selectedLines, std::vector<int>{0});
    }
}

TEST_F(OperationTest, ProgressOfTheJobInTheStatusBar) {
    files({"O0001.nc"});
    // 999 of 1000 is 99.9 percent and shows as 99%, cut and not rounded. The finished job leaves
    // an empty status text behind.
    lib.scriptJob({FakePoll::running(999, 1000), FakePoll::running(1000, 1000), FakePoll::ended(1000, 1000)});
    load(1).cmdOK_Click();
    const std::string busy = text(336);
    EXPECT_THAT(view.statusTexts, ::testing::Contains(busy + " 99%"));
    EXPECT_EQ(view.statusTexts.back(), "");

    // Directly: a total of 0 changes nothing; other statuses keep their text.
    view.statusTexts.clear();
    core->Set_Status(11);
    // Both calls give " 99%": the first is cut down from 99.9, the second is held below 100. A
    // total of 0 adds no text at all, which also avoids dividing by it. That makes three texts
    // with the one from Set_Status.
    core->Progress(999, 1000);
    core->Progress(1000, 1000);
    core->Progress(5, 0);
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{busy, busy + " 99%", busy + " 99%"}));
    core->Set_Status(12);
    core->Progress(1, 2);
    EXPECT_EQ(view.statusTexts.back(), text(337) + " 50%");
    // Status 13 shows no percentage: the last text is still its plain one after a call that would
    // give 50%.
    core->Set_Status(13);
    core->Progress(1, 2);
    EXPECT_EQ(view.statusTexts.back(), text(338));
}

// The list holds a folder and three files, and the first file fails. When the run stops there,
// only the folder counts, giving 1. When it goes on, b.nc and c.nc are added, giving 3.
TEST_F(OperationTest, StopAtFailureInAFolderDownload) {
    folderMachine();
    session.gFolderTransfer = true;
    session.gCommDest[0] = "TOP/CNC_MEM/USER/PATH1";
    qel::test::makeDirs(pc + "DIR");
    files({"a.nc", "b.nc", "c.nc"});
    // files() has selected just the three files; this puts the folder in front of them, so it is
    // transferred first.
    FakeMainWindow::select(mainWindow.pcList, {"DIR/", "a.nc", "b.nc", "c.nc"});
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "go on");
        lib.calls.clear();
        prompt.clear();
        resetView();
        session.gDownloadOptions[1] = stop;
        // One failure is armed per round and it meets a.nc, the first file to go out through
        // DownloadBEx.
        lib.fail("DownloadBEx");
        load(1);
        ASSERT_TRUE(core->mFolderMode);
        EXPECT_EQ(core->Comm_Download(), stop ? 1 : 3);
        EXPECT_EQ(lib.callsOf("DownloadBEx").size(), stop ? 1u : 3u);
        const std::string resultFile = session.gTempPath + "001_FolderDownloadResult.ini";
        // The choice to stop is also passed to the library with the folder, as 1 or 0, because the
        // library works through the files inside the folder itself.
        EXPECT_EQ(lib.callsOf("DownloadFolderBEx"),
                  std::vector<std::string>{"DownloadFolderBEx(" + kConn + ",//CNC_MEM/USER/PATH1/," + pc + "DIR/," +
                                           (stop ? "1" : "0") + "," + resultFile + ")"});
        // The result view comes in both rounds: a run that stopped at a failure still shows what
        // was done to the folder.
        ASSERT_EQ(view.results.size(), 1u);
        EXPECT_EQ(view.results[0].kind, 1);
        EXPECT_EQ(view.results[0].file, resultFile);
        EXPECT_EQ(view.results[0].folder, "//CNC_MEM/USER/PATH1/");
        EXPECT_EQ(view.results[0].options, stop ? 1 : 0);
        EXPECT_THAT(lib.callsOf("DownloadBEx")[0], HasSubstr("," + pc + "a.nc,//CNC_MEM/USER/PATH1/,7500,8"));
    }
    // The folder form of the completion message.
    prompt.clear();
    // The option to stop is still on from the last round, but no failure is armed, so the run
    // completes. In folder mode the message is text 674 and gives no count.
    resetView();
    load(1).cmdOK_Click();
    EXPECT_EQ(lastBox().text, text(674));
}

// A folder transfer of a folder-memory CNC that loses the CNC, in either direction: the run
// ends at that item, without its result view and without a box of the dialog's; the one
// box says the line is gone.
TEST_F(OperationTest, AFolderTransferThatLosesTheCncEndsWithoutItsResultView) {
    // The folder stands first in the list and its job loses the line. The single file after it
    // must not be begun, which the empty record of its own library call shows.
    folderMachine();
    session.gFolderTransfer = true;
    qel::test::makeDirs(pc + "DIR");
    files({"a.nc"});
    for (const int16_t op : {1, 2}) {
        SCOPED_TRACE(op == 1 ? "download" : "upload");
        lib.calls.clear();
        prompt.clear();
        resetView();
        if (op == 1) {
            session.gCommDest[0] = "TOP/CNC_MEM/USER/PATH1";
            FakeMainWindow::select(mainWindow.pcList, {"DIR/", "a.nc"});
        } else {
            // The folder path is given without its final slash, the form used for a PC destination
            // throughout these tests.
            session.gCommDest[0] = pc.substr(0, pc.size() - 1);
            session.gNcCurrentKey = "TOP/CNC_MEM/USER";
            FakeMainWindow::select(mainWindow.ncList, {"DIR/", "O0001"});
        }
        lib.scriptJob({FakePoll::failed(FakeError::linkLost())});
        load(op).cmdOK_Click();
        EXPECT_EQ(lib.callsOf(op == 1 ? "DownloadFolderBEx" : "UploadFolderBEx").size(), 1u);
        EXPECT_TRUE(lib.callsOf(op == 1 ? "DownloadBEx" : "UploadBEx").empty());
        EXPECT_TRUE(view.results.empty());
        ASSERT_EQ(prompt.requests().size(), 1u) << ::testing::PrintToString(boxTexts());
        EXPECT_THAT(lastBox().text, HasSubstr("Connection refused (127.0.0.1)"));
    }
}

TEST_F(OperationTest, FtpChecksBeforeTheTransfer) {
    // The client is never connected: the main window's scripted open call decides whether a
    // connection can be had, so no server is needed.
    trees::clsFtpClient client(trees::FtpClientEnv(*ctx, mainWindow.values));
    mainWindow.ftp = &client;
    session.gConnKind = 2;
    session.gProtocol = kProtocolFtp;
    folderMachine();
    files({"O0001.nc"});

    // A data server whose CNC-library link is off: the conditional question.
    ctx->gConfMcn->McnLkComm.Enable = 0;
    // The connection is asked for once, then the question about the missing library link comes. It
    // gets no Yes, and the dialog closes without a transfer.
    load(1).cmdOK_Click();
    EXPECT_EQ(mainWindow.ftpOpenCalls, std::vector<bool>{false});
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(lastBox().text, text(671));
    EXPECT_EQ(view.closed, 1);

    // The connection cannot be had: text 675 titled 488, and the dialog closes.
    prompt.clear();
    resetView();
    mainWindow.ftpOpenResult = 0;
    // Cleared by hand, so that the check at the end speaks of this run and not of the one before.
    session.gCommDone = false;
    load(1).cmdOK_Click();
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(lastBox().text, text(675) + "\r\n");
    EXPECT_EQ(lastBox().title, text(488));
    EXPECT_EQ(lastBox().flags, 48);
    EXPECT_EQ(view.closed, 1);
    EXPECT_FALSE(session.gCommDone);
}

// OK answers these codes with a notice and leaves the dialog open, but it does set gCommDone. The
// Cancel that closes the dialog takes it back to false.
TEST_F(OperationTest, UnsupportedCodesStayOpenUntilCancel) {
    for (const int32_t op : {4, 8, 24, 40}) {
        prompt.clear();
        resetView();
        FakeMainWindow::select(mainWindow.ncList, {"O0001"});
        load(op).cmdOK_Click();
        ASSERT_EQ(prompt.requests().size(), 1u) << op;
        EXPECT_EQ(lastBox().text, "No Support");
        EXPECT_EQ(view.closed, 0);
        EXPECT_TRUE(session.gCommDone);
        core->cmdCAN_Click();
        EXPECT_EQ(view.closed, 1);
        EXPECT_FALSE(session.gCommDone);
    }
}

// The second click comes at the first pump of the run. Two files still mean two jobs and one
// closing; a nested run would have sent them again.
TEST_F(OperationTest, SecondOkDuringARunIsIgnored) {
    files({"O0001.nc", "O0002.nc"});
    load(1);
    pump.atPump(1, [this] { core->cmdOK_Click(); });
    core->cmdOK_Click();
    EXPECT_EQ(lib.callsOf("DownloadAEx").size(), 2u);
    EXPECT_EQ(view.closed, 1);
}

// ---- Memory card ----

class CardTest : public OperationTest {
protected:
    // The area kind selects the card. Both it and the folder machine have to be set before load().
    void SetUp() override {
        OperationTest::SetUp();
        folderMachine();
        session.gMcdAreaKind = foundation::kMcdAreaText;
    }
    // The end of a job that found the name already on the card. The dialog answers it with the
    // overwrite question.
    static FakePoll exists() { return FakePoll{3, 0, 0, {}}; }
};

// A.NC is first sent with a final argument of 0, found on the card, and sent again with 1 after
// the answer. B.NC and C.NC go straight out with 1, so three files make four jobs and one
// question.
TEST_F(CardTest, YesToAllSendsTheRestWithOverwriteWithoutAFirstTry) {
    files({"A.NC", "B.NC", "C.NC"});
    // The entry's fields are the size 2, then minute 9, hour 15, day 14, month 3 and year 2026.
    // The question shows them as "2" and "2026/03/14 15:09".
    comm->state().gMcdFileTable = {foundation::McdFileInfo{2, 9, 15, 14, 3, 2026, "A.NC"}};
    lib.scriptJob({exists()});
    overwrite.answers = {1};
    load(1);
    EXPECT_EQ(core->Comm_Mcd_Download(), 3);
    const std::vector<std::string> jobs = lib.callsOf("DownloadMcdFile");
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_THAT(jobs[0], EndsWith("A.NC,A.NC,600,100,0)"));
    EXPECT_THAT(jobs[1], EndsWith("A.NC,A.NC,600,100,1)"));
    EXPECT_THAT(jobs[2], EndsWith("B.NC,B.NC,600,100,1)"));
    EXPECT_THAT(jobs[3], EndsWith("C.NC,C.NC,600,100,1)"));
    ASSERT_EQ(overwrite.shown.size(), 1u);
    const foundation::OverwriteInputs& in = overwrite.shown[0];
    EXPECT_EQ(in.gMsgOpKind, 1);
    EXPECT_EQ(in.gMsgDestFile, text(703) + "A.NC");
    EXPECT_EQ(in.gMsgDestSize, "2");
    EXPECT_EQ(in.gMsgDestDate, "2026/03/14 15:09");
    // Source and destination sizes carry different units, 1 for the PC file and 2 for the card, so
    // their numbers cannot be compared directly.
    EXPECT_EQ(in.gMsgSrcSizeUnit, 1);
    EXPECT_EQ(in.gMsgDestSizeUnit, 2);
    EXPECT_EQ(in.gMsgSrcFile, pc + "A.NC");
}

// Answer 7 skips A.NC without a second job, and B.NC goes out: count 1, two jobs. With answer 2,
// A.NC has been written when B.NC is found on the card, and the run returns that 1 and not the -1
// of a cancelled run.
TEST_F(CardTest, AnswersOfTheOverwriteQuestion) {
    files({"A.NC", "B.NC"});
    // No: skipped; the next is tried.
    lib.scriptJob({exists()});
    overwrite.answers = {7};
    load(1);
    EXPECT_EQ(core->Comm_Mcd_Download(), 1);
    EXPECT_EQ(lib.callsOf("DownloadMcdFile").size(), 2u);

    // Cancel: the run ends with the count reached, not as cancelled.
    lib.calls.clear();
    lib.scriptJob({FakePoll::ended()});
    lib.scriptJob({exists()});
    overwrite.answers = {2};
    EXPECT_EQ(core->Comm_Mcd_Download(), 1);
    EXPECT_EQ(lib.callsOf("DownloadMcdFile").size(), 2u);
}

// The card reports B.NC as present while the table lists A.NC alone. Size and date must then both
// be text 421, and not the values of A.NC. Answer 6 replaces this one file.
TEST_F(CardTest, ANameMissingFromTheCardTableShowsNoOtherFilesData) {
    files({"B.NC"});
    comm->state().gMcdFileTable = {foundation::McdFileInfo{7, 1, 2, 3, 4, 2020, "A.NC"}};
    lib.scriptJob({exists()});
    overwrite.answers = {6};
    load(1);
    EXPECT_EQ(core->Comm_Mcd_Download(), 1);
    ASSERT_EQ(overwrite.shown.size(), 1u);
    EXPECT_EQ(overwrite.shown[0].gMsgDestSize, text(421));
    EXPECT_EQ(overwrite.shown[0].gMsgDestDate, text(421));
}

// With nothing selected the run returns 0 before it asks the CNC for anything, its parameters
// included.
TEST_F(CardTest, AnEmptyListSendsNothing) {
    load(1);
    EXPECT_EQ(core->Comm_Mcd_Download(), 0);
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_TRUE(view.selectedLines.empty());
}

// ---- Upload ----

class UploadTest : public OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        // pc ends in a slash and the destination is given without it; the dialog puts it back when
        // it builds the path of a file.
        session.gCommDest[0] = pc.substr(0, pc.size() - 1);
    }
};

// The second destination entry is the extension, so O0100 becomes O0100.NC on the PC. On the CNC's
// side the name is turned into the number 100, passed as both the first and the last program.
TEST_F(UploadTest, ProgramGetsTheExtensionAndItsNumber) {
    session.gCommDest[1] = "NC";
    FakeMainWindow::select(mainWindow.ncList, {"O0100"});
    load(2).cmdOK_Click();
    EXPECT_EQ(lib.callsOf("UploadAEx"),
              std::vector<std::string>{"UploadAEx(" + kConn + ",0," + pc + "O0100.NC,100,100,0,600,100)"});
    EXPECT_EQ(lastBox().text, "The 1 programs have been uploaded.");
}

TEST_F(UploadTest, AnExistingPcFileAnsweredNoIsSkipped) {
    FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002"});
    pcFile("O0001");
    overwrite.answers = {7};
    load(2);
    EXPECT_EQ(core->Comm_Upload(), 1);
    ASSERT_EQ(overwrite.shown.size(), 1u);
    const foundation::OverwriteInputs& in = overwrite.shown[0];
    EXPECT_EQ(in.gMsgOpKind, 0);
    EXPECT_EQ(in.gMsgMode, 0);
    EXPECT_EQ(in.gMsgDestFile, pc + "O0001");
    // The file made by pcFile() holds "%", "O1", "M30" and "%", each with a line feed: 2 + 3 + 4 +
    // 2 = 11 bytes.
    EXPECT_EQ(in.gMsgDestSize, "11");
    EXPECT_EQ(in.gMsgDestSizeUnit, 1);
    EXPECT_EQ(in.gMsgSrcFile, "O0001");
    EXPECT_EQ(in.gMsgSrcSizeUnit, -1);
    // The skipped program costs no call to the library, and the PC file keeps its contents.
    EXPECT_EQ(lib.callsOf("UploadAEx"),
              std::vector<std::string>{"UploadAEx(" + kConn + ",0," + pc + "O0002,2,2,0,600,100)"});
    EXPECT_EQ(qel::test::readFile(pc + "O0001"), "%\nO1\nM30\n%\n");
}

// All three names exist on the PC. O0001 brings the question, and the answer for all covers the
// rest; the name with a leading dot is then skipped and not replaced, so 2 of 3 are sent.
TEST_F(UploadTest, YesToAllSkipsHiddenFilesWithoutAsking) {
    folderMachine();
    session.gNcCurrentKey = "TOP/CNC_MEM/USER";
    FakeMainWindow::select(mainWindow.ncList, {"O0001", ".O0002", "O0003"});
    pcFile("O0001");
    pcFile(".O0002");
    pcFile("O0003");
    overwrite.answers = {1};
    load(2);
    EXPECT_EQ(core->Comm_Upload(), 2);
    EXPECT_EQ(overwrite.shown.size(), 1u);
    const std::vector<std::string> jobs = lib.callsOf("UploadBEx");
    ASSERT_EQ(jobs.size(), 2u);
    // The 1 after the CNC path tells the library to replace the PC file. The folder test below,
    // which keeps existing files, expects a 0 there.
    EXPECT_EQ(jobs[0], "UploadBEx(" + kConn + ",0," + pc + "O0001,//CNC_MEM/USER/O0001,1,600,100)");
    EXPECT_THAT(jobs[1], HasSubstr("O0003,1,600,100"));
}

TEST_F(UploadTest, FolderUploadThatKeepsExistingFiles) {
    folderMachine();
    session.gFolderTransfer = true;
    session.gNcCurrentKey = "TOP/CNC_MEM/USER";
    session.gUploadOptions = {true, false, true, true, true, true};
    FakeMainWindow::select(mainWindow.ncList, {"DIR/", "O0001", "O0002"});
    pcFile("O0001");
    // The scripts follow the list: the folder's job ends well, O0001 is refused because the PC
    // file exists, and O0002 has no script and succeeds. That makes 2.
    lib.scriptJob({FakePoll::ended()});
    lib.scriptJob({FakePoll::failed(FakeError::pcFileExists())});
    load(2);
    EXPECT_EQ(core->Comm_Upload(), 2);
    EXPECT_TRUE(overwrite.shown.empty()) << "no question in folder mode";
    const std::string resultFile = session.gTempPath + "001_FolderUploadResult.ini";
    EXPECT_EQ(lib.callsOf("UploadFolderBEx"), std::vector<std::string>{"UploadFolderBEx(" + kConn +
                                                                       ",//CNC_MEM/USER/DIR/," + pc + ",2," +
                                                                       resultFile + ")"});
    // The library is told not to replace, so it is the library that finds the existing file. The
    // dialog neither asks beforehand nor reports it.
    EXPECT_THAT(lib.callsOf("UploadBEx")[0], EndsWith(",0,600,100)"));
    ASSERT_EQ(view.results.size(), 1u);
    EXPECT_EQ(view.results[0].kind, 0);
    EXPECT_EQ(view.results[0].folder, "//CNC_MEM/USER/DIR/");
    EXPECT_EQ(view.results[0].options, 2);
    // The kept file: neither the wrapper's box nor text 664.
    EXPECT_TRUE(prompt.requests().empty());
}

// No PC file is made here, so the dialog sees nothing to ask about; it is the library that reports
// the file as existing. Outside folder mode that brings a box, and the run goes on to O0002.
TEST_F(UploadTest, ExistingFileOutsideFolderModeIsReported) {
    FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002"});
    lib.scriptJob({FakePoll::failed(FakeError::pcFileExists())});
    load(2);
    EXPECT_EQ(core->Comm_Upload(), 1);
    EXPECT_EQ(boxesWith(text(664)), 1);
}

TEST_F(UploadTest, CancelledUpload) {
    FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002"});
    lib.scriptJob({FakePoll::running()});
    load(2);
    // The first pump is the item's own and the second belongs to the wait for its job, so the
    // Cancel meets a running upload. O0002 is not begun.
    pump.atPump(2, [this] { core->cmdCAN_Click(); });
    core->cmdOK_Click();
    EXPECT_EQ(lib.callsOf("SetCancel").size(), 1u);
    EXPECT_EQ(lastBox().text, text(396));
    EXPECT_EQ(lib.callsOf("UploadAEx").size(), 1u);
}

TEST_F(UploadTest, NamesThatAreNoProgramNumberOrNoPlainNameTransferNothing) {
    // A lenient conversion took "O12AB" for program 12.
    FakeMainWindow::select(mainWindow.ncList, {"O12AB", "O0001"});
    load(2);
    // On a program-memory machine a name that is no program number ends the whole run, so O0001
    // behind it is not sent either.
    EXPECT_EQ(core->Comm_Upload(), 0);
    EXPECT_TRUE(lib.callsOf("UploadAEx").empty());
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(lastBox().text, "Failed to Comm_Upload = 13, Type mismatch");

    // A listed name that would leave the PC folder fails its item; the run goes on.
    prompt.clear();
    resetView();
    folderMachine();
    session.gNcCurrentKey = "TOP/CNC_MEM/USER";
    FakeMainWindow::select(mainWindow.ncList, {"../x", "O0001"});
    load(2);
    // Here the refused name costs its own item alone: one box for "../x", then one job for O0001.
    EXPECT_EQ(core->Comm_Upload(), 1);
    EXPECT_EQ(boxesWith(text(722)), 1);
    EXPECT_EQ(prompt.requests()[0].title, text(362));
    EXPECT_EQ(prompt.requests()[0].flags, foundation::kPromptCritical);
    EXPECT_EQ(lib.callsOf("UploadBEx").size(), 1u);
}

// ---- Delete ----

TEST_F(OperationTest, DeleteGoesOnAfterAFailureWhenAsked) {
    FakeMainWindow::select(mainWindow.ncList, {"O0001", "O0002", "O0003"});
    // The call is recorded before the hook runs, so a count of 2 means that the second delete is
    // under way. The failure armed here still meets that same call.
    lib.onCall = [this](const std::string& name) {
        if (name == "DeleteA" && lib.callsOf("DeleteA").size() == 2) lib.fail("DeleteA");
    };
    prompt.answer(foundation::kResultOk);   // the wrapper's report
    prompt.answer(foundation::kResultYes);  // 8212: go on
    load(3).cmdOK_Click();
    EXPECT_EQ(lib.callsOf("DeleteA"), (std::vector<std::string>{"DeleteA(" + kConn + ",1)", "DeleteA(" + kConn + ",2)",
                                                                "DeleteA(" + kConn + ",3)"}));
    EXPECT_EQ(boxesWith(text(713)), 1);
    EXPECT_EQ(lastBox().text, "The 2 programs have been deleted.");
    EXPECT_TRUE(session.gCommDone);
}

TEST_F(OperationTest, DeleteOfASingleFailingItem) {
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});
    lib.fail("DeleteA");
    // The single item fails, so there is no next one to ask about: the last box is a plain notice
    // and not the question whether to go on.
    load(3).cmdOK_Click();
    // 8239 with OK, then the dialog closes without a completion message.
    EXPECT_EQ(prompt.requests().back().title, text(483));
    EXPECT_THAT(prompt.requests().back().text, HasSubstr(text(713)));
    EXPECT_EQ(prompt.requests().back().flags, 48);
    EXPECT_EQ(view.closed, 1);
    EXPECT_FALSE(boxShown("have been deleted"));
}

TEST_F(OperationTest, DeleteNeverTakesAMalformedNameForAProgram) {
    // Reading just the leading digits of O12AB would delete program 12. The item has to fail
    // without a call to the library, and after the Yes the run goes on to program 2.
    FakeMainWindow::select(mainWindow.ncList, {"O12AB", "O0002"});
    prompt.answer(foundation::kResultYes);
    load(3);
    EXPECT_EQ(core->Comm_Delete2(), 1);
    EXPECT_EQ(lib.callsOf("DeleteA"), std::vector<std::string>{"DeleteA(" + kConn + ",2)"});
    EXPECT_THAT(prompt.requests()[0].text, HasSubstr("O12AB"));
}

TEST_F(OperationTest, DeleteOfAFolderOnFolderMemory) {
    folderMachine();
    session.gNcCurrentKey = "TOP/CNC_MEM/USER";
    FakeMainWindow::select(mainWindow.ncList, {"A/", "B/", "O0001"});
    // Folder B has a node in the tree, and its removal must follow the delete on the CNC. A is
    // kept, and O0001 is a program, which the run deletes without a question of its own.
    mainWindow.treeNodes = {"1/CNC_MEM/USER/B/"};
    prompt.answer(foundation::kResultNo);   // keep A
    prompt.answer(foundation::kResultYes);  // delete B
    load(3).cmdOK_Click();
    EXPECT_EQ(lib.callsOf("DeleteB"), (std::vector<std::string>{"DeleteB(" + kConn + ",//CNC_MEM/USER/B/,1)",
                                                                "DeleteB(" + kConn + ",//CNC_MEM/USER/O0001,1)"}));
    EXPECT_EQ(mainWindow.removedNodes, std::vector<std::string>{"1/CNC_MEM/USER/B/"});
    EXPECT_EQ(prompt.requests()[0].text, text(399));
    EXPECT_EQ(lastBox().text, text(677));

    // Cancel at the question ends the run.
    prompt.clear();
    lib.calls.clear();
    resetView();
    // Cancel at the question for the first folder leaves everything on the CNC: no call is made,
    // and the run returns the count of 0.
    prompt.answer(foundation::kResultCancel);
    load(3);
    EXPECT_EQ(core->Comm_Delete2(), 0);
    EXPECT_TRUE(lib.calls.empty());
}

// ---- Rename and create folder ----

class RenameTest : public OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        folderMachine();
        session.gNcCurrentKey = "TOP/CNC_MEM/USER";
    }
    // Loads the dialog for one item and types the new name, but does not press OK; the caller does
    // that on the core handed back.
    FrmCommCore& rename(const std::string& item, const std::string& newName) {
        FakeMainWindow::select(mainWindow.ncList, {item});
        load(9);
        view.setText(C::txtDestination, newName);
        return *core;
    }
};

// The old name keeps its final slash, which marks it as a folder, while the new one is passed as a
// bare name. The renamed folder's node goes from the tree and the other stays.
TEST_F(RenameTest, FolderOverTheLibraryLink) {
    mainWindow.treeNodes = {"1/CNC_MEM/USER/OLD/", "1/CNC_MEM/USER/OTHER/"};
    rename("OLD/", "NEW").cmdOK_Click();
    EXPECT_EQ(lib.callsOf("RenameFileB"),
              std::vector<std::string>{"RenameFileB(" + kConn + ",//CNC_MEM/USER/OLD/,NEW)"});
    EXPECT_EQ(mainWindow.removedNodes, std::vector<std::string>{"1/CNC_MEM/USER/OLD/"});
    EXPECT_TRUE(session.gCommDone);
    EXPECT_EQ(view.closed, 1);
}

TEST_F(RenameTest, OntoAnExistingNameOkStaysCancelCloses) {
    // The dialog learns from the folder's listing that a name is taken, so both programs have to
    // be in it for the notice to come.
    lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::fileEntry("O0001", 10),
                                      FakeTransferLibrary::fileEntry("O0002", 20)};
    overwrite.answers = {7};
    rename("O0001", "O0002").cmdOK_Click();
    ASSERT_EQ(overwrite.shown.size(), 1u);
    EXPECT_EQ(overwrite.shown[0].gMsgMode, 1);
    EXPECT_EQ(overwrite.shown[0].gMsgOpKind, 2);
    EXPECT_EQ(overwrite.shown[0].gMsgDestFile, "//CNC_MEM/USER/O0002");
    EXPECT_EQ(view.closed, 0);
    // OK is disabled until the text changes, so that the same name is not simply sent again.
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    EXPECT_FALSE(session.gCommDone);
    EXPECT_TRUE(lib.callsOf("RenameFileB").empty());

    overwrite.answers = {2};
    // The name is changed and then put back, so the dialog goes through a change of text before
    // the same name is tried again. Answer 2 at the notice then closes the dialog without a
    // rename.
    view.setText(C::txtDestination, "O0002 ");
    view.setText(C::txtDestination, "O0002");
    core->cmdOK_Click();
    EXPECT_EQ(view.closed, 1);
    EXPECT_FALSE(session.gCommDone);
}

TEST_F(RenameTest, FailureAsksWhetherToTryAnotherName) {
    // O0009 is not in the listing, so no overwrite notice comes and the rename reaches the
    // library, where it fails. The first answer is for the wrapper's report, the second for the
    // question whether to try another name.
    lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::fileEntry("O0001", 10)};
    lib.fail("RenameFileB");
    prompt.answer(foundation::kResultOk);
    prompt.answer(foundation::kResultYes);
    rename("O0001", "O0009").cmdOK_Click();
    EXPECT_EQ(lastBox().title, text(484));
    EXPECT_THAT(lastBox().text, HasSubstr("//CNC_MEM/USER/O0001"));
    EXPECT_THAT(lastBox().text, HasSubstr("//CNC_MEM/USER/O0009"));
    EXPECT_EQ(view.closed, 0);
}

// A rename is one call: a Cancel taken while it waits is the flag alone. The rename refused,
// the user tries another name: that OK renames.
TEST_F(RenameTest, ACancelTakenDuringARefusedRenameLeavesTheNextOkToRename) {
    lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::fileEntry("O0001", 10)};
    lib.fail("RenameFileB");
    lib.onCall = [this](const std::string& name) {
        if (name == "RenameFileB") core->cmdCAN_Click();
    };
    prompt.answer(foundation::kResultOk);
    prompt.answer(foundation::kResultYes);
    rename("O0001", "O0009").cmdOK_Click();
    lib.onCall = nullptr;
    // The Cancel arrived in the middle of the call and must not close the dialog. If it were still
    // remembered at the next OK, the second rename would not be sent.
    ASSERT_EQ(view.closed, 0);
    ASSERT_EQ(lib.callsOf("RenameFileB").size(), 1u);

    view.setText(C::txtDestination, "O0008");
    core->cmdOK_Click();
    EXPECT_EQ(lib.callsOf("RenameFileB").size(), 2u);
    EXPECT_TRUE(session.gCommDone);
    EXPECT_EQ(view.closed, 1);
}

TEST_F(RenameTest, NamesThatCannotBeUsed) {
    // Empty: 8235, the dialog stays with OK disabled.
    rename("O0001", "").cmdOK_Click();
    EXPECT_EQ(lastBox().text, text(506));
    EXPECT_EQ(view.closed, 0);
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    // The same name: 8238.
    prompt.clear();
    resetView();
    rename("O0001", "O0001").cmdOK_Click();
    EXPECT_EQ(lastBox().text, text(511));
    EXPECT_EQ(view.closed, 0);
    // Program memory: no support.
    prompt.clear();
    resetView();
    // A program-memory machine has no support for a rename. Unlike the two refusals above, another
    // name would not help, so the dialog closes.
    programMachine();
    rename("O0001", "O0002").cmdOK_Click();
    EXPECT_EQ(lastBox().text, "Comm_Rename2: /O0001\rNo Support");
    EXPECT_EQ(lastBox().title, text(366));
    EXPECT_EQ(view.closed, 1);
}

// Names that would leave the folder shown, or that hold control characters.
const char* const kNotPlainNames[] = {"../escaped.nc", "SUB/inner", "..", ".", "a\\b", "new\nline", "tab\there"};

TEST_F(RenameTest, TypedNamesThatAreNoPlainNameChangeNothing) {
    for (const int32_t op : {9, 10}) {
        for (const char* name : kNotPlainNames) {
            SCOPED_TRACE(std::to_string(op) + " " + name);
            prompt.clear();
            lib.calls.clear();
            resetView();
            // rename() loads the dialog itself. Creating a folder needs no selected item, so it is
            // loaded directly.
            if (op == 9) {
                rename("O0001", name);
            } else {
                load(10);
                view.setText(C::txtDestination, name);
            }
            core->cmdOK_Click();
            ASSERT_EQ(prompt.requests().size(), 1u);
            EXPECT_EQ(lastBox().text, text(750));
            EXPECT_EQ(lastBox().flags, foundation::kPromptWarning);
            // The name is checked before anything is asked of the CNC: there is not even a listing
            // to see whether it is taken.
            EXPECT_TRUE(lib.calls.empty());
            EXPECT_TRUE(overwrite.shown.empty());
            EXPECT_EQ(view.closed, 0);
            EXPECT_FALSE(session.gCommDone);
            // A refused name never shows "starts renaming" or "starts creating", not even
            // behind its box.
            for (const std::string& shown : view.statusTexts) EXPECT_EQ(shown, "");
        }
    }
}

// Nothing is typed at first: OK reports the empty name and is disabled, and typing a name enables
// it again. The path sent ends in a slash, which makes it a folder.
TEST_F(RenameTest, CreateFolder) {
    load(10);
    core->cmdOK_Click();
    EXPECT_EQ(lastBox().text, text(506));
    EXPECT_EQ(view.closed, 0);
    EXPECT_FALSE(view.isEnabled(C::cmdOK));

    view.setText(C::txtDestination, "NEWDIR");
    EXPECT_TRUE(view.isEnabled(C::cmdOK));
    core->cmdOK_Click();
    EXPECT_EQ(lib.callsOf("CreateFileB"), std::vector<std::string>{"CreateFileB(" + kConn + ",//CNC_MEM/USER/NEWDIR/)"});
    EXPECT_EQ(view.closed, 1);
    EXPECT_TRUE(session.gCommDone);

    // Program memory: no support, and the dialog closes.
    prompt.clear();
    resetView();
    programMachine();
    // With no source folder set, the message shows the new name directly under "/".
    session.gCommSourceFolder.clear();
    load(10);
    view.setText(C::txtDestination, "NEWDIR");
    core->cmdOK_Click();
    EXPECT_EQ(lastBox().text, "Comm_MakeDir2: /NEWDIR\rNo Support");
    EXPECT_EQ(view.closed, 1);
    EXPECT_FALSE(session.gCommDone);
}

}  // namespace
}  // namespace qel::comm::test

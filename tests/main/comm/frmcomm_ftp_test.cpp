// The transfer dialog's FTP road against the loopback FTP server: downloads with the
// server's 426, uploads with and without progress, names from the server that cannot be PC
// names, folder transfers with the client's result file, delete, rename and create folder.
#include "dialogfixture.h"

#include "foundation/struty.h"
#include "testsupport/ftpserver.h"
#include "trees/clsftpclient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace qel::comm::test {
namespace {

using C = CommControl;
using ::testing::HasSubstr;

// The dialog reaches the server through mainWindow.ftp, a plain pointer to the client owned here.
// Tests put files under serverRoot and the PC folder, run an operation, then check the files on
// disk and the boxes shown. Starting the server is left to the test, since its options have to be
// known before it starts.
class FtpDialogTest : public DialogTest {
protected:
    // The base class goes first, because work() and session are used right after it. With the root
    // folder "/", the key TOP/PRG stands for /PRG on the server, which is serverRoot/PRG on disk.
    void SetUp() override {
        DialogTest::SetUp();
        serverRoot = work() + "/server";
        qel::test::makeDirs(serverRoot + "/PRG");
        session.gConnKind = 2;
        session.gProtocol = kProtocolFtp;
        session.gFtpRootDir = "/";
        session.gNcCurrentKey = "TOP/PRG";
        session.gCommDest[0] = "TOP/PRG";
        session.gCncFamily = "KR41e";
    }
    // The order matters: the main window lets go of the pointer before the client behind it is
    // destroyed, the client goes before the server it is connected to, and the base class comes
    // last because the client was built from ctx, the pump and the main window's values.
    void TearDown() override {
        mainWindow.ftp = nullptr;
        client.reset();
        server.reset();
        DialogTest::TearDown();
    }

    // The options come by value, and a test fills in just the faults or limits it needs; root,
    // user and password are overwritten here. mainWindow.ftp is set last, after the login has
    // succeeded.
    void startServer(qel::test::FtpServerOptions options = {}) {
        options.root = serverRoot;
        options.user = "qel";
        options.password = "Pw-3x9";
        server = std::make_unique<qel::test::FtpServer>(std::move(options));
        trees::FtpClientEnv env(*ctx, mainWindow.values);
        // Client and dialog share the progress record and the pump, so a test can act in the
        // middle of a transfer by hooking one of the client's pumps.
        env.progress = &comm->state().progress;
        env.pump = &pump;
        // The client's clock is nowMs, which stands still unless a test moves it. A test that
        // measures real time has to use steady_clock instead.
        env.clockMs = [this] { return nowMs; };
        env.timeouts = {std::chrono::milliseconds(10000), std::chrono::milliseconds(10000),
                        std::chrono::milliseconds(10000)};
        client = std::make_unique<trees::clsFtpClient>(std::move(env));
        // The server knows its port once it runs, so the port is asked of it and set before
        // Connect.
        client->Port(server->port());
        ASSERT_TRUE(client->Connect("127.0.0.1", "qel", "Pw-3x9", 1)) << client->CommResponse();
        mainWindow.ftp = client.get();
    }

    std::string serverRoot;
    int64_t nowMs = 1000;
    std::unique_ptr<qel::test::FtpServer> server;
    std::unique_ptr<trees::clsFtpClient> client;
};

// The server breaks off the data of B.NC with a 426. The run still goes on to C.NC, so two boxes
// come in this order: the failure of B.NC, then the count, 3 - 1 = 2.
TEST_F(FtpDialogTest, ADownloadTheServerBrokeOffIsNotCounted) {
    qel::test::FtpServerOptions options;
    options.fail426Data = "B";
    startServer(options);
    session.gPcFolder = pc;
    // n[0] is one character put before 2999 x's, which gives 3000 bytes and a different first
    // letter for each file.
    for (const char* n : {"A.NC", "B.NC", "C.NC"}) pcFile(n, n[0] + std::string(2999, 'x'));
    FakeMainWindow::select(mainWindow.pcList, {"A.NC", "B.NC", "C.NC"});
    load(1).cmdOK_Click();
    EXPECT_EQ(qel::test::readFile(serverRoot + "/PRG/A.NC").size(), 3000u);
    const std::vector<std::string> boxes = boxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    // With the server's reply, and what the server holds under the name now.
    std::string holds = text(771);
    foundation::StrUty_ReplaceSharp(holds, "/PRG/B.NC");
    EXPECT_EQ(prompt.requests()[0].text,
              text(526) + "\r\n426 Connection closed; transfer aborted.\r\n" + holds + "\r\n");
    EXPECT_EQ(prompt.requests()[0].title, text(362));
    EXPECT_EQ(prompt.requests()[0].flags, 48);
    EXPECT_EQ(lastBox().text, "The 2 programs have been downloaded.");
}

// TOP/MISSING has no folder on the server, so the put is refused. Comm_Download is called directly
// instead of OK, which lets the test check the count it returns; no completion message follows the
// one box.
TEST_F(FtpDialogTest, AFailedPutIsReported) {
    startServer();
    session.gPcFolder = pc;
    session.gCommDest[0] = "TOP/MISSING";
    pcFile("A.NC");
    FakeMainWindow::select(mainWindow.pcList, {"A.NC"});
    load(1);
    EXPECT_EQ(core->Comm_Download(), 0);
    ASSERT_EQ(prompt.requests().size(), 1u);
    std::string holds = text(771);
    foundation::StrUty_ReplaceSharp(holds, "/MISSING/A.NC");
    const std::string reply = client->CommResponse();
    // rfind at position 0 tests for a prefix. Just the code is fixed here, as the rest is the
    // server's wording; the box is then compared with the whole reply, which the client still
    // holds after the run.
    EXPECT_EQ(reply.rfind("550 ", 0), 0u) << reply;
    EXPECT_EQ(lastBox().text, text(525) + "\r\n" + reply + "\r\n" + holds + "\r\n");
    EXPECT_EQ(lastBox().flags, foundation::kPromptCritical);
}

// A file whose put completed while the server was found lost counts; the loss ends the run:
// the next file never goes out, and the dialog shows no box (the command's end does).
TEST_F(FtpDialogTest, AFilePutAsTheServerWasFoundLostCounts) {
    startServer();
    session.gPcFolder = pc;
    pcFile("A.NC");
    pcFile("B.NC");
    FakeMainWindow::select(mainWindow.pcList, {"A.NC", "B.NC"});
    load(1);
    // The item's pump, then the first of the client's while it sends.
    pump.atPump(pump.pumps + 2, [this] { mainWindow.serverLost = true; });
    // The flag comes up while A.NC is being sent. That put still completes and gives the count of
    // 1, and B.NC is not begun.
    EXPECT_EQ(core->Comm_Download(), 1);
    EXPECT_TRUE(mainWindow.serverLost);
    EXPECT_EQ(qel::test::readFile(serverRoot + "/PRG/A.NC"), qel::test::readFile(pc + "A.NC"));
    EXPECT_FALSE(qel::test::fileExists(serverRoot + "/PRG/B.NC"));
    EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
}

// A download over a program that the server neither replaces nor gives back: the box names
// where that program lies now, with the server's reply, line by line as it came.
TEST_F(FtpDialogTest, AFailedPutNamesWhereTheProgramThatWasThereLies) {
    // A server that renames, but nothing onto the program's name.
    const std::string faults = work() + "/faults.txt";
    // The doubled backslash writes the two characters \n into the file, so the rule stays on one
    // line. The server makes them the line break of a reply in two lines, as the last check shows.
    qel::test::writeFile(faults, "answer RNTO A.NC 0 553-exists\\n553 Nothing is renamed onto it.\n");
    qel::test::writeFile(serverRoot + "/PRG/A.NC", "the older program");
    qel::test::FtpServerOptions options;
    options.extraArgs = {"--fault-file", faults};
    startServer(options);
    session.gPcFolder = pc;
    pcFile("A.NC");
    FakeMainWindow::select(mainWindow.pcList, {"A.NC"});
    load(1);
    EXPECT_EQ(core->Comm_Download(), 0);
    ASSERT_EQ(prompt.requests().size(), 1u);
    // The new program is not deleted either: it lies under its temporary name.
    std::string aside, temp;
    // Two files should be left: the older program, moved aside under a name ending in .old, and
    // the new one under its temporary name. The client makes up both names, so they are picked up
    // from the folder and tested for their prefix.
    for (const auto& e : std::filesystem::directory_iterator(serverRoot + "/PRG")) {
        const std::string name = e.path().filename();
        (name.ends_with(".old") ? aside : temp) = name;
    }
    ASSERT_EQ(aside.rfind(".qelftp-", 0), 0u) << aside;
    ASSERT_EQ(temp.rfind(".qelftp-", 0), 0u) << temp;
    EXPECT_EQ(qel::test::readFile(serverRoot + "/PRG/" + temp), qel::test::readFile(pc + "A.NC"));
    EXPECT_THAT(lastBox().text, ::testing::StartsWith(text(525) + "\r\n"));
    EXPECT_THAT(lastBox().text, HasSubstr("/PRG/" + aside));
    EXPECT_THAT(lastBox().text, HasSubstr("/PRG/" + temp));
    EXPECT_THAT(lastBox().text, HasSubstr("(553-exists\r\n553 Nothing is renamed onto it.)"));
}

// A download the server refuses, on a server that renames nothing: one box with the server's own
// reply, line by line as it came, and what the name holds now (the older program, or nothing for a
// new name).
TEST_F(FtpDialogTest, ARefusedDownloadSaysTheServersReplyAndWhatTheNameHolds) {
    const std::string faults = work() + "/faults.txt";
    qel::test::FtpServerOptions options;
    options.perm = "elradmwMT";  // no renames
    options.extraArgs = {"--fault-file", faults};
    // The server starts before the fault file is written, and the loop below rewrites that file
    // for each case. One server can serve the whole table because it reads the file while it runs.
    startServer(options);
    session.gPcFolder = pc;
    pcFile("A.NC", "%\nO0001(NEW)\nM30\n%\n");
    // fault is the line for the server's fault file and reply is what the box must quote, with the
    // rule's \n turned into CR LF. holds is the number of the text on what the name holds: 791
    // while the older program is there, 790 when there is nothing.
    const struct {
        const char* what;
        bool older;
        std::string fault;
        std::string reply;
        int32_t holds;
    } cases[] = {
        {"a quota", true, "answer STOR A.NC 0 552 Quota exceeded.", "552 Quota exceeded.", 791},
        {"a full disk", true, "cut-store A.NC 1 451 Failure writing to local file",
         "451 Failure writing to local file", 791},
        {"a refused name, new", false, "answer STOR A.NC 0 553 Permission denied.",
         "553 Permission denied.", 790},
        // A reply of several lines keeps its lines.
        {"a quota, told in two lines", true, "answer STOR A.NC 0 552-Quota exceeded.\\n552 Ask for more room.",
         "552-Quota exceeded.\r\n552 Ask for more room.", 791},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one server folder, so the program of the case before is removed first;
        // the third case needs a name that holds nothing. remove() accepts a missing file.
        std::filesystem::remove(serverRoot + "/PRG/A.NC");
        if (c.older) qel::test::writeFile(serverRoot + "/PRG/A.NC", "the older program\n");
        qel::test::writeFile(faults, c.fault + "\n");
        prompt.clear();
        resetView();
        FakeMainWindow::select(mainWindow.pcList, {"A.NC"});
        load(1);
        EXPECT_EQ(core->Comm_Download(), 0);
        ASSERT_EQ(prompt.requests().size(), 1u) << ::testing::PrintToString(boxTexts());
        std::string holds = text(c.holds);
        foundation::StrUty_ReplaceSharp(holds, "/PRG/A.NC");
        EXPECT_EQ(lastBox().text, text(525) + "\r\n" + c.reply + "\r\n" + holds + "\r\n");
        EXPECT_EQ(std::filesystem::exists(serverRoot + "/PRG/A.NC"), c.older);
        if (c.older) {
            EXPECT_EQ(qel::test::readFile(serverRoot + "/PRG/A.NC"), "the older program\n");
        }
    }
}

// A percentage needs the file's size as its total. The first run finds none for O0001 and shows no
// percentage; the second finds 5000 bytes in gFtpFileList and does.
TEST_F(FtpDialogTest, UploadShowsProgressOnlyForAListedFile) {
    startServer();
    qel::test::writeFile(serverRoot + "/PRG/O0001", std::string(5000, 'y'));
    session.gCommDest[0] = pc;
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});
    const auto percentShown = [this] {
        for (const std::string& t : view.statusTexts)
            if (t.find('%') != std::string::npos) return true;
        return false;
    };
    load(2).cmdOK_Click();
    EXPECT_EQ(qel::test::readFile(pc + "O0001").size(), 5000u);
    EXPECT_FALSE(percentShown());
    EXPECT_EQ(lastBox().text, "The 1 programs have been uploaded.");

    ::unlink((pc + "O0001").c_str());
    resetView();
    mainWindow.values.gFtpFileList = {{5000, "O0001"}, {}};
    load(2).cmdOK_Click();
    EXPECT_TRUE(percentShown());
    EXPECT_EQ(mainWindow.values.gFtpFileBytes, 0) << "the client resets the total";
}

// Cancel while one file trickles ends it within the file, both ways: no failure box, the
// run counts as cancelled and nothing is left beside the PC file.
TEST_F(FtpDialogTest, CancelInsideOneFileIsNoFailure) {
    qel::test::FtpServerOptions options;
    options.throttle = 2048;
    startServer(options);
    qel::test::writeFile(serverRoot + "/PRG/O0001", std::string(1 << 20, 'y'));
    qel::test::makeDirs(pc + "dest");
    // select sets up the session for its direction. gCommDest[0] is a PC folder for the upload and
    // a server folder for the download, so the second case has to set it back.
    struct Case {
        int32_t op;
        std::function<void()> select;
    } cases[] = {
        {2,
         [&] {
             session.gCommDest[0] = pc + "dest";
             FakeMainWindow::select(mainWindow.ncList, {"O0001"});
         }},
        {1,
         [&] {
             session.gPcFolder = pc;
             session.gCommDest[0] = "TOP/PRG";
             pcFile("UP.NC", std::string(1 << 20, 'x'));
             FakeMainWindow::select(mainWindow.pcList, {"UP.NC"});
         }},
    };
    for (const Case& c : cases) {
        prompt.clear();
        resetView();
        c.select();
        load(c.op);
        // Into the transfer (the client pumps as it starts each step), the user clicks Cancel.
        pump.atPump(pump.pumps + 4, [&] { core->cmdCAN_Click(); });
        const auto start = std::chrono::steady_clock::now();
        // -1 is the result of a cancelled run, distinct from 0, which would mean that nothing was
        // transferred.
        EXPECT_EQ(c.op == 2 ? core->Comm_Upload() : core->Comm_Download(), -1) << c.op;
        // The bound equals the client's timeouts of 10 seconds, taken in real time. A Cancel that
        // took effect only after a timeout would miss it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.op;
        EXPECT_FALSE(boxShown(text(527))) << c.op;
        EXPECT_FALSE(boxShown(text(525))) << c.op;
    }
    // Neither the program nor a temporary file beside it.
    EXPECT_TRUE(std::filesystem::is_empty(pc + "dest"));
}

// Joined to the dest folder, "../x" would land at pc + "x". The server does hold a file x above
// PRG, so the missing PC file shows a refusal and not just a failed read. The refused name costs
// its own item only: O0001 still arrives, and the count is 1.
TEST_F(FtpDialogTest, ServerNamesThatCannotBePcNamesWriteNothing) {
    startServer();
    qel::test::writeFile(serverRoot + "/x", "outside");
    qel::test::writeFile(serverRoot + "/PRG/O0001", "inside");
    qel::test::makeDirs(pc + "dest");
    session.gCommDest[0] = pc + "dest";
    FakeMainWindow::select(mainWindow.ncList, {"../x", "O0001"});
    load(2);
    EXPECT_EQ(core->Comm_Upload(), 1);
    EXPECT_FALSE(qel::test::fileExists(pc + "x"));
    EXPECT_EQ(qel::test::readFile(pc + "dest/O0001"), "inside");
    ASSERT_FALSE(prompt.requests().empty());
    EXPECT_EQ(prompt.requests()[0].text, text(722) + "\r\n../x");
}

// A listed name that ends in "/" is a folder. The first half uploads DIR to the PC and the second
// half sends that same PC copy back, so the halves cannot be swapped or run alone.
TEST_F(FtpDialogTest, FolderTransfersShowTheClientsResultFile) {
    startServer();
    qel::test::makeDirs(serverRoot + "/PRG/DIR");
    qel::test::writeFile(serverRoot + "/PRG/DIR/O0001", "one");
    session.gFolderTransfer = true;
    session.gCommDest[0] = pc;
    FakeMainWindow::select(mainWindow.ncList, {"DIR/"});
    std::string resultAtView;
    // The result file is read while the view is up, so the test does not rely on the file lasting
    // after the view closes.
    view.whileResultShown = [&] { resultAtView = qel::test::readFile(session.gResultFile); };
    load(2).cmdOK_Click();
    EXPECT_EQ(qel::test::readFile(pc + "DIR/O0001"), "one");
    ASSERT_EQ(view.results.size(), 1u);
    EXPECT_EQ(view.results[0].kind, 0);
    EXPECT_EQ(view.results[0].file, session.gTempPath + "001_FolderUploadResult.ini");
    // For an upload the view gets the server folder that was read. For the download below it gets
    // the destination, /PRG/NEW/, and not the folder DIR made inside it.
    EXPECT_EQ(view.results[0].folder, "/PRG/DIR/");
    EXPECT_THAT(resultAtView, HasSubstr("/PRG/DIR/O0001;0;0;"));
    EXPECT_EQ(lastBox().text, text(673));

    // And back down under another name's folder.
    resetView();
    prompt.clear();
    session.gPcFolder = pc;
    FakeMainWindow::select(mainWindow.pcList, {"DIR/"});
    session.gCommDest[0] = "TOP/PRG/NEW";
    qel::test::makeDirs(serverRoot + "/PRG/NEW");
    view.whileResultShown = [&] { resultAtView = qel::test::readFile(session.gResultFile); };
    load(1).cmdOK_Click();
    EXPECT_EQ(qel::test::readFile(serverRoot + "/PRG/NEW/DIR/O0001"), "one");
    ASSERT_EQ(view.results.size(), 1u);
    EXPECT_EQ(view.results[0].folder, "/PRG/NEW/");
    EXPECT_THAT(resultAtView, HasSubstr("/PRG/NEW/DIR/O0001;0;0;"));
    EXPECT_EQ(lastBox().text, text(674));
}

// The result file has a fixed name in the temporary folder. Here that name is a link to another
// file, and writing through it would replace "keep". The run has to end with its failure box
// instead.
TEST_F(FtpDialogTest, ResultFileIsNeverWrittenThroughALink) {
    startServer();
    qel::test::makeDirs(serverRoot + "/PRG/DIR");
    const std::string victim = work() + "/victim";
    qel::test::writeFile(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), (session.gTempPath + "001_FolderUploadResult.ini").c_str()), 0);
    session.gFolderTransfer = true;
    session.gCommDest[0] = pc;
    FakeMainWindow::select(mainWindow.ncList, {"DIR/"});
    load(2);
    core->Comm_Upload();
    EXPECT_EQ(qel::test::readFile(victim), "keep");
    EXPECT_TRUE(boxShown("Failed to Comm_Upload = "));
}

// The dialog is loaded once and run twice. The first run shows one box, the question. The second
// shows three: the question, the client's report and the dialog's own failure box. Both return 0,
// as nothing was deleted.
TEST_F(FtpDialogTest, DeleteOfFolders) {
    qel::test::FtpServerOptions options;
    options.perm = "elrmwMT";  // no deletes
    startServer(options);
    qel::test::makeDirs(serverRoot + "/PRG/A");
    qel::test::writeFile(serverRoot + "/PRG/A/O0001", "kept");
    FakeMainWindow::select(mainWindow.ncList, {"A/"});

    // No: nothing happens, no failure.
    prompt.answer(foundation::kResultNo);
    load(3);
    EXPECT_EQ(core->Comm_Delete2(), 0);
    EXPECT_EQ(prompt.requests().size(), 1u);

    // Yes, but the server keeps a file: the client's box, then 8239.
    prompt.clear();
    prompt.answer(foundation::kResultYes);
    EXPECT_EQ(core->Comm_Delete2(), 0);
    ASSERT_EQ(prompt.requests().size(), 3u);
    // The title is compared letter by letter, so it has to match the client's spelling.
    EXPECT_EQ(prompt.requests()[1].title, "Conrirmation");
    EXPECT_EQ(prompt.requests()[2].title, text(483));
    EXPECT_TRUE(qel::test::fileExists(serverRoot + "/PRG/A/O0001"));
}

// The folder holds a subfolder with a program, so the delete has to work from a/b/O0001 upwards.
// One node is removed from the tree, found under its upper-case key although the list says a/;
// O0002 is no folder and has no node.
TEST_F(FtpDialogTest, DeleteRemovesTheFolderAndItsTreeNode) {
    startServer();
    qel::test::makeDirs(serverRoot + "/PRG/a/b");
    qel::test::writeFile(serverRoot + "/PRG/a/b/O0001", "gone");
    qel::test::writeFile(serverRoot + "/PRG/O0002", "gone");
    // The tree ignores letter case: its keys are upper case.
    session.gFtpIgnoreCaseText = true;
    mainWindow.treeNodes = {"1/PRG/A/"};
    FakeMainWindow::select(mainWindow.ncList, {"a/", "O0002"});
    prompt.answer(foundation::kResultYes);
    load(3).cmdOK_Click();
    EXPECT_FALSE(qel::test::fileExists(serverRoot + "/PRG/a"));
    EXPECT_FALSE(qel::test::fileExists(serverRoot + "/PRG/O0002"));
    EXPECT_EQ(mainWindow.removedNodes, std::vector<std::string>{"1/PRG/A/"});
    EXPECT_EQ(lastBox().text, text(677));
}

TEST_F(FtpDialogTest, RenameAndCreateFolder) {
    startServer();
    qel::test::writeFile(serverRoot + "/PRG/O0001", "one");
    qel::test::writeFile(serverRoot + "/PRG/O0002", "two");
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});

    // Another letter case only, on a family whose server ignores it: 8238, stays open.
    load(9);
    view.setText(C::txtDestination, "o0001");
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    // OK is disabled for this name, yet its handler is called directly to show that it makes the
    // check itself.
    core->cmdOK_Click();
    EXPECT_EQ(lastBox().text, text(511));
    EXPECT_EQ(view.closed, 0);

    // Onto an existing name: the notice; OK keeps the dialog open.
    prompt.clear();
    overwrite.answers = {7};
    view.setText(C::txtDestination, "O0002");
    core->cmdOK_Click();
    ASSERT_EQ(overwrite.shown.size(), 1u);
    // The 3 is the length of "two": the notice shows the size of the program already on the server
    // under the new name.
    EXPECT_EQ(overwrite.shown[0].gMsgDestSize, "3");
    EXPECT_EQ(overwrite.shown[0].gMsgDestSizeUnit, 1);
    EXPECT_EQ(view.closed, 0);

    view.setText(C::txtDestination, "O0003");
    core->cmdOK_Click();
    EXPECT_EQ(view.closed, 1);
    EXPECT_EQ(qel::test::readFile(serverRoot + "/PRG/O0003"), "one");
    EXPECT_TRUE(session.gCommDone);

    resetView();
    load(10);
    view.setText(C::txtDestination, "NEWDIR");
    core->cmdOK_Click();
    EXPECT_TRUE(qel::test::fileExists(serverRoot + "/PRG/NEWDIR"));
    EXPECT_EQ(view.closed, 1);
}

TEST_F(FtpDialogTest, TypedNamesThatAreNoPlainNameChangeNothingOnTheServer) {
    startServer();
    qel::test::writeFile(serverRoot + "/PRG/O0001", "one");
    qel::test::makeDirs(serverRoot + "/PRG/SUB");
    // The listing starts at work(), above serverRoot, so an entry made outside the server's folder
    // would show as well. It is sorted because the iterator promises no order. It holds paths and
    // no contents, hence the separate look into O0001 at the end.
    const auto tree = [this] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(work())) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::string> before = tree();
    FakeMainWindow::select(mainWindow.ncList, {"O0001"});
    for (const int32_t op : {9, 10}) {
        // An FTP command ends at CR LF, so the last name, sent as typed, would put a DELE command
        // of its own behind the first line. O0001 still being there afterwards shows that it was
        // not sent.
        for (const char* name : {"../escaped", "SUB/inner", "..", ".", "a\\b", "x\r\nDELE O0001"}) {
            SCOPED_TRACE(std::to_string(op) + " " + name);
            prompt.clear();
            resetView();
            load(op);
            view.setText(C::txtDestination, name);
            core->cmdOK_Click();
            EXPECT_EQ(boxTexts(), std::vector<std::string>{text(750)});
            EXPECT_EQ(view.closed, 0);
            EXPECT_EQ(tree(), before);
        }
    }
    EXPECT_EQ(qel::test::readFile(serverRoot + "/PRG/O0001"), "one");
}

}  // namespace
}  // namespace qel::comm::test

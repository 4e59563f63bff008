// The editor and the viewer of the selected PC file: started by argument vector in the
// file's folder, watched while the window stays usable, refreshed after, and refused with
// the system's reason when the program cannot start.
#include "commandsfixture.h"

#include "platform/settings.h"
#include "platform/syserr.h"

#include <QTest>

#include <cerrno>
#include <sys/stat.h>

namespace qel::window::ui::test {
namespace {

using qel::test::readFile;
using qel::test::writeFile;

// Runs a fake editor from the window's editor and viewer commands and checks what it was given and
// what the window does meanwhile. The two sides talk through two files named in the environment:
// the program writes its folder, arguments and a last "end" line to the record, and it stays
// running until the release file exists. Tests therefore wait on the record to know the program
// has started, create the release file to let it finish, then wait for the window's launch count
// to fall to zero.
class LauncherTest : public CommandsWindowTest {
protected:
    void SetUp() override {
        CommandsWindowTest::SetUp();
        record = work() + "/record.txt";
        hold = work() + "/release";
        folder = work() + "/nc files";
        // The space, quote, semicolon and $(d) would be split or expanded by a shell, so finding
        // this path whole in the record shows that none came between.
        file = folder + "/a b\"c;$(d).nc";
        qel::test::makeDirs(folder);
        writeFile(file, "%\nO1\n%\n");
        env.push_back(std::make_unique<qel::test::ScopedEnv>("QEL_TEST_RECORD", record));
        env.push_back(std::make_unique<qel::test::ScopedEnv>("QEL_FAKE_EDITOR_HOLD", hold));
    }

    // A window whose PC list shows the folder with the file selected.
    FrmQelMain& window() {
        WindowSession& r = start();
        foundation::SessionState& s = r.window.session();
        s.gSourceKind = 1;
        s.gPcFolder = folder;
        addRow(r.window.lvwFile, "a b\"c;$(d).nc", file, "", true);
        return r.window;
    }

    static std::string editor() { return qel::test::binaryFolder() + "/fake_editor"; }
    // Single quotes keep a program path with spaces together as one word of the command.
    static std::string quoted(const std::string& s) { return "'" + s + "'"; }
    // The newline is part of the search, so a line still being written does not count.
    bool recorded(const std::string& line) { return readFile(record).find(line + "\n") != std::string::npos; }

    std::string record, hold, folder, file;
    // Held by the fixture so that both variables stay set for the whole test, including when a
    // program starts late.
    std::vector<std::unique_ptr<qel::test::ScopedEnv>> env;
};

TEST_F(LauncherTest, TheFileIsOneArgumentInItsFolderAndTheWindowRefreshesAfterTheEditorEnds) {
    FrmQelMain& w = window();
    foundation::SessionState& s = w.session();
    s.gSpecifyEditor = true;
    s.gEditorCommand = quoted(editor()) + " --x";
    w.mnuPcFileContextSub_Click(12);
    // The file is the last argument, so once its line is there the exact comparison below sees a
    // complete record. No "end" follows, as the release file does not exist yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded("arg=" + file); }, 10000)) << readFile(record);
    EXPECT_EQ(readFile(record), "cwd=" + folder + "\narg=--x\narg=" + file + "\n");
    EXPECT_EQ(w.runningLaunches(), 1);
    EXPECT_TRUE(run->prompt.requests().empty());

    // The window takes commands while the editor runs.
    w.mnuPcFileContextSub_Click(8);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].op, 3);

    // Set by hand, so that finding it false later can only come from the refresh after the editor
    // ends.
    s.gPcListChanged = true;
    writeFile(hold, "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.runningLaunches() == 0; }, 10000));
    EXPECT_FALSE(s.gPcListChanged);  // the PC side was read again
}

TEST_F(LauncherTest, TheUsersOpenerTakesThePlaceOfTheWindowsDefault) {
    // The release file is there from the start, so the programs launched below end without
    // waiting.
    writeFile(hold, "");
    ASSERT_EQ(settings::setString(settings::Scope::User, "Software\\Varda\\Qelport\\QelMain", "DefaultOpenCommand",
                                  quoted(editor()) + " --opener"),
              0);
    FrmQelMain& w = window();
    foundation::SessionState& s = w.session();
    // The opener must run in all three: an editor command that is switched off, Notepad as editor,
    // and Notepad as viewer in other letter case.
    struct Case {
        bool specifyEditor;
        const char* editorCommand;
        bool specifyViewer;
        const char* viewerCommand;
        int16_t item;
    } cases[] = {
        {false, "/nowhere/ed", false, "", 12},
        {true, "Notepad.exe", false, "", 12},
        {false, "", true, "NOTEPAD.EXE", 11},
    };
    for (const Case& c : cases) {
        // Emptied so that the "end" of the previous case cannot satisfy the wait below.
        qel::test::writeFile(record, "");
        s.gSpecifyEditor = c.specifyEditor;
        s.gEditorCommand = c.editorCommand;
        s.gSpecifyViewer = c.specifyViewer;
        s.gViewerCommand = c.viewerCommand;
        s.gUpperFileListDblClick = c.item == 11 ? 1 : 2;
        w.mnuPcFileContextSub_Click(c.item);
        // The program writes "end" before the window has noticed its exit, so both are awaited.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorded("end") && w.runningLaunches() == 0; }, 10000))
            << c.editorCommand << c.viewerCommand;
        EXPECT_EQ(readFile(record), "cwd=" + folder + "\narg=--opener\narg=" + file + "\nend\n");
    }
    EXPECT_TRUE(run->prompt.requests().empty());

    // Without a configured viewer the built-in one opens, and gives the lock back.
    bool viewed = false;
    w.commandDialogs.frmView = [&] {
        viewed = true;
        EXPECT_EQ(s.gViewFilePath, file);
        EXPECT_EQ(w.screenLock().depth(), 1);
        // The viewer is entered with the lock held once and has to release it itself; the depth is
        // checked to be 0 afterwards.
        w.Lock_Screen(false);
    };
    s.gSpecifyViewer = false;
    w.View_SelectedFile();
    EXPECT_TRUE(viewed);
    EXPECT_EQ(w.screenLock().depth(), 0);

    // No selected file: neither runs.
    w.lvwFile->setSelected(0, false);
    viewed = false;
    qel::test::writeFile(record, "");
    w.View_SelectedFile();
    w.Edit_SelectedFile();
    EXPECT_FALSE(viewed);
    EXPECT_EQ(w.runningLaunches(), 0);
}

TEST_F(LauncherTest, AProgramThatCannotStartIsReportedWithTheSystemsReason) {
    FrmQelMain& w = window();
    foundation::SessionState& s = w.session();
    // A program of the same name beside the file is never taken for a bare name, whatever
    // relative entries the search path has.
    const std::string local = folder + "/qel_local_tool";
    // If it ran, this script would create the record, which the last check of the test expects to
    // be absent.
    writeFile(local, "#!/bin/sh\necho ran > \"$QEL_TEST_RECORD\"\n");
    ::chmod(local.c_str(), 0755);
    // The dot and the empty entry both mean the current folder, and the third entry is relative
    // too. A search made from the file's folder would find the script through the first.
    qel::test::ScopedEnv path("PATH", std::string(".::nc files"));

    struct Case {
        bool viewer;
        std::string command;
        int err;
    } cases[] = {
        {false, "/nowhere/editor -q", ENOENT},
        {true, "/nowhere/viewer", ENOENT},
        {false, "qel_local_tool", ENOENT},
        {false, "'" + folder + "'", EACCES},  // a folder
    };
    for (const Case& c : cases) {
        run->prompt.clear();
        s.gSpecifyEditor = !c.viewer;
        s.gEditorCommand = c.command;
        s.gSpecifyViewer = c.viewer;
        s.gViewerCommand = c.command;
        if (c.viewer) w.View_SelectedFile();
        else w.Edit_SelectedFile();
        ASSERT_EQ(run->prompt.requests().size(), 1u) << c.command;
        const std::string box = run->prompt.requests()[0].text;
        EXPECT_NE(box.find(qel::systemErrorText(c.err)), std::string::npos) << box;
        // The message shows the command without its quotes: the quoted folder appears bare,
        // followed by a space and the file.
        const std::string shown = c.command.front() == '\'' ? folder : c.command;
        EXPECT_NE(box.find(shown + " " + file), std::string::npos) << box;
        EXPECT_NE(box.find(c.viewer ? "viewer" : "editor"), std::string::npos) << box;
    }
    EXPECT_EQ(w.runningLaunches(), 0);
    EXPECT_FALSE(qel::test::fileExists(record));
}

TEST_F(LauncherTest, ClosingTheWindowWhileTheEditorRunsNeitherWaitsNorEndsIt) {
    FrmQelMain& w = window();
    foundation::SessionState& s = w.session();
    s.gSpecifyEditor = true;
    s.gEditorCommand = quoted(editor());
    w.Edit_SelectedFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded("arg=" + file); }, 10000));
    // Raised again so that a refresh run after the close would show by clearing it.
    s.gPcListChanged = true;
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(recorded("end"));  // still running

    writeFile(hold, "");
    // The launch is still counted down after the close, although the refresh is left out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded("end") && w.runningLaunches() == 0; }, 10000));
    EXPECT_TRUE(s.gPcListChanged);  // nothing of the closed window ran
    // Comes last because w and s refer into the session destroyed here.
    run.reset();
}

}  // namespace
}  // namespace qel::window::ui::test

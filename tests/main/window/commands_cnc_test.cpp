// The commands against the simulated CNC through the real transfer library and transfer
// dialog: a download and an upload of a program, and the tool-management and magazine
// deletes with their question.
#include "commandsfixture.h"
#include "modalhook.h"

#include "comm/ui/transferstart.h"

#include "foundation/ui/uitext.h"
#include "trees/ui/cdtree.h"

#include "cncsim/sim.h"
#include "qttestsupport/modalanswerer.h"
#include "testsupport/recordfile.h"

#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <functional>

namespace qel::window::ui::test {
namespace {

// Fixture that runs the window's commands against a simulated CNC on a local port. SetUp fills and
// starts the simulator, connected() then points the window's session at its port, and the tests
// act through menus, drops or direct calls and look for the outcome in the simulator, the PC
// folder and the recorded prompts. The port is known only once the simulator has started, so
// connected() must come after SetUp.
class CommandsCncTest : public CommandsWindowTest {
protected:
    void SetUp() override {
        CommandsWindowTest::SetUp();
        cncsim::Config cfg;
        // Two path entries agree with ControlPath = 2 in connected().
        cfg.paths = {cncsim::PathIdentity{}, cncsim::PathIdentity{}};
        // Both kinds start with content, so the delete test can tell that a delete emptied them.
        cfg.setData(12, "T1,1\nT2,1\n");
        cfg.setData(13, "1,1,T1\n1,2,T2\n");
        sim = std::make_unique<cncsim::Sim>(cfg);
        port = sim->start();
        sim->setParameter(3201, cncsim::Parameter::byte(0));  // a download asks nothing
    }
    void TearDown() override {
        // run is inherited, while the simulator and the transfer objects are members of this
        // derived class and are destroyed before the base part. Resetting run here ends the window
        // session while everything it was given still exists.
        run.reset();
        sim->stop();
        CommandsWindowTest::TearDown();
    }

    // The window on machine 1, path 1, connected over the CNC library.
    FrmQelMain& connected() {
        WindowSession& r = start(&transfer);
        // A record is made only when the context has none; otherwise the existing one is changed
        // in place.
        if (!r.ctx.gConfMcn) r.ctx.gConfMcn = std::make_unique<foundation::clsConfIO_Mcn>();
        foundation::clsConfIO_Mcn& m = *r.ctx.gConfMcn;
        m.McnNo = 1;
        m.McnInfo.ControlPath = 2;
        m.McnLkComm.Enable = 1;
        m.McnLkComm.NodeName = "127.0.0.1";
        m.McnLkComm.TcpPortNo = port;
        m.McnLkComm.TimeOut = 10;
        m.McnLkComm.OnumDigits = 4;
        // The session is put straight into the connected state by hand, so no connect command runs
        // here. The key "1/" and the path number have to fit the machine record above.
        foundation::SessionState& s = r.window.session();
        s.gSourceKind = 1;
        s.gSourceNo = 1;
        s.gConnMcnNo = 1;
        s.gPathNo = 1;
        s.gConnKind = 1;
        s.gNcConnected = true;
        s.gProtocol = "Marlo1ETHER";
        s.gCncFamily = "KR41e";
        s.gNcCurrentKey = "1/";
        s.gMainExt = "NC";
        // The empty value drops whatever start() put there. The tests then answer the dialogs
        // themselves through their button names, such as cmdOK.
        r.window.commandDialogs = {};
        return r.window;
    }

    // Filters the simulator's journal by the exact call name and keeps its order. The entries are
    // copies, so a result can be held while further commands run. Nothing here clears the journal,
    // so a count covers the whole test so far.
    std::vector<cncsim::JournalEntry> calls(const std::string& name) const {
        std::vector<cncsim::JournalEntry> out;
        for (const auto& e : sim->journal())
            if (e.call == name) out.push_back(e);
        return out;
    }

    // Members are built in the order they are declared and destroyed in reverse. These four must
    // stand before transfer, which is built from them.
    comm::DlTransferLibrary lib;
    comm::ui::QtEventPump pump;
    comm::DlCncDirect direct;
    comm::DlCodeDecoder decoder;
    comm::ui::QelCommTransferStart transfer{lib, pump, direct, decoder};
    std::unique_ptr<cncsim::Sim> sim;
    int32_t port = 0;
};

// Sends one program down and fetches it back into a different folder. The block "G0X1." is the
// marker that shows at both ends that the content travelled, not just the name.
TEST_F(CommandsCncTest, AProgramGoesDownAndComesBackUpThroughTheMenus) {
    FrmQelMain& w = connected();
    foundation::SessionState& s = w.session();
    const std::string pc = work() + "/pc/";
    qel::test::makeDirs(pc);
    qel::test::writeFile(pc + "O0100.NC", "%\nO0100(FIRST)\nG0X1.\nM30\n%\n");
    s.gPcFolder = pc;
    // The last argument selects the row, and the menu command works on the selection.
    addRow(w.lvwFile, "O0100.NC", pc + "O0100.NC", "", true);

    qel::test::ModalAnswerer answerer;
    // The answer is queued before the click, because the click returns only after the modal dialog
    // has closed. A pending() of 0 afterwards proves that the dialog appeared and took the answer.
    answerer.answer("cmdOK");
    w.mnuCommSub_Click(0);
    EXPECT_EQ(answerer.pending(), 0);
    ASSERT_TRUE(sim->program(1, 100)) << ::testing::PrintToString(boxTexts(run->prompt));
    EXPECT_NE(sim->program(1, 100)->find("G0X1."), std::string::npos);
    // The command has used up the change mark itself, so the upload below starts without it.
    EXPECT_FALSE(s.gCommDone);

    // And back into another PC folder.
    const std::string back = work() + "/back";
    qel::test::makeDirs(back);
    s.gPcFolder = back;
    // With the PC row gone, the CNC row added next is the only selected one.
    w.lvwFile->clearItems();
    addRow(w.lvwNcFile, "O0100", "O0100", "", true);
    // Clears the download's boxes, so that a failure text below shows the upload's boxes only.
    run->prompt.clear();
    answerer.answer("cmdOK");
    w.mnuNcFileContextSub_Click(2);
    EXPECT_EQ(answerer.pending(), 0);
    // The file name is the program name with the session's main extension: "O0100" and "NC" give
    // "O0100.NC". The folder was set without a closing slash here and with one for the download,
    // and both forms have to work.
    EXPECT_NE(qel::test::readFile(back + "/O0100.NC").find("G0X1."), std::string::npos)
        << ::testing::PrintToString(boxTexts(run->prompt));
    EXPECT_FALSE(s.gCommDone);
}

// Answers No first and checks that nothing reaches the CNC, then answers Yes once for each of the
// two kinds and follows the call, the emptied data and the closing notice.
TEST_F(CommandsCncTest, ToolManagementAndMagazineDataAreDeletedOnlyAfterYes) {
    FrmQelMain& w = connected();
    run->prompt.answer(foundation::kResultNo);
    w.Comm_DeleteCncData(12);
    EXPECT_TRUE(calls("cnc_deltool").empty());
    // An override cursor holds for the whole application until it is restored, so a command must
    // leave none behind, whether the answer is No or Yes.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_EQ(run->prompt.requests().size(), 1u);
    EXPECT_EQ(run->prompt.requests()[0].title, "Delete Tool Management Data");
    // The flags also make the second button the default, so the question does not open with Yes
    // preselected.
    EXPECT_EQ(run->prompt.requests()[0].flags, foundation::kPromptYesNo | foundation::kPromptDefault2);

    struct Case {
        int16_t kind;
        const char* call;
        // The argument text is compared exactly as the simulator records it, so a changed range or
        // count fails the test.
        const char* args;
        const char* notice;
    } cases[] = {
        {12, "cnc_deltool", "first=-10,count=1", "The tool management data has been deleted."},
        {13, "cnc_delmagazine", "magazine=1,pots=-10..0", "The magazine data has been deleted."},
    };
    for (const Case& c : cases) {
        // Drops the requests of the previous round; otherwise the count of two below would be
        // wrong.
        run->prompt.clear();
        run->prompt.answer(foundation::kResultYes);
        w.Comm_DeleteCncData(c.kind);
        const auto sent = calls(c.call);
        // The journal reaches back to the start of the test, so one entry also confirms that the
        // earlier No sent nothing.
        ASSERT_EQ(sent.size(), 1u) << c.call;
        EXPECT_EQ(sent[0].args, c.args);
        EXPECT_EQ(sent[0].rc, 0);
        // The data has to remain as an empty text. If the simulator had no value for this kind,
        // value_or would give "gone" and the check would fail.
        EXPECT_EQ(sim->data(c.kind).value_or("gone"), "");
        // Request 0 is the question and request 1 the notice after the delete.
        ASSERT_EQ(run->prompt.requests().size(), 2u);
        EXPECT_EQ(run->prompt.requests()[1].text, c.notice);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

// ---- Names that are not UTF-8 ----

class Latin1NameTest : public CommandsCncTest {
protected:
    // The window on the simulated CNC with the PC list showing folder, listed from the file
    // system through the PC tree as a click does.
    FrmQelMain& listed(const std::string& folder) {
        FrmQelMain& w = connected();
        std::string login;
        // The order matters: Create builds the tree, Path moves the current item to the folder,
        // and the click handler gets that item and fills the list. The checks are EXPECT because a
        // gtest ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(w.clsDTree->Create(nullptr, login, 0));
        w.clsDTree->Path(folder);
        w.clsDTree_NodeClick(w.tvwSource->currentItem());
        EXPECT_EQ(w.lvwFile->viewTag(), folder);
        EXPECT_EQ(w.session().gPcFolder, folder);
        return w;
    }
    // The row of the PC list whose name has these bytes, made the only selected and focused
    // one; -1 when none.
    int select(FrmQelMain& w, const std::string& name) {
        int found = -1;
        for (int i = 0; i < w.lvwFile->itemCount(); ++i) {
            const bool it = w.lvwFile->text(i) == name;
            // Each row is written, not just the match, so an earlier selection is cleared. When no
            // name matches, all rows end up unselected and the focus stays where it was.
            w.lvwFile->setSelected(i, it);
            if (it) found = i;
        }
        if (found >= 0) w.lvwFile->setFocusedRow(found);
        return found;
    }
    // Qt item views take drops on their viewport, so this form is given one directly, as for the
    // tree. The form below takes the viewport of whichever view the list currently shows.
    static bool drop(QWidget* viewport, const QPoint& at, QMimeData* data) { return dropOn(viewport, at, data); }
    static bool drop(FileListView* list, const QPoint& at, QMimeData* data) {
        return dropOn(list->currentView()->viewport(), at, data);
    }
    // Counts files and folders directly inside the folder, without going deeper. The folder must
    // exist, since directory_iterator throws otherwise.
    static long entries(const std::string& folder) {
        return std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator());
    }
    // visualRect works in viewport coordinates, the same ones that drop() expects.
    static QPoint rowPoint(FileListView* list, int row) {
        return list->currentView()->visualRect(list->model()->index(row, 0)).center();
    }
};

// The byte E9 announces a multi-byte sequence in UTF-8, but a dot follows, so the name cannot be
// decoded. The dot also ends the hex escape; a hex digit there would be read as part of it.
const std::string kPart = "Teil-\xE9.NC";  // Latin-1, not UTF-8
const std::string kOther = "Zweit-\xFC.NC";

// Takes two such files through download, view, edit, drag, rename and delete. The selection is
// made anew before each later step, so no step relies on what the one before left selected.
TEST_F(Latin1NameTest, EveryCommandOnAPcFileNamedWithALatin1ByteActsOnThatFile) {
    const std::string pc = work() + "/pc/";
    qel::test::makeDirs(pc);
    // The program numbers and the words in brackets differ between the two files, so the
    // simulator's content tells which file was sent.
    qel::test::writeFile(pc + kPart, "%\nO0100(LATIN)\nG0X1.\nM30\n%\n");
    qel::test::writeFile(pc + kOther, "%\nO0200(DRAGGED)\nG0X2.\nM30\n%\n");
    FrmQelMain& w = listed(pc);
    foundation::SessionState& s = w.session();
    ASSERT_EQ(w.lvwFile->itemCount(), 2);
    const int part = select(w, kPart);
    ASSERT_GE(part, 0);
    // Shown with U+FFFD; the name itself keeps its byte.
    EXPECT_EQ(w.lvwFile->model()->index(part, 0).data(Qt::DisplayRole).toString(),
              QStringLiteral("Teil-\uFFFD.NC"));
    EXPECT_EQ(w.Get_SelectedPcFilePath(), pc + kPart);

    // Download by the menu through the transfer dialog.
    qel::test::ModalAnswerer answerer;
    answerer.answer("cmdOK");
    w.mnuCommSub_Click(0);
    EXPECT_EQ(answerer.pending(), 0);
    ASSERT_TRUE(sim->program(1, 100)) << ::testing::PrintToString(boxTexts(run->prompt));
    EXPECT_NE(sim->program(1, 100)->find("LATIN"), std::string::npos);

    // View in the built-in viewer.
    ASSERT_GE(select(w, kPart), 0);
    s.gSpecifyViewer = false;
    QString viewed;
    // The handler must be in place before the click, which blocks while the viewer is open. It
    // copies the text out first and then closes the viewer, which lets the click return.
    onModal("frmView", [&viewed](QWidget* view) {
        viewed = view->findChild<QPlainTextEdit*>("txtView")->toPlainText();
        view->close();
    });
    w.mnuFileSub_Click(11);
    EXPECT_TRUE(viewed.contains("O0100(LATIN)")) << viewed.toStdString();

    // Edit in the user's editor: the file is its argument, byte for byte.
    const std::string record = work() + "/record.txt";
    // A child process takes its environment at the start, so the variable is set before the editor
    // is launched.
    qel::test::ScopedEnv recordEnv("QEL_TEST_RECORD", record);
    ASSERT_GE(select(w, kPart), 0);
    s.gSpecifyEditor = true;
    // The single quotes keep a program path with blanks together as one word.
    s.gEditorCommand = "'" + qel::test::binaryFolder() + "/fake_editor'";
    w.mnuFileSub_Click(12);
    // The editor is a separate process. A launch count of 0 alone would also hold if nothing had
    // been started, so the record must have content too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.runningLaunches() == 0 && !qel::test::readFile(record).empty(); }, 10000));
    EXPECT_NE(qel::test::readFile(record).find("arg=" + pc + kPart + "\n"), std::string::npos)
        << qel::test::readFile(record);

    // Dragged from the PC list onto the CNC list: a download of the other file.
    const int other = select(w, kOther);
    ASSERT_GE(other, 0);
    // No connect command has filled this list, so its tag is set by hand to the session's current
    // key.
    w.lvwNcFile->setTag("1/");
    QMimeData own;
    startPcListDrag(w, own);
    answerer.answer("cmdOK");
    ASSERT_TRUE(drop(w.lvwNcFile, QPoint(10, 10), &own));
    // The download need not be finished when the drop returns. qWaitFor keeps events running and
    // looks again until the program is there or 10 seconds have passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim->program(1, 200).has_value(); }, 10000))
        << ::testing::PrintToString(boxTexts(run->prompt));
    // own is a local object, so the window must not keep a pointer to it beyond this test.
    w.mDragMime = nullptr;
    w.mPcDragging = false;
    EXPECT_NE(sim->program(1, 200)->find("DRAGGED"), std::string::npos);
    // The program can arrive before the transfer has wound up, so pending events get a little time
    // before the next dialog is opened.
    QTest::qWait(50);

    // Renamed in the PC file dialog.
    ASSERT_GE(select(w, kPart), 0);
    onModal("frmFile", [](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>("txtDestination");
        // The user types the new name after the old one, whose byte the box kept.
        const QString old = dialog->findChild<QLineEdit*>("txtSource")->text();
        name->setText(QString(old).replace(QStringLiteral(".NC"), QStringLiteral(".BAK")));
        dialog->findChild<QPushButton*>("cmdOK")->click();
        // A dialog left open would keep the menu click below from ever returning.
        if (dialog->isVisible()) dialog->close();  // refused: the checks below fail
    });
    run->prompt.clear();
    w.mnuFileSub_Click(9);
    EXPECT_TRUE(qel::test::fileExists(pc + "Teil-\xE9.BAK"))
        << ::testing::PrintToString(boxTexts(run->prompt));
    EXPECT_FALSE(qel::test::fileExists(pc + kPart));

    // Deleted through the PC file dialog.
    w.Refresh_PcSide(false);
    ASSERT_GE(select(w, "Teil-\xE9.BAK"), 0);
    run->prompt.clear();
    answerer.answer("cmdOK");
    w.mnuFileSub_Click(8);
    EXPECT_EQ(answerer.pending(), 0);
    EXPECT_FALSE(qel::test::fileExists(pc + "Teil-\xE9.BAK"))
        << ::testing::PrintToString(boxTexts(run->prompt));
    // The whole list of boxes is compared, so an extra message fails the test as well as a missing
    // notice.
    EXPECT_EQ(boxTexts(run->prompt), std::vector<std::string>{"The 1 files have been deleted."});
}

// Drops the same CNC program on the same folder twice, first on its row in the PC list and then on
// its node in the tree. The file already exists there, so each drop has to ask before it replaces
// it.
TEST_F(Latin1NameTest,
       AProgramDroppedOnAFolderNamedWithALatin1ByteReplacesTheFileThereAfterTheQuestion) {
    const std::string pc = work() + "/pc/";
    const std::string folder = pc + "Ordner-\xE9/";
    qel::test::makeDirs(folder);
    qel::test::writeFile(folder + "O0100.NC", "%\nO0100(OLD)\nM30\n%\n");
    ASSERT_TRUE(sim->putProgram(1, 100, "O0100(NEW)\nM30\n"));
    FrmQelMain& w = listed(pc);
    ASSERT_EQ(w.lvwFile->itemCount(), 1);
    ASSERT_EQ(w.lvwFile->text(0), "Ordner-\xE9");
    addRow(w.lvwNcFile, "O0100", "O0100", "", true);

    QMimeData own;
    // The drag is put together by hand: the mime texts, the mDragMime pointer and the mNcDragging
    // flag stand for a drag begun in the CNC list.
    own.setData(FrmQelMain::kMimeDragText, "Nc->Pc");
    own.setText("Nc->Pc");
    w.mDragMime = &own;
    w.mNcDragging = true;
    qel::test::ModalAnswerer answerer;
    answerer.answer("cmdOK");
    QString asked;
    // Two modal windows are expected, the transfer dialog and this question. Both answers have to
    // be ready before the drop.
    onModal("frmMsg", [&asked](QWidget* question) {
        asked = question->findChild<QLabel*>("lblFileDest")->text();
        question->findChild<QPushButton*>("cmdFirst")->click();  // Yes
    });
    ASSERT_TRUE(drop(w.lvwFile, rowPoint(w.lvwFile, 0), &own));
    // The file is there from the start, so its existence proves nothing; the wait looks for the
    // new content.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qel::test::readFile(folder + "O0100.NC").find("NEW") != std::string::npos; },
        10000))
        << ::testing::PrintToString(boxTexts(run->prompt));
    w.mDragMime = nullptr;
    w.mNcDragging = false;
    EXPECT_EQ(answerer.pending(), 0);
    // The question named the file in that folder, the byte shown as U+FFFD.
    EXPECT_TRUE(asked.contains(QStringLiteral("Ordner-\uFFFD/O0100.NC"))) << asked.toStdString();
    // Nothing went beside it.
    EXPECT_EQ(entries(pc), 1);
    EXPECT_EQ(entries(folder), 1);

    // Again onto that folder's node in the PC tree.
    ASSERT_TRUE(sim->putProgram(1, 100, "O0100(NEWER)\nM30\n"));
    w.clsDTree->Path(folder);
    QTreeWidgetItem* node = w.tvwSource->currentItem();
    ASSERT_NE(node, nullptr);
    // The key is held as bytes, so it can be compared with the folder name without the loss that
    // decoding to text would bring.
    ASSERT_EQ(node->data(0, foundation::ui::kNodeKeyRole).toByteArray().toStdString(), folder);
    // own still carries its texts from the first drop; only the pointer and the flag were reset.
    w.mDragMime = &own;
    w.mNcDragging = true;
    answerer.answer("cmdOK");
    asked.clear();
    onModal("frmMsg", [&asked](QWidget* question) {
        asked = question->findChild<QLabel*>("lblFileDest")->text();
        question->findChild<QPushButton*>("cmdFirst")->click();
    });
    ASSERT_TRUE(drop(w.tvwSource->viewport(), w.tvwSource->visualItemRect(node).center(), &own));
    // The search must be for "NEWER": the file already holds "NEW" from the first drop, so a
    // search for that would succeed at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qel::test::readFile(folder + "O0100.NC").find("NEWER") != std::string::npos; }, 10000))
        << ::testing::PrintToString(boxTexts(run->prompt));
    w.mDragMime = nullptr;
    w.mNcDragging = false;
    EXPECT_TRUE(asked.contains(QStringLiteral("Ordner-\uFFFD/O0100.NC"))) << asked.toStdString();
    EXPECT_EQ(entries(folder), 1);
}

// Covers the two remaining drop sources: a file URL from outside the window onto the CNC list, and
// a row of the PC list onto a folder in the same list.
TEST_F(Latin1NameTest, DesktopAndPcListDropsCarryNamesWithALatin1Byte) {
    const std::string pc = work() + "/pc/";
    const std::string folder = pc + "Ordner-\xE9/";
    qel::test::makeDirs(folder);
    qel::test::writeFile(pc + kPart, "%\nO0100(MOVED)\nM30\n%\n");
    const std::string desk = work() + "/desk/";
    qel::test::makeDirs(desk);
    qel::test::writeFile(desk + kOther, "%\nO0300(FROM THE DESKTOP)\nM30\n%\n");
    FrmQelMain& w = listed(pc);
    w.lvwNcFile->setTag("1/");
    qel::test::ModalAnswerer answerer;

    // A desktop file on the CNC list: its URL carries the byte percent-encoded.
    QMimeData shell;
    // The encoding leaves "/" alone and turns the byte FC into "%FC", so the URL ends in
    // "Zweit-%FC.NC". Going through a decoded QString would lose the byte.
    shell.setUrls({QUrl::fromEncoded("file://" +
                                     QByteArray::fromStdString(desk + kOther).toPercentEncoding("/"))});
    answerer.answer("cmdOK");
    ASSERT_TRUE(drop(w.lvwNcFile, QPoint(10, 10), &shell));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim->program(1, 300).has_value(); }, 10000))
        << ::testing::PrintToString(boxTexts(run->prompt));
    EXPECT_NE(sim->program(1, 300)->find("FROM THE DESKTOP"), std::string::npos);
    QTest::qWait(50);

    // The PC file on the PC folder item beside it: moved into that folder.
    w.Refresh_PcSide(false);
    const int file = select(w, kPart);
    ASSERT_GE(file, 0);
    int target = -1;
    // The folder's row is searched by hand because select() would move the selection away from the
    // file that is about to be dragged.
    for (int i = 0; i < w.lvwFile->itemCount(); ++i)
        if (w.lvwFile->text(i) == "Ordner-\xE9") target = i;
    ASSERT_GE(target, 0);
    QMimeData own;
    startPcListDrag(w, own);
    run->prompt.clear();
    answerer.answer("cmdOK");
    ASSERT_TRUE(drop(w.lvwFile, rowPoint(w.lvwFile, target), &own));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qel::test::fileExists(folder + kPart); }, 10000))
        << ::testing::PrintToString(boxTexts(run->prompt));
    w.mDragMime = nullptr;
    w.mPcDragging = false;
    EXPECT_NE(qel::test::readFile(folder + kPart).find("MOVED"), std::string::npos);
    // The source must be gone: the drop moves the file and does not copy it.
    EXPECT_FALSE(qel::test::fileExists(pc + kPart));
    EXPECT_EQ(answerer.pending(), 0);
}

}  // namespace
}  // namespace qel::window::ui::test

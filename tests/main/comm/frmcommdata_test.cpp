// The CNC data dialog without its widgets, over a window in memory, the scripted transfer
// library and the catalogue of a two-path KR64e machine: the queue and its download order,
// loading items, the OK rule, update and upload runs with their questions, counts, boxes and
// Cancel, the tree-drop folder and the layout.
#include "comm/frmcommdatacore.h"

#include "dialogfixture.h"

#include "foundation/maincontext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace qel::comm::test {
namespace {

using C = CommDataControl;
using ::testing::ElementsAre;

// The connection arguments as the scripted library logs them, shared by the expected transfer
// calls. The arguments after it start with the path number and the data kind, as in "2,1," for
// TOOLOFST.P-2: path 2, kind 1.
const std::string kConn = "host;,8193,10,";

// The dialog's window in memory; text measured as in the transfer dialog's tests.
class FakeDataView : public FrmCommDataView {
public:
    // A drop-down has a height of its own, more than a label's line.
    FakeDataView() {
        // The different height makes the layout test's middle checks mean something: were a label
        // and its drop-down equally high, lining up their tops would pass as well as lining up
        // their middles.
        for (C c : {C::cmbDataType, C::cmbPath}) controls[c].item.h = 330;
    }
    struct Control {
        std::string caption;
        std::string toolTip;
        bool visible = true;
        bool enabled = true;
        // The layout side of the control: item() hands it to the dialog, which places and sizes
        // it, and the layout test reads the result back through fake().
        FakeItem item;
    };
    struct Combo {
        std::vector<std::pair<std::string, int32_t>> entries;
        // -1 stands for no selection; a freshly cleared drop-down starts with it.
        int selected = -1;
    };

    // The text is kept twice: caption is what the dialog and the tests read back, captionText is
    // the copy in the layout item. Both have to change together, or the layout item would hold
    // another text than the control shows.
    void setCaption(C c, const std::string& text) override {
        controls[c].caption = text;
        controls[c].item.captionText = text;
    }
    std::string caption(C c) const override { return controls[c].caption; }
    void setToolTip(C c, const std::string& text) override { controls[c].toolTip = text; }
    void setVisible(C c, bool visible) override { controls[c].visible = visible; }
    bool isVisible(C c) const override { return controls[c].visible; }
    void setEnabled(C c, bool enabled) override { controls[c].enabled = enabled; }
    bool isEnabled(C c) const override { return controls[c].enabled; }
    void setFocus(C c) override { focus = c; }
    std::string fileName() const override { return name; }
    // The name box takes part in the layout too, so its text is copied into its layout item, as
    // for a caption.
    void setFileName(const std::string& text) override {
        name = text;
        controls[C::txtFileName].item.captionText = text;
    }
    // A new Combo drops the selection along with the entries, so no old index can point into a
    // list filled again.
    void clearEntries(C c) override { combos[c] = Combo{}; }
    void addEntry(C c, const std::string& text, int32_t data) override {
        combos[c].entries.emplace_back(text, data);
    }
    int entryCount(C c) const override { return static_cast<int>(combos[c].entries.size()); }
    // Without a selection (index -1) the data is -1, the same value that the "(Uncertainty)" entry
    // carries, so both read as "not known". An index past the end throws from at() and fails the
    // test.
    int32_t entryData(C c, int index) const override {
        return index < 0 ? -1 : combos[c].entries.at(static_cast<std::size_t>(index)).second;
    }
    int selectedEntry(C c) const override { return combos[c].selected; }
    // Stores the index without a range check and raises no change event. A test that selects an
    // entry must therefore call Check_OKEnable itself to have the buttons follow.
    void selectEntry(C c, int index) override { combos[c].selected = index; }
    foundation::ListBox& lstSource() override { return list; }
    void selectSourceLine(int index) override { selectedLines.push_back(index); }
    void setStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void setWaitCursor(bool on) override { waitCursor = on; }
    foundation::LayoutItem& item(C c) override { return controls[c].item; }
    // Closing is counted and nothing is destroyed, so a test can still read the core and the view
    // afterwards, and a dialog closed twice shows up as 2.
    void closeDialog() override { ++closed; }

    FakeItem& fake(C c) { return controls[c].item; }
    std::vector<std::string> entryTexts(C c) const {
        std::vector<std::string> out;
        for (const auto& e : combos[c].entries) out.push_back(e.first);
        return out;
    }

    // Mutable because the const getters use operator[], which inserts a default Control for one
    // not touched yet. Such a control reads as visible, enabled and without a caption.
    mutable std::map<C, Control> controls;
    mutable std::map<C, Combo> combos;
    std::string name;
    foundation::MemoryListBox list;
    std::vector<int> selectedLines;
    std::vector<std::string> statusTexts;
    bool waitCursor = false;
    C focus = C::form;
    int closed = 0;
};

// Runs a real FrmCommDataCore over the fakes. A test prepares the session and the selection
// through update() or upload(), both of which end in load(); then it scripts the library, the
// overwrite answers or a pump hook, clicks, and compares the logged calls, boxes and view state.
class DataDialogTest : public FakeCommTest {
protected:
    // The base class goes first, since work(), session and ctx are used right after it. Both
    // folders end in a slash because the tests build file paths by plain concatenation, pc + name.
    void SetUp() override {
        FakeCommTest::SetUp();
        pc = work() + "/pc/";
        up = work() + "/up/";
        qel::test::makeDirs(pc);
        qel::test::makeDirs(up);
        session.gCommMcnNo = 1;
        session.gConnKind = 1;
        session.gProtocol = foundation::kProtocolEthernet;
        session.gCncFamily = "KR64e";
        // Two control paths give the Path No. drop-down its entries "1" and "2" after
        // "(Uncertainty)". The catalogue below is set up for the same number of paths.
        ctx->gConfMcn->McnInfo.ControlPath = 2;
        // The catalogue belongs to one CNC family. A test that changes gCncFamily and wants that
        // family's file names recognised has to build this anew as well; the name in the session
        // does not do it.
        ctx->gCncDataCol =
            std::make_unique<foundation::clsCncDataCol>(prompt, foundation::Resource2_TextFn(*ctx));
        ctx->gCncDataCol->Set_CncDataCol(2, "KR64e");
    }
    // The core was built over ctx, comm and the other parts of the fixture, so it has to go before
    // the base class takes its own parts down.
    void TearDown() override {
        core.reset();
        FakeCommTest::TearDown();
    }

    // The dialog loaded for an update of the PC files selected (made in the PC folder).
    FrmCommDataCore& update(const std::vector<std::string>& names) {
        // The files are made on disk first, then the session names their folder and the main
        // window's PC list gets them as its selection; load(1) comes last because Form_Load reads
        // these.
        for (const std::string& n : names) qel::test::writeFile(pc + n, "G10L10P1R0.\n");
        session.gPcFolder = pc;
        FakeMainWindow::select(mainWindow.pcList, names);
        return load(1);
    }
    // The dialog loaded for an upload of the CNC items selected into the upload folder.
    FrmCommDataCore& upload(const std::vector<std::string>& names, int16_t op = 2) {
        // gCommDest[0] is the PC folder the uploaded files go to. The current key "TOP/DATA" is
        // what the source folder "//DATA/" is derived from on the KR64e.
        session.gCommDest[0] = up;
        session.gNcCurrentKey = "TOP/DATA";
        FakeMainWindow::select(mainWindow.ncList, names);
        return load(op);
    }
    // The dialog loaded for an update (op 1) or an upload (op 2) of names.
    FrmCommDataCore& loadFor(int16_t op, const std::vector<std::string>& names) {
        // Anything but op 1 goes to upload() with the op code passed on, so the loops over both
        // directions can share one body.
        return op == 1 ? update(names) : upload(names, op);
    }
    FrmCommDataCore& load(int16_t op) {
        // The op code must be in the session before Form_Load, which picks the direction by it.
        // The view is reset in place, so captions, closed and statusTexts start afresh with each
        // load. The library's calls, the boxes and the overwrite questions are not reset here; a
        // test that loads repeatedly and counts them clears them itself.
        session.gCommOpCode = op;
        view = FakeDataView();
        core = std::make_unique<FrmCommDataCore>(
            FrmCommEnv{*ctx, session, *comm, pump, mainWindow, overwrite}, view);
        core->Form_Load();
        return *core;
    }
    // The dialog keeps its queue in the hidden source list, so the list's lines are the queue.
    // Right after loading they still include the item being shown.
    std::vector<std::string> queue() const { return view.list.items; }
    std::vector<std::string> boxes() const { return boxTexts(); }

    FakeMainWindow mainWindow;
    ScriptedOverwrite overwrite;
    // Declared before core, which works on this object by reference; members are destroyed in
    // reverse order, so the view outlives the core.
    FakeDataView view;
    std::unique_ptr<FrmCommDataCore> core;
    std::string pc;  // the update's PC folder
    std::string up;  // the upload's PC folder
};

// ---- The queue ----

TEST_F(DataDialogTest, UpdatesGoInDownloadOrderWithoutABoxForEqualOrders) {
    // Items with a download order above 0 come first, ascending, and those of order 0 go last. In
    // the first case MACRO (0), MAGAZINE (3) and TOOLGEOM (1) become TOOLGEOM, MAGAZINE, MACRO.
    // Equal orders keep the order of selection, so the sort has to be stable.
    struct Case {
        std::vector<std::string> selected;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        // orders 0, 3, 1
        {{"MACRO.TXT", "MAGAZINE.TXT", "TOOLGEOM.TXT"}, {"TOOLGEOM.TXT", "MAGAZINE.TXT", "MACRO.TXT"}},
        // two of order 0 keep their order; two of order 1 (one kind named twice) both stay
        {{"TOOLOFST.P-2", "TOOLGEOM.TXT", "MACRO.TXT", "toolgeom.txt", "TOOL_MNG.TXT"},
         {"TOOLGEOM.TXT", "toolgeom.txt", "TOOL_MNG.TXT", "TOOLOFST.P-2", "MACRO.TXT"}},
    };
    for (const Case& c : cases) {
        prompt.clear();
        update(c.selected);
        EXPECT_EQ(queue(), c.queued);
        EXPECT_TRUE(prompt.requests().empty());
        // The first item is already loaded into the dialog and is not counted as remaining: three
        // queued files give 2.
        EXPECT_EQ(core->mRemaining, static_cast<int>(c.queued.size()) - 1);
    }
}

// Each OK sends the item shown and loads the next one. The third click finds nothing left and
// closes the dialog, which is why closed is 1 and not 3.
TEST_F(DataDialogTest, TheQueueIsSentInItsOrderOneBoxPerItem) {
    update({"MACRO.TXT", "MAGAZINE.TXT", "TOOLGEOM.TXT"});
    for (int i = 0; i < 3; ++i) core->cmdOK_Click();
    const std::vector<std::string> jobs = lib.callsOf("DownloadBEx");
    ASSERT_EQ(jobs.size(), 3u);
    // The number after the path is the kind's data value, not its position in the drop-down:
    // TOOLGEOM is sent as 25, and 25 is the data of the entry at index 11.
    EXPECT_EQ(jobs[0], "DownloadBEx(" + kConn + "1,25," + pc + "TOOLGEOM.TXT,/,600,100)");
    EXPECT_EQ(jobs[1], "DownloadBEx(" + kConn + "1,13," + pc + "MAGAZINE.TXT,/,600,100)");
    EXPECT_EQ(jobs[2], "DownloadBEx(" + kConn + "1,4," + pc + "MACRO.TXT,/,600,100)");
    // The count starts again with each click, so three single updates give three boxes of 1 rather
    // than 1, 2 and 3.
    EXPECT_EQ(boxes(), std::vector<std::string>(3, "The 1 data have been updated."));
    EXPECT_EQ(prompt.requests()[0].title, "Update CNC Data");
    EXPECT_EQ(prompt.requests()[0].flags, 64);
    EXPECT_EQ(view.closed, 1);
    // An update leaves gCommDone false even after success; an upload that transferred something
    // sets it.
    EXPECT_FALSE(session.gCommDone);
    EXPECT_TRUE(session.gCommDialogActive);
    EXPECT_EQ(session.gDialogCaptions.commCaption(), "Update CNC Data");
}

TEST_F(DataDialogTest, DroppedFoldersAreNotListed) {
    qel::test::writeFile(pc + "MACRO.TXT", "#500=0.\n");
    qel::test::writeFile(pc + "TOOLGEOM.TXT", "G10L11P1R0.\n");
    // Source kind 2 makes the dialog take its files from gDroppedFiles instead of the main
    // window's selection. The folder entry "SUB" is passed over silently, and the source folder is
    // taken from the dropped files' paths.
    session.gCommSourceKind = 2;
    session.gDroppedFiles = {
        {pc + "MACRO.TXT", false}, {pc + "SUB", true}, {pc + "TOOLGEOM.TXT", false}};
    load(1);
    EXPECT_EQ(queue(), (std::vector<std::string>{"TOOLGEOM.TXT", "MACRO.TXT"}));
    EXPECT_EQ(session.gCommSourceFolder, pc);
    // Form_Activate returns true when it closes the dialog because loading left nothing queued.
    // With two files queued it returns false and the dialog stays.
    EXPECT_FALSE(core->Form_Activate());
    EXPECT_EQ(view.closed, 0);

    // A drop of nothing but folders is no error: the queue is empty, no box appears, and the
    // dialog closes on activation without a call to the library.
    session.gDroppedFiles = {{pc + "SUB", true}, {pc + "SUB2/", true}};
    load(1);
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(core->Form_Activate());
    EXPECT_EQ(view.closed, 1);
    EXPECT_TRUE(lib.calls.empty());
    EXPECT_TRUE(prompt.requests().empty());

    // Files of two folders, and a file gone with the element the drop left empty: a box
    // each, nothing listed, and the dialog closes.
    const std::string other = work() + "/other/";
    qel::test::makeDirs(other);
    qel::test::writeFile(other + "MACRO.TXT", "#501=0.\n");
    // The first drop mixes two folders, while a run has one source folder. The second names a file
    // that does not exist, followed by an empty element, which must not bring a box of its own.
    const std::vector<std::vector<foundation::DroppedFile>> refused = {
        {{pc + "MACRO.TXT", false}, {other + "MACRO.TXT", false}}, {{pc + "GONE.TXT", false}, {}}};
    for (const auto& files : refused) {
        prompt.clear();
        session.gDroppedFiles = files;
        load(1);
        EXPECT_TRUE(queue().empty());
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].title, "Update CNC Data");
        EXPECT_TRUE(core->Form_Activate());
    }
    // The boxes are cleared at the start of each round, so this is the box of the second drop: the
    // message, a line break and the full path of the missing file.
    EXPECT_EQ(prompt.requests()[0].text, text(752) + "\r\n" + pc + "GONE.TXT");
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(DataDialogTest, SourceFolderOfEachDirection) {
    // An empty PC folder still gets its closing slash and becomes "/". Nothing is selected here;
    // the source folder is set all the same.
    session.gPcFolder = "";
    load(1);
    EXPECT_EQ(session.gCommSourceFolder, "/");
    update({"MACRO.TXT"});
    EXPECT_EQ(session.gCommSourceFolder, pc);
    EXPECT_EQ(view.caption(C::lblFileName), "File Name:" + pc);
    EXPECT_EQ(view.controls[C::lblFileName].toolTip, pc);
    upload({"MACRO.TXT"});
    EXPECT_EQ(session.gCommSourceFolder, "//DATA/");
    // Only the family name changes here, the catalogue stays that of the KR64e: the source folder
    // of an upload depends on the session's family, and for the KR41e it is empty.
    session.gCncFamily = "KR41e";
    upload({"MACRO.DAT"});
    EXPECT_EQ(session.gCommSourceFolder, "");
}

// ---- Captions and items ----

TEST_F(DataDialogTest, CaptionsAndListsOfEachDirection) {
    update({"MACRO.TXT"});
    EXPECT_EQ(view.caption(C::form), "Update CNC Data");
    EXPECT_EQ(view.caption(C::lblFirst), "Are you sure you want to update the following data?");
    // Upload All and the 8.3 note belong to the upload. In an update they are hidden, and the
    // note's caption is emptied as well.
    EXPECT_FALSE(view.isVisible(C::cmdAll));
    EXPECT_FALSE(view.isVisible(C::lblLast));
    EXPECT_EQ(view.caption(C::lblLast), "");
    EXPECT_EQ(view.entryTexts(C::cmbPath), (std::vector<std::string>{"(Uncertainty)", "1", "2"}));
    const std::vector<std::string> types = view.entryTexts(C::cmbDataType);
    // "(Uncertainty)" and twelve kinds of the catalogue. Its place at index 0 matters: index 0 is
    // what the OK rule treats as not chosen.
    ASSERT_EQ(types.size(), 13u);
    EXPECT_EQ(types[0], "(Uncertainty)");
    EXPECT_EQ(types[1], "Tool offset");
    EXPECT_EQ(view.entryData(C::cmbDataType, 0), -1);
    EXPECT_EQ(view.entryData(C::cmbDataType, 11), 25);

    upload({"MACRO.TXT"});
    EXPECT_EQ(view.caption(C::form), "Upload CNC Data");
    EXPECT_EQ(view.caption(C::lblFirst), "Are you sure you want to upload the following data?");
    EXPECT_EQ(view.caption(C::lblLast),
              "The file name shuold be a 8.3 format to copy this file to CNC via memory card.");
    EXPECT_TRUE(view.isVisible(C::cmdAll));
    EXPECT_EQ(view.caption(C::cmdAll), "Upload All(&A)");
    EXPECT_EQ(view.caption(C::cmdSkip), "Skip(&S)");
    EXPECT_EQ(view.caption(C::cmdOK), "Yes(&Y)");
    EXPECT_EQ(view.caption(C::cmdCAN), "Cancel(&C)");
}

// The name is looked up in the catalogue, and what follows from it is selected and locked. A kind
// common to the paths is locked to path 1. A per-path kind takes its path from the name, "P-2"
// giving 2, but leaves the choice open. An unknown name leaves both drop-downs at "(Uncertainty)"
// and open, with OK off until the user has chosen.
TEST_F(DataDialogTest, LoadingAnItemLocksWhatTheCatalogueKnows) {
    struct Case {
        std::string name;
        int type, path;
        bool typeOpen, pathOpen, ok;
    };
    const Case cases[] = {
        {"TOOL_MNG.TXT", 4, 1, false, false, true},  // common kind
        {"TOOLOFST.P-2", 1, 2, false, true, true},   // per-path kind
        {"NOTES.TXT", 0, 0, true, true, false},      // unknown name
    };
    for (const Case& c : cases) {
        update({c.name});
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.name, c.name);
        EXPECT_EQ(view.selectedEntry(C::cmbDataType), c.type);
        EXPECT_EQ(view.selectedEntry(C::cmbPath), c.path);
        EXPECT_FALSE(view.isEnabled(C::txtFileName));
        EXPECT_EQ(view.isEnabled(C::cmbDataType), c.typeOpen);
        EXPECT_EQ(view.isEnabled(C::cmbPath), c.pathOpen);
        EXPECT_EQ(view.isEnabled(C::cmdOK), c.ok);
        EXPECT_EQ(view.focus, C::cmdSkip);
    }
    // The unknown name: OK once a type and a path are chosen.
    view.selectEntry(C::cmbDataType, 2);
    // This part needs NOTES.TXT to be the last row of the table, since the loop leaves that dialog
    // loaded. A type alone is not enough; OK comes on once the path is chosen too.
    core->Check_OKEnable();
    EXPECT_FALSE(view.isEnabled(C::cmdOK));
    view.selectEntry(C::cmbPath, 1);
    core->Check_OKEnable();
    EXPECT_TRUE(view.isEnabled(C::cmdOK));
    // Upload All follows the same rule as OK, even in an update, where the button is hidden.
    EXPECT_TRUE(view.isEnabled(C::cmdAll));

    // An upload edits the name only.
    upload({"TOOLOFST.P-2"});
    EXPECT_TRUE(view.isEnabled(C::txtFileName));
    EXPECT_FALSE(view.isEnabled(C::cmbDataType));
    EXPECT_FALSE(view.isEnabled(C::cmbPath));
}

// Three conditions have to hold together: a name that is not blank, a type and a path other than
// index 0. The first three rows break one condition each; the last shows that trailing spaces in a
// name do no harm.
TEST_F(DataDialogTest, OkRule) {
    upload({"MACRO.TXT"});
    struct Case {
        std::string name;
        int type, path;
        bool ok;
    };
    const Case cases[] = {{"   ", 2, 1, false},
                          {"MACRO.TXT", 0, 1, false},
                          {"MACRO.TXT", 2, 0, false},
                          {"MACRO.TXT  ", 2, 1, true}};
    for (const Case& c : cases) {
        view.setFileName(c.name);
        view.selectEntry(C::cmbDataType, c.type);
        view.selectEntry(C::cmbPath, c.path);
        core->Check_OKEnable();
        EXPECT_EQ(view.isEnabled(C::cmdOK), c.ok) << "'" << c.name << "' " << c.type << " " << c.path;
        EXPECT_EQ(view.isEnabled(C::cmdAll), c.ok);
    }
}

// ---- Update ----

TEST_F(DataDialogTest, UpdateCallsOfEachFamily) {
    update({"TOOLOFST.P-2"});
    core->cmdOK_Click();
    EXPECT_EQ(lib.callsOf("DownloadBEx"), std::vector<std::string>{"DownloadBEx(" + kConn + "2,1," + pc +
                                                                   "TOOLOFST.P-2,/,600,100)"});
    // The path selected from the name's "P-2" is the one kept in mPathNo and sent as the first
    // number of the call.
    EXPECT_EQ(core->mPathNo, 2);

    // The family decides which library call is used, the catalogue which names are known, so both
    // are switched. The KR41e goes through DownloadAEx, which takes no "/" folder argument.
    // MACROVAR.DAT is sent as kind 4, the number MACRO.TXT has on the KR64e.
    session.gCncFamily = "KR41e";
    ctx->gCncDataCol =
        std::make_unique<foundation::clsCncDataCol>(prompt, foundation::Resource2_TextFn(*ctx));
    ctx->gCncDataCol->Set_CncDataCol(2, "KR41e");
    lib.calls.clear();
    update({"MACROVAR.DAT"});
    core->cmdOK_Click();
    EXPECT_EQ(lib.callsOf("DownloadAEx"),
              std::vector<std::string>{"DownloadAEx(" + kConn + "1,4," + pc + "MACROVAR.DAT,600,100)"});
    EXPECT_TRUE(lib.callsOf("DownloadBEx").empty());
}

// cmdOK_Click returns only when the transfer is over, so the state in between can be seen only
// from a hook that runs while the dialog pumps messages. The hook fires at the second pump, when
// the job is running; the first comes before the transfer starts.
TEST_F(DataDialogTest, StatusAndBusyStateDuringATransfer) {
    update({"MACRO.TXT", "TOOLOFST.TXT"});
    lib.scriptJob({FakePoll::running(10, 100), FakePoll::ended(100, 100)});
    bool busy = false, okOff = false, cancelOn = false, noSink = false;
    pump.atPump(pump.pumps + 2, [&] {
        busy = core->mBusy && view.waitCursor;
        // What could start or alter a transfer is off while one runs. Cancel has to stay on, as it
        // is the user's way to end the run.
        okOff = !view.isEnabled(C::cmdOK) && !view.isEnabled(C::cmdSkip) && !view.isEnabled(C::cmbPath);
        cancelOn = view.isEnabled(C::cmdCAN);
        // The data dialog registers no progress display; the progress is dropped.
        noSink = comm->state().progress.current() == nullptr;
    });
    core->cmdOK_Click();
    EXPECT_TRUE(busy);
    EXPECT_TRUE(okOff);
    EXPECT_TRUE(cancelOn);
    EXPECT_TRUE(noSink);
    // The text is set once for the transfer and emptied after it, so no message is left standing
    // when the next item is shown.
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{"The system is updating the cnc data", ""}));
    EXPECT_FALSE(core->mBusy);
    EXPECT_FALSE(view.waitCursor);
    EXPECT_EQ(view.name, "TOOLOFST.TXT");
}

// One failed item ends the run although another is queued. The box comes from the transfer wrapper
// and names its function; the dialog adds neither a count nor a box of its own.
TEST_F(DataDialogTest, FailedUpdateClosesWithTheWrappersBoxOnly) {
    update({"MACRO.TXT", "TOOLOFST.TXT"});
    lib.scriptJob({FakePoll::failed()});
    core->cmdOK_Click();
    EXPECT_EQ(view.closed, 1);
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_NE(boxes()[0].find("QelComm_DownloadFilePathExWaitB"), std::string::npos);
}

// ---- Cancel ----

TEST_F(DataDialogTest, CancelWhileIdleCloses) {
    update({"MACRO.TXT"});
    core->cmdCAN_Click();
    EXPECT_EQ(view.closed, 1);
    EXPECT_TRUE(lib.calls.empty());
}

// A Cancel ends the run with one box: that the transfer was cancelled or, when the CNC was
// lost before it took the Cancel, that the line was lost after it (the command's end tells
// that, with the reason). Lost before the transfer began (the CNC heard only the connection),
// the transfer is simply cancelled, with the reason.
TEST_F(DataDialogTest, CancelledJobsEndTheRunWithOneBox) {
    LineGoneEnd end(*comm);
    enum Lost { No, InTheTransfer, AtTheConnection };
    for (const Lost lost : {No, InTheTransfer, AtTheConnection})
        for (const int16_t op : {1, 2}) {
            SCOPED_TRACE(std::to_string(op) + (lost == InTheTransfer ? ", the CNC lost in the transfer"
                                               : lost == AtTheConnection
                                                   ? ", the CNC lost at the connection"
                                                   : ""));
            prompt.clear();
            lib.calls.clear();
            loadFor(op, {"MACRO.TXT", "TOOLOFST.TXT"});
            // With the line intact the library takes the Cancel at once. With the line lost it
            // does not, and the job runs on until its scripted failure is polled.
            lib.cancelTakenAtOnce = lost == No;
            FakeError error = FakeError::linkLost();
            // The B family's transfer block, or the connect.
            error.funcCode = lost == AtTheConnection ? 201 : op == 1 ? 222 : 225;
            // The two running polls keep the job alive past the pump at which Cancel is clicked,
            // so the failure arrives after the Cancel and not before it.
            if (lost != No)
                lib.scriptJob({FakePoll::running(), FakePoll::running(), FakePoll::failed(error)});
            else
                lib.scriptJob({FakePoll::running()});
            pump.atPump(pump.pumps + 2, [&] { core->cmdCAN_Click(); });
            {
                // The inner block ends the command before the boxes are read. The lost line is
                // reported at the command's end, so without the block that box would not be there
                // yet.
                QelCommLib::CommandScope command(comm.get());
                core->cmdOK_Click();
            }
            EXPECT_EQ(lib.callsOf("SetCancel").size(), 1u);
            const std::string canceled = op == 1 ? "Download was canceled." : "Upload was canceled.";
            if (lost != No) {
                ASSERT_EQ(boxes().size(), 1u) << ::testing::PrintToString(boxes());
                const std::string head = lost == AtTheConnection ? canceled : text(780);
                // rfind at position 0 tests for a prefix: the box must begin with the headline,
                // then a blank line, then the wrapper's function name. The reason may stand
                // anywhere after that.
                EXPECT_EQ(boxes()[0].rfind(head + "\r\n\r\nQelComm_", 0), 0u) << boxes()[0];
                EXPECT_NE(boxes()[0].find("Connection refused (127.0.0.1)"), std::string::npos)
                    << boxes()[0];
            } else {
                EXPECT_EQ(boxes(), std::vector<std::string>{canceled});
            }
            // Once, although the Cancel was clicked in the middle of cmdOK_Click: the click asks
            // for the end of the run, and the dialog closes when the transfer returns.
            EXPECT_EQ(view.closed, 1);
        }
}

// A Cancel taken before the transfer starts (at its pump, no job waits yet) stops it: no job,
// nothing reported of one, the run ends as cancelled.
TEST_F(DataDialogTest, ACancelTakenBeforeTheTransferStartsIt) {
    for (const int16_t op : {1, 2}) {
        SCOPED_TRACE(op);
        prompt.clear();
        lib.calls.clear();
        loadFor(op, {"MACRO.TXT", "TOOLOFST.TXT"});
        // One pump earlier than in the tests that cancel a running job. The library's log stays
        // empty, so not even SetCancel is called, and the second item is not started either.
        pump.atPump(pump.pumps + 1, [&] { core->cmdCAN_Click(); });
        core->cmdOK_Click();
        EXPECT_TRUE(lib.calls.empty()) << ::testing::PrintToString(lib.calls);
        EXPECT_EQ(boxes(),
                  std::vector<std::string>{op == 1 ? "Download was canceled." : "Upload was canceled."});
        EXPECT_EQ(view.closed, 1);
    }
}

// The item did arrive, so it is reported as transferred and not as cancelled. The Cancel still
// ends the run: the dialog closes with the second item untouched, which is why mRemaining stays 1.
TEST_F(DataDialogTest, CancelTooLateForACompletedTransferReportsIt) {
    for (const int16_t op : {1, 2}) {
        SCOPED_TRACE(op);
        prompt.clear();
        loadFor(op, {"MACRO.TXT", "TOOLOFST.TXT"});
        // The job ends on its own before the library sees the request.
        lib.scriptJob({FakePoll::running(), FakePoll::ended()});
        // SetCancel itself fails, as there is no job left to cancel. That failure must not turn
        // the finished transfer into a failed one.
        lib.fail("SetCancel", FakeError{100, 0, 0, -9, "The job has already ended."});
        pump.atPump(pump.pumps + 2, [&] { core->cmdCAN_Click(); });
        core->cmdOK_Click();
        EXPECT_EQ(boxes().back(),
                  op == 1 ? "The 1 data have been updated." : "The 1 data have been uploaded.");
        EXPECT_EQ(view.closed, 1);
        EXPECT_EQ(core->mRemaining, 1);
    }
}

// ---- Upload ----

TEST_F(DataDialogTest, UploadCallsOfEachFamily) {
    upload({"TOOLOFST.P-2"});
    // The name is trimmed before it becomes the target file. Path 2 and kind 1 still come from the
    // item loaded, not from the name typed in.
    view.setFileName(" tool2.txt ");
    core->cmdOK_Click();
    EXPECT_EQ(lib.callsOf("UploadBEx"),
              std::vector<std::string>{"UploadBEx(" + kConn + "2,1," + up + "tool2.txt,,0,600,100)"});
    EXPECT_TRUE(session.gCommDone);
    EXPECT_EQ(boxes(), std::vector<std::string>{"The 1 data have been uploaded."});
    EXPECT_EQ(view.statusTexts.front(), "The system is uploading the cnc data now");

    // As for the update, family and catalogue change together, and the KR41e has its own call,
    // UploadAEx, with other arguments after the file name.
    session.gCncFamily = "KR41e";
    ctx->gCncDataCol =
        std::make_unique<foundation::clsCncDataCol>(prompt, foundation::Resource2_TextFn(*ctx));
    ctx->gCncDataCol->Set_CncDataCol(2, "KR41e");
    lib.calls.clear();
    upload({"TOOLOFST.DAT"});
    core->cmdOK_Click();
    EXPECT_EQ(lib.callsOf("UploadAEx"), std::vector<std::string>{"UploadAEx(" + kConn + "1,1," + up +
                                                                 "TOOLOFST.DAT,0,0,0,600,100)"});
}

// The target exists, so the question comes before any job. Answer 6 uploads and goes on to the
// next item, 7 goes on without a job, and 2 closes the dialog with the first item still shown.
TEST_F(DataDialogTest, AnswersOfTheOverwriteQuestion) {
    qel::test::writeFile(up + "MACRO.TXT", "old");
    struct Case {
        int32_t answer;
        int jobs;
        int closed;
        std::string shownNext;
    };
    const Case cases[] = {{6, 1, 0, "TOOLOFST.TXT"}, {7, 0, 0, "TOOLOFST.TXT"}, {2, 0, 1, "MACRO.TXT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        lib.calls.clear();
        overwrite.shown.clear();
        overwrite.answers = {c.answer};
        upload({"MACRO.TXT", "TOOLOFST.TXT"});
        core->cmdOK_Click();
        const std::vector<std::string> jobs = lib.callsOf("UploadBEx");
        ASSERT_EQ(static_cast<int>(jobs.size()), c.jobs);
        if (c.jobs) {
            // The 1 after the empty argument allows the library to replace the file; it is 0 when
            // no file was there, as in the upload of tool2.txt.
            EXPECT_EQ(jobs[0], "UploadBEx(" + kConn + "1,4," + up + "MACRO.TXT,,1,600,100)");
        }
        EXPECT_EQ(view.closed, c.closed);
        EXPECT_EQ(view.name, c.shownNext);
        ASSERT_EQ(overwrite.shown.size(), 1u);
        const foundation::OverwriteInputs& in = overwrite.shown[0];
        EXPECT_EQ(in.gMsgMode, 0);
        EXPECT_EQ(in.gMsgOpKind, 7);
        EXPECT_EQ(in.gMsgDestFile, up + "MACRO.TXT");
        // The size of the file written above: "old" is 3 bytes long.
        EXPECT_EQ(in.gMsgDestSize, "3");
        EXPECT_EQ(in.gMsgDestSizeUnit, 1);
        EXPECT_EQ(in.gMsgSrcFile, "MACRO.TXT");
    }
}

// The status bar says what the dialog is busy with, but nothing while the overwrite question
// asks the user; once it is answered, the upload goes on under its text.
TEST_F(DataDialogTest, TheStatusBarSaysNothingWhileTheOverwriteQuestionIsUp) {
    qel::test::writeFile(up + "MACRO.TXT", "old");
    overwrite.answers = {6};
    upload({"MACRO.TXT"});
    // Drops what loading may have written, so that the comparison below covers the click alone.
    view.statusTexts.clear();
    core->cmdOK_Click();
    ASSERT_EQ(overwrite.shown.size(), 1u);
    const std::string uploading = "The system is uploading the cnc data now";
    // The text goes up at the click, is emptied for the question, returns when the answer is 6,
    // and is emptied again at the end.
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{uploading, "", uploading, ""}));
}

// Yes to All is remembered for the later items of the run, but it covers plain files only. A
// folder of the target's name is skipped silently, and a hidden file is still brought before the
// user.
TEST_F(DataDialogTest, YesToAllReplacesFilesButNotFoldersOrHiddenFiles) {
    for (const char* n : {"MACRO.TXT", "TOOLOFST.TXT", ".hidden"}) qel::test::writeFile(up + n, "old");
    qel::test::makeDirs(up + "EXT_WKZ.TXT");
    // Two answers for four clicks: 1 is Yes to All for MACRO.TXT, 7 declines the hidden file.
    // TOOLOFST.TXT and the folder must not use up an answer.
    overwrite.answers = {1, 7};
    upload({"MACRO.TXT", "TOOLOFST.TXT", "EXT_WKZ.TXT", "TOOLSIZE.TXT"});
    core->cmdOK_Click();  // asked: Yes to All
    core->cmdOK_Click();  // replaced without a question
    core->cmdOK_Click();  // a folder: skipped without a question
    EXPECT_EQ(view.name, "TOOLSIZE.TXT");
    view.setFileName(".hidden");
    core->cmdOK_Click();  // a hidden file: the notice
    ASSERT_EQ(overwrite.shown.size(), 2u);
    // Mode 1 is the notice for the hidden file; the ordinary overwrite question has mode 0.
    EXPECT_EQ(overwrite.shown[1].gMsgMode, 1);
    const std::vector<std::string> jobs = lib.callsOf("UploadBEx");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1], "UploadBEx(" + kConn + "1,1," + up + "TOOLOFST.TXT,,1,600,100)");
    // Declining the last item leaves nothing to show, so the dialog closes as it does after a
    // transfer.
    EXPECT_EQ(view.closed, 1);
}

// Upload All runs through the queue with one click and reports one sum at the end. TOOLOFST.TXT is
// declined with 7, so three items give two jobs and a count of 2.
TEST_F(DataDialogTest, UploadAllCountsOnlyWhatItTransferred) {
    qel::test::writeFile(up + "TOOLOFST.TXT", "old");
    overwrite.answers = {7};
    upload({"MACRO.TXT", "TOOLOFST.TXT", "EXT_WKZ.TXT"});
    core->cmdAll_Click();
    EXPECT_EQ(lib.callsOf("UploadBEx").size(), 2u);
    EXPECT_EQ(boxes(), std::vector<std::string>{"The 2 data have been uploaded."});
    EXPECT_EQ(view.closed, 1);
}

// Each scriptJob call covers one job in turn: the first ends well, the second is cancelled, and a
// third job must not start. The count of the item already uploaded is not reported; the cancel box
// is the only one.
TEST_F(DataDialogTest, UploadAllStopsAtACancelledOrFailedItem) {
    upload({"MACRO.TXT", "TOOLOFST.TXT", "EXT_WKZ.TXT"});
    lib.scriptJob({FakePoll::ended()});
    lib.scriptJob({FakePoll::failed(FakeError::canceled())});
    core->cmdAll_Click();
    EXPECT_EQ(lib.callsOf("UploadBEx").size(), 2u);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Upload was canceled."});
    EXPECT_EQ(view.closed, 1);
}

// No such file is on the PC when the dialog looks, so it asks nothing; the library finds one
// during the job. This gives a warning box, not the wrapper's error box, but it ends the run like
// a failure.
TEST_F(DataDialogTest, AnExistingFileFoundByTheLibraryIsAWarning) {
    upload({"MACRO.TXT", "TOOLOFST.TXT"});
    lib.scriptJob({FakePoll::failed(FakeError::pcFileExists())});
    core->cmdOK_Click();
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "The file of same name exists\r\n");
    EXPECT_EQ(prompt.requests()[0].title, "Confirm");
    EXPECT_EQ(prompt.requests()[0].flags, 48);
    EXPECT_EQ(view.closed, 1);
}

// With op 34 the target folder is taken from the tree node under the drop, at the OK click. No
// node, or the top node "PC" with its empty parent, is no folder: nothing is sent, the dialog
// stays open and gCommDest[0] keeps its value.
TEST_F(DataDialogTest, TreeDropTakesTheFolderOfAFolderNode) {
    struct Case {
        std::optional<foundation::DropTargetNode> node;
        bool transferred;
    };
    const Case cases[] = {{std::nullopt, false},
                          {foundation::DropTargetNode{"PC", "", "PC"}, false},
                          {foundation::DropTargetNode{up + "sub", "PC", "sub"}, true}};
    qel::test::makeDirs(up + "sub");
    for (const Case& c : cases) {
        lib.calls.clear();
        upload({"MACRO.TXT"}, 34);
        // Set after loading, over the folder upload() put there, so that the check below shows
        // whether the click itself changed it.
        session.gCommDest[0] = "unchanged";
        session.gDropTargetItem = c.node;
        view.statusTexts.clear();
        core->cmdOK_Click();
        EXPECT_EQ(lib.callsOf("UploadBEx").size(), c.transferred ? 1u : 0u);
        EXPECT_EQ(view.closed, c.transferred ? 1 : 0);
        EXPECT_EQ(session.gCommDest[0], c.transferred ? up + "sub" : "unchanged");
        if (c.transferred) {
            // A transfer by tree drop starts with an empty status text, where an ordinary upload
            // shows its uploading text.
            EXPECT_EQ(view.statusTexts.front(), "");
        }
    }
}

// ---- Layout ----

double bottom(const foundation::LayoutItem& i) { return i.top() + i.height(); }
// Edges are computed from position and size, so the checks below state gaps between controls
// instead of absolute places.
double right(const foundation::LayoutItem& i) { return i.left() + i.width(); }

TEST_F(DataDialogTest, LayoutOfEachDirection) {
    // Text metric of the fake form: "W" is 100 twips wide, a line 240 high.
    struct Place {
        C control;
        C reference;
        bool below;  // else right of
        // In units of 20 twips, the factor used below: a gap of 10 is 200 twips, one of 8 is 160.
        double gaps;
    };
    // The drop-downs' rows: the Path No. drop-down below the Data Type one, each label level
    // with its drop-down, from the left edge of the rows above; what follows is below the
    // Path No. drop-down, from the labels' edge.
    const std::vector<Place> updateTable = {
        {C::lblFileName, C::lblFirst, true, 10}, {C::txtFileName, C::lblFileName, true, 3},
        {C::cmbPath, C::cmbDataType, true, 8},   {C::cmdSkip, C::cmdOK, false, 5},
        {C::cmdCAN, C::cmdSkip, false, 5},
    };
    const std::vector<Place> uploadTable = {
        {C::cmbPath, C::cmbDataType, true, 8},  {C::txtFileName, C::lblFileName, true, 3},
        {C::lblLast, C::txtFileName, true, 10}, {C::cmdOK, C::lblLast, true, 10},
        {C::cmdAll, C::cmdOK, false, 5},        {C::cmdSkip, C::cmdAll, false, 5},
        {C::cmdCAN, C::cmdSkip, false, 5},
    };
    auto middle = [](const FakeItem& i) { return i.top() + i.height() / 2; };
    for (const bool uploading : {false, true}) {
        SCOPED_TRACE(uploading ? "upload" : "update");
        if (uploading)
            upload({"MACRO.TXT"});
        else
            update({"MACRO.TXT"});
        // The list holds the queue but is not shown, so it takes no place in the layout.
        EXPECT_FALSE(view.isVisible(C::lstSource));
        EXPECT_EQ(view.fake(C::lblFirst).left(), 200);
        EXPECT_EQ(view.fake(C::lblFirst).top(), 200);
        for (const Place& p : uploading ? uploadTable : updateTable) {
            const FakeItem& c = view.fake(p.control);
            const FakeItem& r = view.fake(p.reference);
            SCOPED_TRACE(static_cast<int>(p.control));
            if (p.below) {
                EXPECT_EQ(c.left(), r.left());
                // A control below another shares its left edge, and one to the right shares its
                // top. Moving one control therefore moves those placed after it, and a wrong gap
                // shows at the pair where it arises.
                EXPECT_EQ(c.top(), bottom(r) + 20 * p.gaps);
            } else {
                EXPECT_EQ(c.top(), r.top());
                EXPECT_EQ(c.left(), right(r) + 20 * p.gaps);
            }
        }
        const FakeItem& typeLabel = view.fake(C::lblDataType);
        const FakeItem& typeBox = view.fake(C::cmbDataType);
        const FakeItem& pathLabel = view.fake(C::lblPath);
        const FakeItem& pathBox = view.fake(C::cmbPath);
        // The two directions stack the rows differently. An update has the file name first and the
        // drop-downs under it; an upload has the drop-downs right under the first line and the
        // name after them.
        const FakeItem& above = view.fake(uploading ? C::lblFirst : C::txtFileName);
        EXPECT_EQ(typeBox.top(), bottom(above) + 20 * (uploading ? 10 : 8));
        EXPECT_EQ(typeBox.left(), right(typeLabel) + 20 * 20);
        EXPECT_EQ(typeLabel.left(), 200);
        EXPECT_EQ(pathLabel.left(), 200);
        EXPECT_EQ(middle(typeLabel), middle(typeBox));
        EXPECT_EQ(middle(pathLabel), middle(pathBox));
        const FakeItem& next = view.fake(uploading ? C::lblFileName : C::cmdOK);
        EXPECT_EQ(next.top(), bottom(pathBox) + 20 * (uploading ? 8 : 12));
        EXPECT_EQ(next.left(), 200);
        EXPECT_EQ(view.fake(C::cmbDataType).width(), 3700);
        EXPECT_EQ(view.fake(C::cmbPath).width(), 1300);
        EXPECT_EQ(view.fake(C::cmdOK).width(), 900);
        EXPECT_EQ(view.fake(C::cmdSkip).width(), 900);
        EXPECT_EQ(view.fake(C::cmdOK).height(), 600);
        EXPECT_EQ(view.fake(C::cmdCAN).height(), 600);
        // Five ninths of 2500, about 1388.9, is no whole number, so it is compared with a
        // tolerance.
        EXPECT_NEAR(view.fake(C::cmdAll).width(), 2500.0 / 9 * 5, 1e-6);
        // lblLast shares lblFirst's size; its 78 letters (upload), or the 51 of lblFirst
        // (update), are wider than the 50 letters of the name box, which takes that width.
        EXPECT_EQ(view.fake(C::lblLast).width(), uploading ? 7800 : 5100);
        EXPECT_EQ(view.fake(C::txtFileName).width(), view.fake(C::lblLast).width());
        const FakeItem& form = view.fake(C::form);
        // The name box begins at 200 and a margin of 200 follows it: 200 + 7800 + 200 = 8200 for
        // an upload, 200 + 5100 + 200 = 5500 for an update.
        EXPECT_EQ(form.width(), right(view.fake(C::txtFileName)) + 200);
        // The status bar: below Cancel, the full inner width, the main window's height.
        const FakeItem& bar = view.fake(C::sbarComm);
        EXPECT_EQ(bar.top(), bottom(view.fake(C::cmdCAN)) + 100);
        EXPECT_EQ(bar.left(), 0);
        EXPECT_EQ(bar.width(), form.width());
        EXPECT_EQ(bar.height(), 300);
        // The form ends exactly at the lower edge of the status bar, with no margin below it.
        EXPECT_EQ(form.height(), bottom(bar));
    }
}

}  // namespace
}  // namespace qel::comm::test

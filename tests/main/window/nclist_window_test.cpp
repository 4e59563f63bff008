// The CNC side of the main window against the simulated CNC and a loopback FTP server: the
// program directory by family, the data folder, the columns, the status bar and the path
// change, the CNC-side node clicks, the listing events, and the screen refresh.
#include "window/ui/frmqelmain.h"
#include "window/ftpconnection.h"
#include "serverwindowfixture.h"
#include "windowsession.h"

#include "busywatch.h"

#include "comm/progresssink.h"
#include "comm/ui/transferstart.h"
#include "commtest/commfixture.h"
#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "platform/profile.h"
#include "trees/ui/cdtree.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "qttestsupport/inputprobe.h"
#include "qttestsupport/uiapp.h"
#include "support.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTreeView>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <set>
#include <fstream>
#include <memory>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using qel::test::writeFile;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A copy of one list row in standard strings, so expectations compare with literals and stay valid
// after the model is refilled. sub1 to sub4 are the columns after the name, so their meaning
// follows the listing kind: sub3 is the date for a KR41e memory, sub4 for a KR64e one.
struct Row {
    std::string text, sub1, sub2, sub3, sub4, key, tag, icon;
};

// Reads the model and not the view, so the result does not depend on which view is showing, and
// the rows keep the model's order, which the folders-first check relies on.
std::vector<Row> rows(const FileListView* list) {
    std::vector<Row> out;
    for (const FileListRow& r : list->model()->rows())
        out.push_back({r.text.toStdString(), r.sub[0].toStdString(), r.sub[1].toStdString(), r.sub[2].toStdString(),
                       r.sub[3].toStdString(), r.key.toStdString(), r.tag.toStdString(), r.iconKey.toStdString()});
    return out;
}

// Sorted by byte value, so comparisons do not depend on the list's own sort. Upper case comes
// before lower case: "SUB" stands before "nc".
std::vector<std::string> texts(const FileListView* list) {
    std::vector<std::string> out;
    for (const Row& r : rows(list)) out.push_back(r.text);
    std::sort(out.begin(), out.end());
    return out;
}

// Gives the first match, or null. The pointer leads into the vector passed in: with a temporary,
// as in find(rows(...), ...)->icon, it is good only until the end of that statement.
const Row* find(const std::vector<Row>& all, const std::string& text) {
    for (const Row& r : all)
        if (r.text == text) return &r;
    return nullptr;
}

// Joins the column titles with a bar, so one string comparison checks their number, order and
// wording together.
std::string headers(const FileListView* list) {
    std::string out;
    for (const QString& h : list->model()->headers()) out += (out.empty() ? "" : "|") + h.toStdString();
    return out;
}

// A null node gives an empty string, so a check on a missing current item fails with a message
// instead of crashing.
std::string keyOf(QTreeWidgetItem* node) {
    return node ? node->data(0, foundation::ui::kNodeKeyRole).toString().toStdString() : std::string();
}

// A row with nothing but its name. The tests add one as a marker: if it is still there afterwards,
// the list was neither emptied nor refilled.
FileListRow item(const char* text) {
    FileListRow r;
    r.text = QString::fromUtf8(text);
    return r;
}

// The fixed moment behind the expected date texts "2024/03/07 09:05".
cncsim::DateTime march7() { return {2024, 3, 7, 9, 5, 0}; }

// Counts the events of one type that reach a widget from now until it goes.
class EventCount : public QObject {
public:
    // The filter sits on exactly this widget, so the caller must choose the one that gets the
    // event: a list's paint events go to its viewport, its focus events to the view itself.
    EventCount(QWidget* widget, QEvent::Type type) : type_(type) { widget->installEventFilter(this); }
    int count = 0;

protected:
    // Returning false lets the event go on to the widget, so counting does not change what is
    // painted or focused.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count;
        return false;
    }

private:
    QEvent::Type type_;
};

// Bases are built from left to right and destroyed in reverse, so WithApp is in place before the
// window fixture and outlasts it. A test goes through a fixed order: start the simulator, write
// the configuration with its port, start the session, then connect.
class NcListWindowTest : private test::WithApp, public ServerWindowTest<Session> {
protected:
    // Has to run before start(), which loads the session from these folders, and after the
    // simulator has started when a machine entry needs its port.
    void configure(const std::string& machines) { writeWindowConfig(dataFolder, appFolder, machines); }

    // The CNC of a preset, its clock at March 7.
    cncsim::Sim& startPreset(const std::string& name) {
        cncsim::MachineSetup setup = cncsim::loadPreset(name, cncsim::defaultPresetFolder());
        // The preset's own clock is replaced, so dates do not depend on the day of the test run.
        setup.config.clock = {true, march7()};
        return startSim(setup.config, {}, &setup);
    }

    // A number-addressed CNC of two paths: programs 1, 12 and 123456 with comments on path
    // 1, program 5 on path 2, 12 running, and data kinds on both paths.
    cncsim::Sim& startNumberCnc() {
        cncsim::Config config;
        config.paths = {cncsim::PathIdentity{}, cncsim::PathIdentity{}};
        config.paths[0].cnc_type = config.paths[1].cnc_type = "41";
        config.eight_digit = true;
        config.clock = {true, march7()};
        config.setData(1, "G10L10P1R0.", 1);
        config.setData(1, "G10L10P1R1.", 2);
        config.setData(4, "#500=0.", 2);
        config.setData(5, "G10L2P1X0.Y0.Z0.", 0);
        config.setData(12, "T1,H1,D1", 0);
        cncsim::Sim& sim = startSim(config);
        sim.putProgram(1, 1, "O0001(FIRST)\nM30\n");
        sim.putProgram(1, 12, "O0012(SECOND)\nG0X0\nM30\n");
        sim.putProgram(1, 123456, "O123456(THIRD)\nM30\n");
        sim.putProgram(2, 5, "O0005(OTHER PATH)\nM30\n");
        sim.setMainProgram(1, 12);
        sim.setRunning(1, true, 12);
        return sim;
    }

    // False (after the reason) when the window did not come up.
    [[nodiscard]] bool start() {
        run = std::make_unique<Session>();
        // A result of -1 means that the window is up. For other values the last message box goes
        // into the failure text, if there was one.
        const int rc = run->load();
        EXPECT_EQ(rc, -1) << (run->prompt.requests().empty() ? "" : run->prompt.requests().back().text);
        if (rc != -1) return false;
        // A fixed size gives the tests that click at item positions and count paints the same
        // layout to start from.
        run->window.resize(1024, 768);
        return true;
    }

    // Returns the machine's node. With multiPath the tree also has a node for each path under it,
    // such as "1/1/" and "1/2/", which the path tests click.
    QTreeWidgetItem* connect(int mcn, int path = 1, bool multiPath = false) {
        return connectMachine(*run, mcn, path, multiPath);
    }

    // The texts of the recorded message boxes, oldest first, since the start or the last
    // prompt.clear(). A test that expects a new box must clear the old ones or know that there
    // were none.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& r : run->prompt.requests()) out.push_back(r.text);
        return out;
    }
    // Reads the log file anew on each call, so lines written since the last look are included.
    std::vector<std::string> mainLog() const { return foundation::test::logTexts(appFolder + "/Log/QelMain.txt"); }
    bool logHas(const std::string& needle) const {
        for (const std::string& l : mainLog())
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    // Tree keys are the machine number and the path with a closing slash, "4/CNC_MEM/USER/". The
    // keys of list rows have no closing slash, "4/CNC_MEM".
    QTreeWidgetItem* node(const std::string& key) const { return foundation::ui::findNodeByKey(run->window.tvwFtp, key); }
    // Looks at both sides of the lock: a depth of 0 shows that each lock was matched by an unlock,
    // and the two probes show that the widgets really take input again.
    void expectUnlocked() const {
        EXPECT_EQ(run->window.screenLock().depth(), 0);
        EXPECT_TRUE(qel::test::takesInput(run->window.lvwNcFile->currentView()));
        EXPECT_TRUE(qel::test::takesInput(run->window.tvwFtp));
    }

    static void screenshot(QWidget* w, const std::string& name) {
        const QString dir = QStringLiteral(QEL_TEST_OUTPUT_DIR);
        QDir().mkpath(dir);
        // Pending layout and paint events are handled first, so the picture shows the finished
        // state. The result of the save is not checked: a picture that cannot be written does not
        // fail a test.
        QApplication::processEvents();
        w->grab().save(dir + "/" + qs(name) + ".png");
    }
};

TEST_F(NcListWindowTest, ANumberAddressedMemoryListsItsProgramsWithDetailsAndTheRunningMark) {
    cncsim::Sim& sim = startNumberCnc();
    // Both machines point at the same simulator, so the differences seen later between M01 and M02
    // come from the configured family and not from other programs.
    configure(machine(1, "M01", "KR41e", 2, sim.port()) + machine(2, "M02", "KR27e", 1, sim.port()));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(1);
    w.Set_LowerListMode(4);
    // Comm_ReadDirectory talks to the CNC, so the test has to call it inside a command. The
    // handlers, such as clsFtpTree_NodeClick, are called without this wrapper.
    w.ncCommand([&] { w.Comm_ReadDirectory(); });
    const auto all = rows(w.lvwNcFile);
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"O0001", "O0012", "O123456"}));
    ASSERT_NE(find(all, "O0001"), nullptr);
    const Row& first = *find(all, "O0001");
    EXPECT_EQ(first.sub1, "(FIRST)");
    // The size is right-aligned in a field of 11 characters, so it begins with a blank and ends
    // with a digit. The number itself is left open here; the data server test checks exact texts.
    EXPECT_EQ(first.sub2.size(), 11u);
    EXPECT_EQ(first.sub2.front(), ' ');
    EXPECT_NE(first.sub2.back(), ' ');
    EXPECT_EQ(first.sub3, "2024/03/07 09:05");
    EXPECT_EQ(first.icon, "NC_PROG");
    // The fixture has program 12 running on path 1, so this row alone gets the marked icon.
    EXPECT_EQ(find(all, "O0012")->icon, "NC_PROG_SELECT");
    EXPECT_EQ(find(all, "O123456")->icon, "NC_PROG");
    EXPECT_EQ(headers(w.lvwNcFile), "O Number|Comment|Size(Chr)|Last modification Date");
    EXPECT_EQ(w.sbarNcFile->panelText(1).toStdString(), "Program Memory:");
    EXPECT_EQ(w.sbarNcFile->panelText(3).toStdString(), "Series 41e ");
    // The last panel shows the current folder, and a memory addressed by O numbers has none to
    // show.
    EXPECT_FALSE(w.sbarNcFile->panel(4)->isVisible());
    // The streamed boxes().front() is evaluated only when the check fails, that is when there is a
    // box; an empty vector is never read.
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    expectUnlocked();
    screenshot(&w, "nclist_number_details");

    // Eight digits above 9999 under display type 2.
    sim.putProgram(1, 10000, "O10000(FOURTH)\nM30\n");
    // 10000 is the smallest number with five digits: it becomes O00010000 and 123456 becomes
    // O00123456, while 12 stays O0012. The listing before the change gave O123456.
    w.session().gONumberDispType = 2;
    w.ncCommand([&] { w.Comm_ReadDirectory(); });
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"O0001", "O00010000", "O0012", "O00123456"}));

    // A KR27e memory: no dates, no date column, no date sort.
    connect(2);
    w.ncCommand([&] { w.Comm_ReadDirectory(); });
    EXPECT_EQ(headers(w.lvwNcFile), "O Number|Comment|Size(Chr)");
    // Display type 2 is still set here, but 12 lies below 10000, so the name keeps its four
    // digits.
    ASSERT_NE(find(rows(w.lvwNcFile), "O0012"), nullptr);
    EXPECT_EQ(find(rows(w.lvwNcFile), "O0012")->sub3, "");
    EXPECT_EQ(find(rows(w.lvwNcFile), "O0012")->sub1, "(SECOND)");
    EXPECT_FALSE(w.menuItem("mnuViewLowerArrange", 6)->isVisible());
    EXPECT_EQ(w.sbarNcFile->panelText(3).toStdString(), "Series 27e ");
}

TEST_F(NcListWindowTest, ThePathChangeReadsThatPathAndAnEmptyDirectoryKeepsTheColumns) {
    cncsim::Sim& sim = startNumberCnc();
    configure(machine(1, "M01", "KR41e", 2, sim.port()));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(1, 1, true);
    w.ncCommand([&] { w.Comm_ReadDirectory(); });
    // The three programs of path 1 have to be listed first; otherwise the single program of path 2
    // below would not prove a change.
    ASSERT_EQ(w.lvwNcFile->itemCount(), 3);

    w.Change_PathNo(2, false);
    EXPECT_EQ(w.session().gPathNo, 2);
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"O0005"}));
    // Menu entries count from zero: entry 1 is path 2 and entry 0 is path 1.
    EXPECT_TRUE(w.menuItem("mnuCommPath", 1)->isChecked());
    EXPECT_FALSE(w.menuItem("mnuCommPath", 0)->isChecked());
    EXPECT_EQ(keyOf(w.tvwFtp->currentItem()), "1/2/");
    EXPECT_EQ(w.sbarNcFile->panelText(2).toStdString(), "M01 (Path No.:2)  ");

    // The menu has ten entries, 0 to 9, for paths 1 to 10, so 0 and 11 lie just outside on either
    // side. Both leave path number 0 and no check mark, and the list of path 2 stays as it was
    // because nothing is read.
    for (int path : {0, 11}) {
        SCOPED_TRACE(path);
        w.Change_PathNo(path, false);
        EXPECT_EQ(w.session().gPathNo, 0);
        for (int16_t i = 0; i <= 9; ++i) EXPECT_FALSE(w.menuItem("mnuCommPath", i)->isChecked());
        EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"O0005"}));
    }

    // The path's directory empties: the list empties under the same columns.
    sim.resetStorage();
    // The path number is 0 after the loop, so this is a real change to path 2 and leads to a new
    // listing.
    w.Change_PathNo(2, false);
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    EXPECT_EQ(headers(w.lvwNcFile), "O Number|Comment|Size(Chr)|Last modification Date");
    EXPECT_EQ(w.sbarNcFile->panelText(3).toStdString(), "Series 41e ");
    expectUnlocked();
}

TEST_F(NcListWindowTest, AKR8eVListsOnlyItsPathFolderAndMarksARunningProgramByNameWithoutError) {
    cncsim::Sim& sim = startPreset("KR8eV");
    // One subfolder in the path's own folder and one neighbouring path folder: neither SUB nor a
    // program of PATH2 may turn up in the listing of path 1.
    for (const char* f : {"//CNC_MEM/USER/PATH1/SUB/", "//CNC_MEM/USER/PATH2/"}) sim.makeFolder(f);
    cncsim::FileData data;
    data.bytes = "%\nO0001\nM30\n%\n";
    data.comment = "(FIRST)";
    data.modified = {2024, 3, 7, 9, 5, 30};
    for (const char* p : {"//CNC_MEM/USER/PATH1/O0001", "//CNC_MEM/USER/PATH1/O0012", "//CNC_MEM/USER/PATH1/MAIN",
                          "//CNC_MEM/USER/PATH2/O0005"})
        ASSERT_TRUE(sim.putFile(p, data)) << p;
    // The running program is given by its full path and has no O number, so the mark has to be
    // found by comparing names.
    sim.setMainPath(1, "//CNC_MEM/USER/PATH1/MAIN");
    configure(machine(3, "M03", "KR8eV", 1, sim.port()));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(3);
    w.ncCommand([&] { w.Comm_ReadDirectory(); });
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"MAIN", "O0001", "O0012"}));
    auto all = rows(w.lvwNcFile);
    ASSERT_NE(find(all, "MAIN"), nullptr);
    EXPECT_EQ(find(all, "MAIN")->icon, "NC_PROG_SELECT");
    EXPECT_EQ(find(all, "O0001")->icon, "NC_PROG");
    EXPECT_EQ(find(all, "O0001")->sub3.substr(0, 16), "2024/03/07 09:05");
    // This family's date includes the seconds: 19 characters as in "2024/03/07 09:05:30", where
    // the KR41e listing has 16.
    EXPECT_EQ(find(all, "O0001")->sub3.size(), 19u);
    EXPECT_TRUE(boxes().empty()) << boxes().front();

    // The running program lies in another folder: nothing here is marked.
    sim.setMainPath(1, "//CNC_MEM/USER/PATH2/O0005");
    w.ncCommand([&] { w.Comm_ReadDirectory(); });
    all = rows(w.lvwNcFile);
    // Stops the test on a wrong count, so the loop below cannot pass by running over an empty
    // list.
    ASSERT_EQ(all.size(), 3u);
    for (const Row& r : all) EXPECT_EQ(r.icon, "NC_PROG") << r.text;
    EXPECT_TRUE(boxes().empty());
    expectUnlocked();
}

TEST_F(NcListWindowTest, TheDataFolderListsTheKindsOfBothPathsInDataMode) {
    cncsim::Sim& sim = startNumberCnc();
    configure(machine(1, "M01", "KR41e", 2, sim.port()));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    QTreeWidgetItem* mcn = connect(1, 1, true);
    w.Set_LowerListMode(4);
    QTreeWidgetItem* data = node("1/[DATA]/");
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->parent(), mcn);
    // The click handler does the whole job itself: it switches to data mode, rebuilds the columns
    // and reads the listing before it returns, so the results can be checked at once.
    w.clsFtpTree_NodeClick(data);
    EXPECT_TRUE(w.session().gNcDataMode);
    EXPECT_EQ(headers(w.lvwNcFile), "File Name|Type|Path No.");
    const auto all = rows(w.lvwNcFile);
    ASSERT_FALSE(all.empty()) << (boxes().empty() ? "" : boxes().front());
    std::set<std::string> paths;
    for (const Row& r : all) {
        EXPECT_EQ(r.icon, "NC_DATA");
        EXPECT_FALSE(r.sub1.empty()) << r.text;
        paths.insert(r.sub2);
    }
    // The path number is padded to two characters, hence the blank in front. The set shows that
    // kinds of both paths were listed, whatever their number.
    EXPECT_EQ(paths, (std::set<std::string>{" 1", " 2"}));
    // With two paths the path number is part of the file name: the tool offsets of path 2 end in
    // ".P-2".
    EXPECT_NE(find(all, "TOOLOFST.P-2"), nullptr);
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    // Data mode is a flag of its own: the connection kind stays 1, as for the program memory.
    EXPECT_EQ(w.session().gConnKind, 1);
    EXPECT_EQ(w.sbarNcFile->panelText(4).toStdString(), "[DATA]");
    // The listing's temporary file has to be gone after a good listing, and also after the failed
    // one at the end of this test.
    EXPECT_FALSE(qel::test::fileExists(w.session().gTempPath + "AllDataDirectory.txt"));
    // The main status bar shows the number of items. Only the number is looked for, so the wording
    // around it is free to change.
    EXPECT_NE(w.sbarMain->panelText(1).toStdString().find(std::to_string(all.size())), std::string::npos);
    expectUnlocked();
    screenshot(&w, "nclist_data_folder");

    // A kind the catalogue has no name for (it knows one path only) is skipped after its box.
    run->ctx.gCncDataCol =
        std::make_unique<foundation::clsCncDataCol>(run->prompt, foundation::Resource2_TextFn(run->ctx));
    // This catalogue is built for one path, while the CNC still reports two. Tool offsets are then
    // named "TOOLOFST.DAT", and a kind of path 2 finds no name at all.
    run->ctx.gCncDataCol->pInitialize(1, nullptr);
    run->ctx.gCncDataCol->Set_CncDataCol(1, "KR41e");
    w.ncCommand([&] { w.Comm_DataFolder(); });
    EXPECT_NE(find(rows(w.lvwNcFile), "TOOLOFST.DAT"), nullptr);
    EXPECT_EQ(find(rows(w.lvwNcFile), "TOOLOFST.P-2"), nullptr);
    ASSERT_FALSE(boxes().empty());
    // rfind with start position 0 matches only at the very beginning, so this checks that the text
    // starts with the phrase. No box had been shown before this listing, so the first one belongs
    // to it.
    EXPECT_EQ(boxes().front().rfind("Non-display :Type=", 0), 0u) << boxes().front();
    EXPECT_NE(boxes().front().find("Path=2"), std::string::npos) << boxes().front();

    // A failed listing: the wrapper's box, an empty list, still in data mode.
    sim.stop();
    // The boxes of the skipped kinds are still recorded; without the clear they would pass for the
    // report of the failure.
    run->prompt.clear();
    // Switched off by hand, so that data mode being on afterwards shows that Comm_DataFolder sets
    // it even when the listing fails.
    w.session().gNcDataMode = false;
    w.ncCommand([&] { w.Comm_DataFolder(); });
    EXPECT_FALSE(boxes().empty());
    EXPECT_TRUE(w.session().gNcDataMode);
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    EXPECT_EQ(headers(w.lvwNcFile), "File Name|Type|Path No.");
    EXPECT_FALSE(qel::test::fileExists(w.session().gTempPath + "AllDataDirectory.txt"));
    expectUnlocked();
}

TEST_F(NcListWindowTest, TheColumnsRebuildOnlyWhenTheListingKindChanges) {
    // No simulator runs here. The test sets the session fields itself and calls Set_NcListColumns
    // directly, so no CNC call is needed.
    configure(machine(1, "M01", "KR41e", 1, 8193) + machine(4, "M04", "KR64e", 2, 8193));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    // After the start: no connection, no headers, only the name sort.
    EXPECT_FALSE(w.lvwNcFile->detailView()->header()->isVisible());
    for (int16_t i = 1; i <= 6; ++i) EXPECT_FALSE(w.menuItem("mnuViewLowerArrange", i)->isVisible()) << i;
    EXPECT_EQ(w.menuItem("mnuViewLowerArrange", 0)->text().toStdString(), "Sort by Name(&F)");

    foundation::SessionState& s = w.session();
    s.gConnKind = 1;
    s.gConnMcnNo = 4;
    s.gCncFamily = "KR64e";
    w.Set_NcListColumns();
    EXPECT_EQ(headers(w.lvwNcFile), "File Name|Type|Comment|Size(KB)|Last modification Date");
    // This checks menu entry 2, an entry that the next family does not offer. The rebuild then has
    // to drop the choice and fall back to entry 0.
    w.Set_LowerSortItem(3, true);
    EXPECT_TRUE(w.menuItem("mnuViewLowerArrange", 2)->isChecked());
    // The marker row shows whether the columns were rebuilt: a rebuild empties the list, a second
    // call for the same kind must leave the row in place.
    w.lvwNcFile->addItem(item("O0001"));
    w.Set_NcListColumns();
    EXPECT_EQ(w.lvwNcFile->itemCount(), 1);

    s.gCncFamily = "KR41e";
    s.gConnMcnNo = 1;
    w.Set_NcListColumns();
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    EXPECT_EQ(headers(w.lvwNcFile), "O Number|Comment|Size(Chr)|Last modification Date");
    EXPECT_FALSE(w.menuItem("mnuViewLowerArrange", 2)->isVisible());
    EXPECT_FALSE(w.menuItem("mnuViewLowerArrange", 2)->isChecked());
    EXPECT_TRUE(w.menuItem("mnuViewLowerArrange", 0)->isChecked());
    EXPECT_EQ(w.menuItem("mnuViewLowerArrange", 0)->text().toStdString(), "Sort by O Number(&O)");

    // The data-folder listing's columns, then a rebuild for the next memory listing.
    s.gConnKind = 3;
    w.Set_NcListColumns();
    EXPECT_EQ(headers(w.lvwNcFile), "File Name|Type|Path No.");
    EXPECT_EQ(w.menuItem("mnuViewLowerArrange", 3)->text().toStdString(), "Sort by Path No.(&P)");
    s.gConnKind = 1;
    // A second marker: the family and machine are the same as before, so the list being emptied
    // shows that the change of gConnKind alone causes a rebuild.
    w.lvwNcFile->addItem(item("x"));
    w.Set_NcListColumns();
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    EXPECT_EQ(headers(w.lvwNcFile), "O Number|Comment|Size(Chr)|Last modification Date");
}

TEST_F(NcListWindowTest, TheStatusBarShowsTheDataServerPathAndSwapsTheTransferType) {
    configure(machine(1, "M01", "KR8eV", 1, 8193));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(1);
    foundation::SessionState& s = w.session();
    // The data server state is set by hand; the test is about how the status bar is put together
    // from the session fields, not about a transfer.
    s.gConnKind = 2;
    s.gFtpRootDir = "/ncdata";
    s.gNcCurrentKey = "1/DATA/NC/";
    s.gFtpTransferType = true;
    w.Set_NcStatusBar("KR8eV", "FTP", true);
    EXPECT_EQ(w.sbarNcFile->panelText(1).toStdString(), "Data Server:");
    EXPECT_EQ(w.sbarNcFile->panelText(3).toStdString(), "Series 8e-V (BINARY) ");
    // The path is the server's root followed by the current key without its machine number:
    // "/ncdata" and "1/DATA/NC/" give "/ncdata/DATA/NC/".
    EXPECT_EQ(w.sbarNcFile->panelText(4).toStdString(), "/ncdata/DATA/NC/");
    // isVisibleTo asks whether the panel would show together with its bar, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(w.sbarNcFile->panel(4)->isVisibleTo(w.sbarNcFile));
    EXPECT_EQ(s.gProtocol, "FTP");
    s.gFtpTransferType = false;
    // Only the flag was changed, so this call has to rebuild the panel text from the session,
    // without a new Set_NcStatusBar.
    w.ChangeFtpTransferTypeDisplay();
    EXPECT_EQ(w.sbarNcFile->panelText(3).toStdString(), "Series 8e-V (TEXT) ");
    // The end of a connection: the area and source stay, the rest goes.
    w.Set_NcStatusBar("", "", false);
    EXPECT_EQ(w.sbarNcFile->panelText(1).toStdString(), "Data Server:");
    EXPECT_EQ(w.sbarNcFile->panelText(2).toStdString(), "M01 ");
    EXPECT_EQ(w.sbarNcFile->panelText(3).toStdString(), "");
    EXPECT_EQ(w.sbarNcFile->panelText(4).toStdString(), "");
    EXPECT_TRUE(w.sbarNcFile->toolTip().isEmpty());
    // Nothing to refresh without a connection.
    s.gConnKind = 0;
    // With gConnKind at 0 the refresh must return without touching the list, so the marker row
    // survives.
    w.lvwNcFile->addItem(item("kept"));
    w.Refresh_NcSide();
    EXPECT_EQ(w.lvwNcFile->itemCount(), 1);
}

// The window's own FTP client feeds the transfer dialog's progress and keeps the window
// live during a transfer, so the dialog repaints and its Cancel is taken.
TEST_F(NcListWindowTest, TheWindowsFtpClientReportsProgressAndPumpsDuringATransfer) {
    const std::string root = work() + "/server";
    fs::create_directories(root);
    // 3 << 20 is 3145728 bytes. The size of the file on the server is compared with the same
    // number at the end.
    writeFile(work() + "/big.nc", std::string(3 << 20, 'x'));
    qel::test::FtpServerOptions options;
    options.root = root;
    options.user = "op";
    options.password = "secret";
    qel::test::FtpServer server(options);
    configure(machine(1, "M01", "KR41e", 1, 8193));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    ASSERT_NE(run->program.comm(), nullptr);

    // Keeps the first argument of each progress call, the amount done so far; the total is
    // ignored.
    struct Sink : comm::ProgressSink {
        std::vector<int64_t> done;
        void progress(int64_t d, int64_t) override { done.push_back(d); }
    } sink;
    // The scope is declared after the sink and so ends before it; the registration never outlives
    // the object it points to.
    comm::ProgressSinks::Scope scope(run->program.comm()->state().progress, sink);
    // The client has to come from the window: progress reports and event handling during a
    // transfer are what the window's own client adds, and they are the subject of this test.
    std::unique_ptr<trees::clsFtpClient> client = w.ftp().newClient();
    client->Port(server.port());
    bool pumped = false;
    w.ncCommand([&] {
        // Inside a lambda a failed ASSERT leaves only the lambda, not the test. The checks after
        // the command still run and would then fail as well.
        ASSERT_TRUE(client->Connect("127.0.0.1", "op", "secret", 1)) << client->CommResponse();
        // A zero timer fires only when events are processed. The test itself processes none before
        // it checks pumped, so the flag shows that the command did so.
        QTimer::singleShot(0, [&] { pumped = true; });
        ASSERT_TRUE(client->PutFile(work() + "/big.nc", "/BIG.NC")) << client->CommResponse();
    });
    EXPECT_TRUE(pumped) << "window messages were processed during the put";
    ASSERT_FALSE(sink.done.empty());
    EXPECT_GT(sink.done.front(), 0);
    EXPECT_EQ(fs::file_size(root + "/BIG.NC"), 3u << 20);
    // Its goodbye is a call like any other: inside a command.
    w.ncCommand([&] { client.reset(); });
}

TEST_F(NcListWindowTest, TheDataServerListingSkipsNamesThatAreNoPlainNamesAndKeepsBigSizes) {
    const std::string root = work() + "/server";
    fs::create_directories(root + "/DATA/NC");
    fs::create_directories(root + "/SUB");
    // SUB beside sub, and NC beside nc, need a file system that tells case apart; elsewhere each
    // pair would be one entry.
    fs::create_directories(root + "/sub");
    for (const char* f : {"NC", "nc", "a\\b", "O0001"}) writeFile(root + "/" + f, "O0001\n");
    writeFile(root + "/EMPTY", "");
    {
        std::ofstream big(root + "/BIG", std::ios::binary);
        // Seeking to the last byte and writing it gives a file of 3 * 2^30 = 3221225472 bytes
        // without writing the rest. That is beyond the largest signed 32-bit number, 2147483647,
        // so a narrower size anywhere on the way would show.
        big.seekp((3LL << 30) - 1);
        big.put('\0');
    }
    qel::test::FtpServerOptions options;
    options.root = root;
    options.user = "op";
    options.password = "secret";
    // Names with a slash cannot exist as files in one folder, so the server is told to add them to
    // its listing as they stand.
    options.rawNames = {"../evil", "a/b"};
    qel::test::FtpServer server(options);
    configure(machine(1, "M01", "KR41e", 1, 8193));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(1);
    // The connection kind has to be set before the columns are built, since they follow from it.
    w.session().gConnKind = 2;
    w.Set_NcListColumns();
    trees::FtpClientValues values;
    trees::FtpClientEnv env(run->ctx, values);
    trees::clsFtpClient client(std::move(env));
    client.Port(server.port());
    ASSERT_TRUE(client.Connect("127.0.0.1", "op", "secret", 1)) << client.CommResponse();
    // From here on the client's listing events go straight to the window's handler, which fills
    // the CNC list.
    client.addObserver(&w.ncFtpListEvents());
    // The list's tag is the front part of each row's key: "1/" and the folder DATA give "1/DATA".
    // It has to be set before the listing starts.
    w.lvwNcFile->setTag("1/");
    client.SetCurrentFiles("/");

    const auto all = rows(w.lvwNcFile);
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"BIG", "DATA", "EMPTY", "NC", "O0001", "SUB", "nc", "sub"}));
    ASSERT_NE(find(all, "BIG"), nullptr);
    // Ten digits and one blank fill the field of 11 exactly. The file with 6 bytes, "O0001" and
    // the line end, gets ten blanks and the 6; a size of zero is shown as a bare "0".
    EXPECT_EQ(find(all, "BIG")->sub2, " 3221225472");
    EXPECT_EQ(find(all, "EMPTY")->sub2, "0");
    EXPECT_EQ(find(all, "O0001")->sub2, "          6");
    EXPECT_EQ(find(all, "O0001")->sub1, "Program");
    EXPECT_EQ(find(all, "O0001")->icon, "NC_PROG");
    EXPECT_EQ(find(all, "O0001")->sub3.size(), 19u);
    const Row& dir = *find(all, "DATA");
    EXPECT_EQ(dir.tag, "DIR");
    EXPECT_EQ(dir.key, "1/DATA");
    EXPECT_EQ(dir.sub1, "Folder");
    EXPECT_EQ(dir.icon, w.strCloseIcon);
    // Keys differ in case as the names do.
    EXPECT_EQ(find(all, "SUB")->key, "1/SUB");
    EXPECT_EQ(find(all, "sub")->key, "1/sub");
    // A skipped name is not dropped silently: each one stands in quotes in the main log.
    for (const char* name : {"a\\b", "../evil", "a/b"})
        EXPECT_TRUE(logHas("\"" + std::string(name) + "\"")) << name;
    // The password was used for this login, so each log line is searched for it.
    for (const std::string& line : mainLog()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_FALSE(w.pbarMain->isVisible());
    // The handler is taken off before the client disconnects, so nothing the client reports from
    // then on reaches the list.
    client.removeObserver(&w.ncFtpListEvents());
    client.DisConnect();
}

TEST_F(NcListWindowTest, ARepeatedNameGivesTwoItemsAndOneKeyAndTheListingCompletes) {
    configure(machine(1, "M01", "KR64e", 1, 8193));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(1);
    // The tag is set by hand because no real listing has run; the expected keys below start with
    // it.
    w.lvwNcFile->setTag("1/CNC_MEM/");
    // A scripted server that lists one folder twice, with "." and "..".
    trees::clsFtpClientEvents& ftp = w.ncFtpListEvents();
    // The announced count takes in "." and "..", which give no row, and both USER entries.
    int32_t count = 4;
    ftp.BeginEnumFiles(count);
    for (const char* name : {".", "..", "USER", "USER"}) {
        std::string n = name, c, wr = "2024/03/07 09:05:00", a;
        int64_t size = 0;
        int32_t attr = 0x10;
        ftp.EnumFile2(n, size, attr, c, wr, a);
    }
    bool done = true;
    ftp.EndEnumFile(done);
    auto all = rows(w.lvwNcFile);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].key, "1/CNC_MEM/USER");
    // A key must stay unique within the list, so the second USER row is kept but gets an empty
    // key, and the log mentions it once.
    EXPECT_EQ(all[1].key, "");
    int twice = 0;
    for (const std::string& l : mainLog()) twice += l.find("listed twice") != std::string::npos;
    EXPECT_EQ(twice, 1);
    EXPECT_FALSE(w.pbarMain->isVisible());

    // The drive listing of the CNC-memory source: a folder item without details.
    trees::clsSxEvents& sx = w.ncSxListEvents();
    int32_t one = 1;
    // A new begin event empties the list: the two USER rows are gone, and one row is left after
    // the drive.
    sx.BeginEnumFiles(one);
    std::string drive = "CNC_MEM";
    sx.EnumDrive(drive);
    sx.EndEnumFile(done);
    all = rows(w.lvwNcFile);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].text, "CNC_MEM");
    // The tag from above still applies, so "1/CNC_MEM/" and the drive name "CNC_MEM" are simply
    // put together.
    EXPECT_EQ(all[0].key, "1/CNC_MEM/CNC_MEM");
    EXPECT_EQ(all[0].sub1, "Folder");
    EXPECT_EQ(all[0].sub2, "");
    EXPECT_EQ(all[0].tag, "DIR");
}

TEST_F(NcListWindowTest, AKR64eMemoryListsItsFoldersDrivesAndCard) {
    cncsim::Sim& sim = startPreset("KR64e");
    sim.makeFolder("//CNC_MEM/USER/PATH1/SUB/");
    cncsim::FileData data;
    data.bytes = "%\nO0001\nM30\n%\n";
    data.modified = {2024, 3, 7, 9, 5, 30};
    ASSERT_TRUE(sim.putFile("//CNC_MEM/USER/PATH1/O0001", data));
    ASSERT_TRUE(sim.putCardFile("O0100", data));
    sim.setCurrentFolders(1, "//CNC_MEM/USER/PATH1/", "//CNC_MEM/USER/PATH1/");
    configure(machine(4, "M04", "KR64e", 2, sim.port(), 8));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    w.Set_LowerListMode(4);
    connect(4);
    w.ncCommand([&] { w.Comm_ReadDirectory(); });
    // The folder comes from the CNC: its current folder "//CNC_MEM/USER/PATH1/" becomes the key
    // with the machine number 4 in front.
    EXPECT_EQ(w.session().gNcCurrentKey, "4/CNC_MEM/USER/PATH1/");
    auto all = rows(w.lvwNcFile);
    ASSERT_NE(find(all, "SUB"), nullptr) << (boxes().empty() ? "" : boxes().front());
    EXPECT_EQ(find(all, "SUB")->tag, "DIR");
    EXPECT_EQ(find(all, "SUB")->key, "4/CNC_MEM/USER/PATH1/SUB");
    // An eight-digit CNC names the program with eight digits.
    ASSERT_NE(find(all, "O00000001"), nullptr);
    EXPECT_EQ(find(all, "O00000001")->sub1, "Program");
    // This family has a type column as well, which moves the date from sub3 to sub4.
    EXPECT_EQ(find(all, "O00000001")->sub4.substr(0, 10), "2024/03/07");
    // Folders come first.
    EXPECT_EQ(all.front().tag, "DIR");
    EXPECT_EQ(w.sbarNcFile->panelText(4).toStdString(), "//CNC_MEM/USER/PATH1/");
    screenshot(&w, "nclist_kr64e_folder");

    // A folder node lists its folder. The list is painted once for it, when the click is
    // done, and never takes the focus meanwhile; the tree has it again at the end.
    QTreeWidgetItem* user = node("4/CNC_MEM/USER/");
    ASSERT_NE(user, nullptr);
    w.tvwFtp->setFocus();
    // Events still waiting from earlier steps are handled before counting starts; otherwise an old
    // paint would be counted with the click.
    QApplication::processEvents();
    EventCount listPaints(w.lvwNcFile->currentView()->viewport(), QEvent::Paint);
    EventCount listFocus(w.lvwNcFile->currentView(), QEvent::FocusIn);
    w.clsFtpTree_NodeClick(user);
    QApplication::processEvents();
    // Posted paints were delivered by the processEvents call above. More than one would mean that
    // the list was shown half filled; none would mean that it was not redrawn.
    EXPECT_EQ(listPaints.count, 1);
    EXPECT_EQ(listFocus.count, 0);
    // focusWidget of the window tells which child holds its focus, even when the window is not the
    // active one.
    EXPECT_EQ(w.focusWidget(), w.tvwFtp);
    EXPECT_NE(find(rows(w.lvwNcFile), "PATH1"), nullptr);
    EXPECT_EQ(w.lvwNcFile->Tag().toStdString(), "4/CNC_MEM/USER/");

    // The machine node lists the drives its tree shows.
    w.clsFtpTree_NodeClick(node("4/"));
    all = rows(w.lvwNcFile);
    std::vector<std::string> shown;
    for (int i = 0; i < node("4/")->childCount(); ++i)
        shown.push_back(node("4/")->child(i)->text(0).toStdString());
    // Sorted in the same way as texts() does it, so the two lists can be compared directly. "["
    // comes after the capital letters, so "[DATA]" is last.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"CF_BIN", "CNC_MEM", "[DATA]"}));
    EXPECT_EQ(texts(w.lvwNcFile), shown);
    ASSERT_NE(find(all, "CNC_MEM"), nullptr);
    EXPECT_EQ(find(all, "CNC_MEM")->key, "4/CNC_MEM");

    // The card's program area, under its area path.
    QTreeWidgetItem* card = node("4/CF_BIN/");
    ASSERT_NE(card, nullptr);
    w.clsFtpTree_NodeClick(card);
    // The card holds the file as O0100; the listing shows it with eight digits, like the programs
    // of the memory.
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"O00000100"}));
    EXPECT_EQ(w.sbarNcFile->panelText(1).toStdString(), "Memory card (binary area): ");
    EXPECT_EQ(w.sbarNcFile->panelText(4).toStdString(), "//CF_BIN/");
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    expectUnlocked();
}

// A path change selects the path's node itself: the tree reports no click of its own a moment
// later, which would list the path again, or take a machine chosen meanwhile back to it.
TEST_F(NcListWindowTest, APathChangeLeavesNoTreeClickBehind) {
    cncsim::Sim& sim = startNumberCnc();
    configure(machine(1, "M01", "KR41e", 2, sim.port()));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(1, 1, true);
    w.show();
    w.activateWindow();
    w.tvwFtp->setFocus();
    // A deferred click would reach the tree: it has the focus.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w.tvwFtp; }, 5000));
    // Starting on path 1, entry 1 goes to path 2 and entry 0 back to path 1, so each round is a
    // real change.
    for (int16_t menu : {1, 0}) {
        SCOPED_TRACE(menu);
        w.mnuCommPath_Click(menu);
        ASSERT_EQ(w.session().gPathNo, menu + 1);
        // Taken after the path change has done its own reading. If the journal does not grow from
        // here on, nothing was sent to the CNC again.
        const size_t requests = sim.journal().size();
        // No click of the tree's own is waiting for its timer, and the timer's end, had it
        // been started, reports none.
        EXPECT_FALSE(w.tNodeClick->isActive());
        w.tNodeClick_Timer();
        QApplication::processEvents();
        EXPECT_EQ(sim.journal().size(), requests);
        EXPECT_EQ(w.session().gPathNo, menu + 1);
    }
    EXPECT_TRUE(boxes().empty()) << boxes().front();
}

TEST_F(NcListWindowTest, NodeClicksByKindAndConnection) {
    cncsim::Sim& sim = startNumberCnc();
    configure(machine(1, "M01", "KR41e", 2, sim.port()) + machine(2, "M02", "KR41e", 1, sim.port()));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    QTreeWidgetItem* m1 = connect(1, 1, true);
    QTreeWidgetItem* m2 = addNode(m1->parent(), "2/", "M02", "2");
    {
        // Without the blocker, adding the entry could raise a selection change and start a
        // connection change of its own.
        const QSignalBlocker block(w.cmbSource);
        w.cmbSource->addItem("M02");
    }

    // The path node 1/2/ switches to path 2.
    w.clsFtpTree_NodeClick(node("1/2/"));
    EXPECT_EQ(w.session().gPathNo, 2);
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"O0005"}));
    EXPECT_EQ(w.session().gNcCurrentKey, "1/2/");
    EXPECT_TRUE(w.mResetPathNo);

    // The connected machine again: its program directory of the current path.
    w.clsFtpTree_NodeClick(m1);
    // A click on the machine keeps path 2, so its single program is listed again and not the three
    // of path 1.
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"O0005"}));

    // Another machine: the CNC-side clipboard goes, the source list selects it.
    w.clipboard.ncNames.addItem("O0005");
    w.clipboard.ncFlags.push_back(false);
    w.clsFtpTree_NodeClick(m2);
    EXPECT_EQ(w.clipboard.ncNames.count(), 0);
    EXPECT_EQ(w.cmbSource->currentText().toStdString(), "M02");
    // The new machine starts at path 1, although path 2 was current on the one before.
    EXPECT_EQ(w.session().gPathNo, 1);
    EXPECT_EQ(run->ctx.gConfMcn->McnNo, 2);

    // On the data server, the fixed data-server node empties the list.
    w.session().gConnKind = 2;
    w.lvwNcFile->addItem(item("x"));
    w.clsFtpTree_NodeClick(addNode(m1, "1/DATA_SV/", "Data Server", "NODE_FIXED_DS"));
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);

    // A right press lists nothing and puts the previous node back.
    w.session().gConnKind = 1;
    {
        // The node is made current without a click being reported, so it is simply the previous
        // node for the right press below.
        const QSignalBlocker block(w.tvwFtp);
        w.tvwFtp->setCurrentItem(m1);
    }
    QTreeWidgetItem* path1 = node("1/1/");
    // A node under a folded parent, or outside the visible part, has no usable rectangle, and the
    // mouse events would miss it.
    m1->setExpanded(true);
    w.tvwFtp->scrollToItem(path1);
    const QRect r = w.tvwFtp->visualItemRect(path1);
    ASSERT_TRUE(r.isValid());
    const int32_t pathBefore = w.session().gPathNo;
    // The list was emptied by the data server node above, so it must hold exactly this row if the
    // right press lists nothing.
    w.lvwNcFile->addItem(item("kept"));
    // The press selects the node and the tree reports the click at once.
    QTest::mousePress(w.tvwFtp->viewport(), Qt::RightButton, {}, r.center());
    QTest::mouseRelease(w.tvwFtp->viewport(), Qt::RightButton, {}, r.center());
    QApplication::processEvents();
    EXPECT_EQ(w.tvwFtp->currentItem(), m1);
    EXPECT_EQ(w.clsFtpTree->DropHighlight(), m1);
    EXPECT_EQ(w.session().gPathNo, pathBefore);
    EXPECT_EQ(texts(w.lvwNcFile), std::vector<std::string>{"kept"});

    // F5 never lets the tree rebuild itself.
    w.session().gConnKind = 1;
    int16_t key = 116, shift = 0;
    bool rebuild = true;
    w.clsFtpTree_KeyDownBeforeRefresh(key, shift, rebuild);
    EXPECT_FALSE(rebuild);
    key = 37;
    // rebuild still holds false from the call for F5. Getting true here shows that the handler
    // sets the flag for other keys and does not merely leave it alone.
    w.clsFtpTree_KeyDownBeforeRefresh(key, shift, rebuild);
    EXPECT_TRUE(rebuild);
    expectUnlocked();
}

// A CNC that stops answering: the whole time the window waits for it, the pointer is the
// wait pointer; it is the normal one again afterwards.
TEST_F(NcListWindowTest, AStalledCncShowsTheWaitPointerForTheWholeWait) {
    cncsim::Sim& sim = startNumberCnc();
    configure(machine(1, "M01", "KR41e", 2, sim.port(), 4, 1));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(1);
    // The watch is given the busy object that was in use and then takes its place in the context,
    // where it notes each pointer shape shown.
    BusyWatch watch(run->ctx.busy);
    run->ctx.busy = &watch;
    cncsim::Fault stall;
    stall.kind = cncsim::FaultKind::Stall;
    // Added after connect, so the stall hits the directory read and not the connection.
    sim.addFault(stall);

    std::atomic<bool> held{false}, waitingWhileHeld{false}, stop{false};
    // The window's thread is held up inside the command, so a second thread has to look. It
    // touches no widget, just the simulator, the watch and the atomic flags, and gives up after 20
    // seconds.
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < until) {
            for (const cncsim::SessionInfo& si : sim.sessions())
                if (si.held && !held) {
                    // Looked at once more a little later: the window is still waiting.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    // Stored before held is set, and held keeps later rounds from looking again,
                    // so the recorded answer is that of the first held session.
                    waitingWhileHeld = watch.waiting();
                    held = true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    w.ncCommand([&] { w.Comm_ReadDirectory(); });
    stop = true;
    // After the join the flags no longer change, and the thread can no longer use the locals it
    // holds by reference.
    watcher.join();
    EXPECT_TRUE(held);
    EXPECT_TRUE(waitingWhileHeld);
    // At least one blocking call is required; with none, the loop over the shapes would pass
    // without checking anything.
    ASSERT_GE(watch.blockingCalls(), 1);
    for (Qt::CursorShape shape : watch.shapes()) EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_EQ(watch.depth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(boxes().empty());  // the failure is still reported
    // The watch is a local object, so the context must let go of it before the test ends.
    run->ctx.busy = nullptr;
    sim.clearFaults();
}

// Keys and clicks given while a CNC-tree click waits for a CNC that stopped answering: the
// window is locked and drops them, and none of them acts after the lock either. (A close given
// then is kept; see the X tests of the close.)
TEST_F(NcListWindowTest, InputGivenDuringALockAgainstAStalledCncNeverActsAfterIt) {
    cncsim::Sim& sim = startNumberCnc();
    configure(machine(1, "M01", "KR41e", 2, sim.port(), 4, 1));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    connect(1, 1, true);
    // The PC side: a folder node beside the chosen one, and a file.
    QTreeWidgetItem* top = w.tvwSource->topLevelItem(0);
    auto pcNode = [&](const std::string& key, const std::string& text) {
        // The parent given to the constructor takes ownership of the new item.
        auto* n = new QTreeWidgetItem(top);
        n->setText(0, qs(text));
        n->setData(0, foundation::ui::kNodeKeyRole, qs(key));
        return n;
    };
    QTreeWidgetItem* chosen = pcNode("/home/u/", "u");
    QTreeWidgetItem* other = pcNode("/home/v/", "v");
    top->setExpanded(true);
    w.tvwSource->setCurrentItem(chosen);
    w.lvwFile->setTag("/home/u/");
    w.lvwFile->addItem(item("A.NC"));
    w.activateWindow();
    QApplication::processEvents();
    int refreshes = 0, commands = 0;
    // The commands are replaced by counters, so a key that slips through, Delete included, is
    // counted instead of carried out.
    w.commandDoubles.screenRefresh = [&] { ++refreshes; };
    w.commandDoubles.pcContext = [&](int16_t) { ++commands; };
    w.commandDoubles.ncContext = [&](int16_t) { ++commands; };

    // What the user does 1.7 s into the wait, queued for the window as input is.
    std::atomic<bool> lockedWhenGiven{false}, given{false};
    auto giveInput = [&] {
        // Noted before the first key, so it tells whether the window was locked when the input
        // began.
        lockedWhenGiven = w.inputBlocked();
        QTest::keyClick(w.lvwFile->currentView(), Qt::Key_F5);
        QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
        QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);
        QTest::mouseClick(w.tvwSource->viewport(), Qt::LeftButton, {},
                          w.tvwSource->visualItemRect(other).center());
        QAbstractItemView* files = w.lvwFile->currentView();
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {},
                          files->visualRect(w.lvwFile->model()->index(0, 0)).center());
        QTest::keyClick(files, Qt::Key_Delete);
        QTest::keyClick(&w, Qt::Key_F4, Qt::AltModifier);
        given = true;
    };
    cncsim::Fault stall;
    stall.kind = cncsim::FaultKind::Stall;
    sim.addFault(stall);
    std::atomic<bool> stop{false};
    // Widgets may be used only from the window's thread. This thread therefore just waits until
    // the simulator holds a session and then posts the input once; the window's thread runs it
    // when it processes events during the wait.
    std::thread user([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < until) {
            bool held = false;
            for (const cncsim::SessionInfo& si : sim.sessions()) held = held || si.held;
            if (held) {
                QMetaObject::invokeMethod(&w, giveInput, Qt::QueuedConnection);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    w.clsFtpTree_NodeClick(node("1/2/"));
    stop = true;
    user.join();
    sim.clearFaults();
    // Several rounds, since one handled event may post another: input that was merely put off
    // would act here and be seen by the checks below.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    ASSERT_TRUE(given) << "the input came after the lock";
    EXPECT_TRUE(lockedWhenGiven);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(commands, 0);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
    EXPECT_EQ(w.tvwSource->currentItem(), chosen);
    EXPECT_FALSE(w.lvwFile->isSelected(0));
    EXPECT_TRUE(w.isVisible());
    expectUnlocked();
    EXPECT_FALSE(boxes().empty());  // the failure is still reported

    // Unlocked, the window takes input again, and the window manager's close ends it.
    QTest::keyClick(w.lvwFile->currentView(), Qt::Key_F5);
    // The same key was pressed during the lock. That it counts now shows that the key does reach
    // the counter, so the zeros above mean something.
    EXPECT_EQ(refreshes, 1);
    QCloseEvent close;
    // Marks the close as coming from the window system. It is then handed to notify directly,
    // because sendEvent would take the mark away again.
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::instance()->notify(w.windowHandle(), &close);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(NcListWindowTest, AFailureInsideANodeClickIsReportedAndTheScreenUnlocked) {
    configure(machine(1, "M01", "KR41e", 1, 8193));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;
    QTreeWidgetItem* m1 = connect(1);
    w.session().gNcConnected = false;
    run->prompt.clear();
    // The configuration can no longer be read.
    const std::string config = dataFolder + "/Setting/QelConfig.txt";
    fs::remove(config);
    // A folder under the file's name exists but cannot be read as a file, which makes the reading
    // fail whatever the user's rights are.
    fs::create_directory(config);
    // Values already read would otherwise be served from the cache, and the failure would not
    // happen.
    profile::clearCache();
    w.clsFtpTree_NodeClick(addNode(m1->parent(), "200/", "M200", "200"));
    ASSERT_FALSE(boxes().empty());
    // The box has to start with the name of the handler, which shows that the failure was caught
    // there and not further out.
    EXPECT_EQ(boxes().back().rfind("frmQelMain: clsFtpTree_NodeClick_New", 0), 0u) << boxes().back();
    expectUnlocked();
    EXPECT_TRUE(w.mResetPathNo);
}

TEST_F(NcListWindowTest, TheScreenRefreshKeepsThePathOrDataNodeAndLeavesAnUnconnectedCncListEmpty) {
    cncsim::Sim& sim = startNumberCnc();
    configure(machine(1, "M01", "KR41e", 2, sim.port()));
    ASSERT_TRUE(start());
    FrmQelMain& w = run->window;

    // No connection: the CNC list stays empty.
    w.lvwNcFile->addItem(item("x"));
    w.ScreenRefresh();
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    expectUnlocked();

    // Connected on path 2, so that a refresh falling back to path 1 would be noticed by the node,
    // the list and the path number.
    connect(1, 2, true);
    // The top node selected: the machine's path node of the current path comes back.
    {
        // Moves the selection without a click, which would itself list something and hide what the
        // refresh does.
        const QSignalBlocker block(w.tvwFtp);
        w.tvwFtp->setCurrentItem(w.tvwFtp->topLevelItem(0));
    }
    w.ScreenRefresh();
    EXPECT_TRUE(boxes().empty()) << boxes().front();
    EXPECT_EQ(keyOf(w.tvwFtp->currentItem()), "1/2/");
    EXPECT_EQ(w.clsFtpTree->DropHighlight(), w.tvwFtp->currentItem());
    EXPECT_EQ(texts(w.lvwNcFile), (std::vector<std::string>{"O0005"}));
    EXPECT_EQ(w.session().gPathNo, 2);

    // In data mode the data-folder node.
    w.clsFtpTree_NodeClick(node("1/[DATA]/"));
    ASSERT_TRUE(w.session().gNcDataMode);
    w.ScreenRefresh();
    EXPECT_EQ(keyOf(w.tvwFtp->currentItem()), "1/[DATA]/");
    EXPECT_TRUE(w.session().gNcDataMode);
    EXPECT_GT(w.lvwNcFile->itemCount(), 0);

    // Without a current source entry the CNC side stays empty, also once a tree click would
    // have been reported (the refresh's fold of the tree moved the selection to the machine).
    w.cmbSource->setCurrentIndex(-1);
    w.ScreenRefresh();
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    expectUnlocked();
    // The check before this one sees just the state right after the refresh. A delayed click would
    // come when the timer ends, so the test waits for that, at most 10 seconds, and then looks
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.tNodeClick->isActive(); }, 10000));
    QApplication::processEvents();
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0) << "a tree click of the refresh's own filled the list";
}

}  // namespace
}  // namespace qel::window::ui

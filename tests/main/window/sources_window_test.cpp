// The window's sources and connections in this process: the machine list from a fixture
// configuration, the machine switch against the simulated CNC and a loopback FTP server,
// connection start and end, the trees' services, with screenshots for review.
#include "window/ui/frmqelmain.h"
#include "window/ftpconnection.h"
#include "serverwindowfixture.h"
#include "window/ui/splitterbar.h"

#include "comm/ui/qteventpump.h"
#include "comm/ui/transferstart.h"
#include "commtest/commfixture.h"
#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "platform/profile.h"
#include "trees/clsftpclient.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "busywatch.h"
#include "modalhook.h"
#include "ncfakes.h"
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/uiapp.h"
#include "testsupport/ftpserver.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using foundation::ScriptedResponder;
using qel::test::readFile;
using qel::test::writeFile;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The window's test of its data-server connection, run as a command of the window's.
int16_t openInCommand(FrmQelMain& w, bool reopen) {
    int16_t open = -1;
    w.ncCommand([&] { open = w.Comm_Ftp_IsOpen(reopen); });
    return open;
}

// A store that refuses one machine's record once asked to.
int32_t gRefusedMcn = 0;
// The store's export takes the machine number and its record (left opaque here).
using GetMcnInfoFn = int32_t (*)(int32_t, void*);
GetMcnInfoFn gRealGetMcnInfo = nullptr;
int32_t refusingGetMcnInfo(int32_t no, void* rec) {
    // Machine 0 makes the store fail and keep its error, as a damaged record would.
    if (no == gRefusedMcn) return gRealGetMcnInfo(0, rec);
    return gRealGetMcnInfo(no, rec);
}
class RefusingSource : public foundation::ConfIOExportSource {
public:
    void* lookup(const char* name) override {
        void* real = foundation::confIOLibrarySource().lookup(name);
        if (std::strcmp(name, "GetMcnInfoTable") != 0) return real;
        gRealGetMcnInfo = reinterpret_cast<GetMcnInfoFn>(real);
        return reinterpret_cast<void*>(&refusingGetMcnInfo);
    }
};

// Node-click reports of a tree controller.
struct ClickCounter : trees::ui::cDTreeEvents {
    int clicks = 0;
    void NodeClick(QTreeWidgetItem*&) override { ++clicks; }
};

// One run of the window with the transfer library.
struct WindowRun {
    explicit WindowRun(std::string commandLine = {}) { window.commandLine = std::move(commandLine); }
    ScriptedResponder prompt;
    foundation::MainContext ctx{prompt};
    comm::ui::QelCommTransferStart transfer;
    foundation::InstanceGuard guard{foundation::test::uniqueScope(), qel::test::lockRoots()};
    RefusingSource source;
    foundation::ComMainEnv env;
    FrmQelMain window{ctx, transfer};

    int load() {
        env.guard = &guard;
        env.processRoot = qel::test::processRoot();
        env.ownName = "QelMain";
        env.confSource = &source;
        return window.Form_Load(env);
    }
    ~WindowRun() {
        if (window.isVisible()) window.close();
        gRefusedMcn = 0;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : prompt.requests()) out.push_back(r.text);
        return out;
    }
};

class SourcesTest : private test::WithApp, public ServerWindowTest<WindowRun> {
protected:
    void SetUp() override {
        ServerWindowTest::SetUp();
        pcFolder = work() + "/pc/Lathe";
        fs::create_directories(pcFolder);
    }
    // The machines, each data server's login with the password of these tests.
    void configure(std::vector<TestMachine> machines, const std::string& extra = "") {
        for (TestMachine& m : machines) m.ftpPassword = kPassword;
        ServerWindowTest::configure(machines, 1033, extra);
    }

    // The simulated CNC of a preset, with a second path copied from the first; its timed
    // behaviour follows clock when one is given.
    int32_t startSim(const std::string& preset, int paths = 1, cncsim::SimClock clock = {}) {
        if (sim) sim->stop();
        sim = &startPreset(preset, paths, std::move(clock));
        return sim->port();
    }
    // The data server of these tests, its root holding the folders.
    test::FtpServer* startFtp(const std::vector<std::string>& folders, int dropAfter = 0) {
        const std::string root = work() + "/ftproot";
        for (const std::string& f : folders) fs::create_directories(root + "/" + f);
        test::FtpServerOptions o;
        o.root = root;
        o.user = "op";
        o.password = kPassword;
        o.dropAfter = dropAfter;
        return &ServerWindowTest::startFtp(o);
    }

    // Machine 1 (a link nobody answers) in a window that connects only when asked.
    void loadWithoutConnecting(WindowRun& run) {
        configure({{.no = 1, .name = "Lathe", .port = 9000}});
        ASSERT_EQ(run.load(), -1);
        run.window.session().gConnectOnSelect = false;
    }
    static std::string keyOf(const QTreeWidgetItem* node) {
        return node ? node->data(0, foundation::ui::kNodeKeyRole).toString().toStdString() : "";
    }
    static std::string currentKey(FrmQelMain& w) { return keyOf(w.tvwFtp->currentItem()); }
    static std::vector<std::string> rowTexts(FileListView* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->itemCount(); ++i) out.push_back(list->text(i));
        return out;
    }
    // Selects the row of that text alone; its row, or -1.
    static int selectOnly(FileListView* list, const std::string& text) {
        int found = -1;
        for (int i = 0; i < list->itemCount(); ++i) {
            list->setSelected(i, list->text(i) == text);
            if (list->text(i) == text) found = i;
        }
        if (found >= 0) list->setFocusedRow(found);
        return found;
    }
    // The CNC list's context-menu command i, its dialog answered with OK.
    static void ncCommand(FrmQelMain& w, int16_t i) {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        w.mnuNcFileContextSub_Click(i);
        EXPECT_EQ(answerer.pending(), 0);
    }
    static void screenshot(QWidget* w, const std::string& name) {
        const QString dir = QStringLiteral(QEL_TEST_OUTPUT_DIR);
        QDir().mkpath(dir);
        w->grab().save(dir + "/" + qs(name) + ".png");
    }
    // Every log line and every box: none may hold the password.
    void expectNoPassword(const WindowRun& run) {
        for (const std::string& t : run.texts()) EXPECT_EQ(t.find(kPassword), std::string::npos) << t;
        for (const char* log : {"/Log/QelMain.txt", "/Log/FtpClient.txt"}) {
            std::ifstream in(appFolder + log);
            const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(all.find(kPassword), std::string::npos) << log;
        }
    }

    // The simulated CNC stops answering: its process gone, or stalled on every request.
    enum class Stop { Killed, Stalled };
    void stopAnswering(Stop how) {
        if (how == Stop::Killed) {
            sim->stop();
        } else {
            cncsim::Fault stall;
            stall.kind = cncsim::FaultKind::Stall;
            sim->addFault(stall);
        }
        sim->clearJournal();
    }
    // After a command met a CNC that stopped answering: no call but one handshake reached
    // it, a stall cost one time-out, and the CNC list says the line is gone. released: the
    // command gave back the handle of a machine it left (one more call, on a thread of its
    // own: it costs no wait).
    void expectLineGone(FrmQelMain& w, Stop how, qint64 waited, bool released = false) {
        std::vector<cncsim::JournalEntry> calls = sim->journal();
        if (released && how == Stop::Stalled) {
            const auto bye = std::find_if(calls.begin(), calls.end(),
                                          [](const cncsim::JournalEntry& e) { return e.opcode == cncsim::op::Bye; });
            ASSERT_NE(bye, calls.end());
            calls.erase(bye);
        }
        for (const cncsim::JournalEntry& e : calls) EXPECT_EQ(e.opcode, cncsim::op::Hello) << e.call;
        EXPECT_LE(calls.size(), 1u);
        if (how == Stop::Stalled) {
            EXPECT_LT(waited, 5000) << "one time-out is 1 s";
        }
        EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
        EXPECT_EQ(w.sbarMain->panelText(1).toStdString(),
                  "The communication line has already been disconnected.");
        EXPECT_EQ(w.screenLock().depth(), 0);
    }

    // Machine 1 on a folder memory holding a program in the folder deep, chosen in a window
    // of 1024x768; before: the CNC folder tree's viewport width then.
    void openOnDeepFolder(WindowRun& run, const std::string& deep, int& before) {
        const int32_t port = startSim("KR64e");
        cncsim::FileData program;
        program.bytes = "O0001(DEEP)\nM30\n";
        ASSERT_TRUE(sim->putFile("/" + deep.substr(1) + "O1", program));
        configure({{.no = 1, .name = "A machine", .type = "KR64e", .paths = 2, .port = port}});
        ASSERT_EQ(run.load(), -1);
        choose(run.window, 1);
        run.window.resize(1024, 768);
        QApplication::processEvents();
        before = run.window.tvwFtp->viewport()->width();
    }

    static constexpr const char* kPassword = "Pw-s3cret-77";
    cncsim::Sim* sim = nullptr;  // the CNC started last
};

TEST_F(SourcesTest, TheMachineListHoldsEachEnabledMachineOnceByNumber) {
    configure({{.no = 12, .name = "Mill", .port = 9000},
               {.no = 7, .name = "Lathe A", .port = 9000},
               {.no = 20, .name = "No link", .port = 0},
               {.no = 300, .name = "Beyond", .port = 9000}},
              "[Config]\nMaxConfMcn=300\n");
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    for (int fill = 0; fill < 2; ++fill) {
        SCOPED_TRACE(fill);
        if (fill == 1) {
            EXPECT_TRUE(w.Get_MachineList());
        }
        ASSERT_EQ(w.cmbSource->count(), 2);
        EXPECT_EQ(w.cmbSource->itemText(0), "007. Lathe A");
        EXPECT_EQ(w.cmbSource->itemData(0).toInt(), 7);
        EXPECT_EQ(w.cmbSource->itemText(1), "012. Mill");
        EXPECT_EQ(w.cmbSource->currentIndex(), -1);
        QTreeWidgetItem* list = node(w, "MACHINE_LIST");
        ASSERT_EQ(list->childCount(), 2);
        EXPECT_EQ(list->child(0)->text(0), "007. Lathe A");
        EXPECT_EQ(keyOf(list->child(0)), "7/");
        EXPECT_EQ(list->child(0)->data(0, foundation::ui::kNodeTagRole).toString(), "7");
        EXPECT_EQ(keyOf(list->child(1)), "12/");
    }
    EXPECT_TRUE(run.prompt.requests().empty());
    // Nothing chosen yet: no source, the Communication menu hidden.
    EXPECT_EQ(w.session().gSourceKind, 0);
    EXPECT_FALSE(w.menuItem("mnuComm")->isVisible());

    configure({});
    EXPECT_TRUE(w.Get_MachineList());
    EXPECT_EQ(w.cmbSource->count(), 0);
    EXPECT_EQ(node(w, "MACHINE_LIST")->childCount(), 0);
}

TEST_F(SourcesTest, ASwitchLoadsTheMachineMovesThePcTreeAndConnectsTheCncMemory) {
    const int32_t port = startSim("KR41e", 2);
    configure({{.no = 1, .name = "Lathe", .paths = 2, .port = port}, {.no = 2, .name = "Other", .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();
    choose(w, 1);

    EXPECT_EQ(s.gSourceNo, 1);
    EXPECT_EQ(s.gConnMcnNo, 1);
    EXPECT_EQ(s.gSourceKind, 1);
    EXPECT_EQ(w.gSourceText, "001. Lathe");
    EXPECT_EQ(s.gONumberDispType, 1);
    EXPECT_EQ(s.gPcFolder, pcFolder + "/");
    EXPECT_TRUE(w.gAtDefaultFolder);
    EXPECT_TRUE(w.menuItem("mnuComm")->isVisible());
    ASSERT_NE(run.ctx.gCncDataCol, nullptr);
    EXPECT_TRUE(w.toolButton("CONN_NC")->isEnabled());
    EXPECT_FALSE(w.toolButton("CONN_DS")->isEnabled());
    // Connected at once: the path nodes, the data folder, the node of the path selected.
    EXPECT_TRUE(s.gNcConnected);
    EXPECT_TRUE(s.gCncTypeChecked);
    EXPECT_EQ(s.gProtocol, "Marlo1ETHER");
    EXPECT_TRUE(w.toolButton("CONN_NC")->isChecked());
    EXPECT_TRUE(w.menuItem("mnuCommConn", 1)->isChecked());
    EXPECT_NE(node(w, "1/1/"), nullptr);
    EXPECT_NE(node(w, "1/2/"), nullptr);
    EXPECT_EQ(node(w, "1/3/"), nullptr);
    EXPECT_NE(node(w, "1/[DATA]/"), nullptr);
    EXPECT_EQ(currentKey(w), "1/1/");
    EXPECT_TRUE(run.transfer.comm()->QelComm_IsOpen(1));
    EXPECT_TRUE(sim->waitForSessionCount(1, std::chrono::seconds(5)));
    EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
    w.resize(1024, 768);
    QApplication::processEvents();
    screenshot(&w, "sources_cnc_memory");

    // Another machine: the previous handle ends.
    choose(w, 2);
    EXPECT_FALSE(run.transfer.comm()->QelComm_IsOpen(1));
    EXPECT_EQ(s.gSourceNo, 2);
    EXPECT_TRUE(s.gNcConnected);
    EXPECT_EQ(s.gONumberDispType, 1);
    EXPECT_EQ(node(w, "1/1/"), nullptr);

    // Ending: No keeps everything; Yes closes; a lost handle is reported and closed.
    run.prompt.answer(foundation::kResultNo);
    w.Comm_ToggleConnection();
    EXPECT_TRUE(s.gNcConnected);
    EXPECT_TRUE(run.transfer.comm()->QelComm_IsOpen(2));
    ASSERT_FALSE(run.prompt.requests().empty());
    EXPECT_EQ(run.prompt.requests().back().text, "Are you sure you want to disconnect the machine?");
    EXPECT_EQ(run.prompt.requests().back().flags, 4 + 256 + 32);
    run.prompt.answer(foundation::kResultYes);
    w.Comm_ToggleConnection();
    EXPECT_FALSE(s.gNcConnected);
    EXPECT_FALSE(s.gCncTypeChecked);
    EXPECT_FALSE(run.transfer.comm()->QelComm_IsOpen(2));
    EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
    EXPECT_FALSE(w.toolButton("CONN_NC")->isChecked());

    w.Comm_ToggleConnection();
    ASSERT_TRUE(s.gNcConnected);
    w.ncCommand([&] { run.transfer.comm()->QelComm_Close(2); });
    run.prompt.clear();
    w.Comm_ToggleConnection();
    ASSERT_EQ(run.prompt.requests().size(), 1u);
    EXPECT_EQ(run.prompt.requests()[0].text, "The communication line has already been disconnected.\r\n");
    EXPECT_EQ(run.prompt.requests()[0].title, "Confirm");
    EXPECT_FALSE(s.gNcConnected);
}

TEST_F(SourcesTest, PathNodesStopAtTenAndAnotherCncTypeIsRefusedUntilItMatches) {
    const int32_t port = startSim("KR41e", 2);
    configure({{.no = 1, .name = "Twelve", .paths = 12, .port = port},
               {.no = 2, .name = "Wrong", .type = "KR8eV", .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 1);
    EXPECT_NE(node(w, "1/10/"), nullptr);
    EXPECT_EQ(node(w, "1/11/"), nullptr);

    choose(w, 2);
    foundation::SessionState& s = w.session();
    EXPECT_FALSE(s.gNcConnected);
    EXPECT_FALSE(s.gCncTypeChecked);
    ASSERT_EQ(run.prompt.requests().size(), 1u);
    EXPECT_NE(run.prompt.requests()[0].text.find("Setting type:Series 8e-V"), std::string::npos)
        << run.prompt.requests()[0].text;
    EXPECT_FALSE(run.transfer.comm()->QelComm_IsOpen(2));
    // Checked again at the next start.
    w.Comm_ToggleConnection();
    EXPECT_EQ(run.prompt.requests().size(), 2u);
    EXPECT_FALSE(s.gNcConnected);
}

TEST_F(SourcesTest, AFolderMemoryGetsItsFolderTreeWithTheCurrentFolderSelected) {
    const int32_t port = startSim("KR64e");
    configure({{.no = 1, .name = "Folders", .type = "KR64e", .paths = 2, .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 1);
    EXPECT_TRUE(w.session().gNcConnected);
    EXPECT_EQ(node(w, "1/1/"), nullptr);  // no path nodes for a folder memory
    EXPECT_EQ(currentKey(w), "1/CNC_MEM/USER/PATH1/");
    EXPECT_EQ(w.lvwNcFile->Tag(), "1/CNC_MEM/USER/PATH1/");
    EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();

    // The current folder again, then a failing read leaves the machine's node.
    w.clsFtpTree->Path("1/CNC_MEM/");
    w.ncCommand([&] { w.Reselect_NcCurrentFolder(); });
    EXPECT_EQ(currentKey(w), "1/CNC_MEM/USER/PATH1/");
    sim->stop();
    w.ncCommand([&] { w.Reselect_NcCurrentFolder(); });
    EXPECT_EQ(currentKey(w), "1/");
}

// A machine of the KR8eV family as "Read setup from CNC" enters it (Series 8e-V, one path,
// four digits), at the address of a CNC of that preset: every switch to it lists the path's
// program folder by path without a box, and programs go down and come back up by number.
TEST_F(SourcesTest, AKR8eVMachineListsItsProgramFolderAndMovesProgramsByNumber) {
    const int32_t port = startSim("KR8eV");
    cncsim::FileData listed;
    listed.bytes = "O1(LISTED)\nM30\n";
    listed.comment = "(LISTED)";
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/O1", listed));
    cncsim::Sim first(cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder()).config);
    const int32_t firstPort = first.start();
    const std::string program = "%\nO0020(FINISH CONTOUR)\nG90G54G00X0Y0\nS2400M03\nM30\n%";
    writeFile(pcFolder + "/O0020.NC", program);
    configure({{.no = 1, .name = "Demo", .type = "KR64e", .paths = 2, .port = firstPort},
               {.no = 2, .name = "Eight", .type = "KR8eV", .paths = 1, .port = port, .digits = 4}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();
    for (int32_t mcn : {2, 1, 2}) {
        SCOPED_TRACE(mcn);
        choose(w, mcn);
        ASSERT_TRUE(s.gNcConnected);
        EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
    }
    EXPECT_EQ(s.gCncFamily, "KR8eV");
    EXPECT_EQ(rowTexts(w.lvwNcFile), std::vector<std::string>{"O0001"});
    EXPECT_EQ(w.sbarNcFile->panelText(3).toStdString(), "Series 8e-V ");
    EXPECT_NE(node(w, "2/[DATA]/"), nullptr);

    // Down by number into the path's folder, and listed there.
    ASSERT_GE(selectOnly(w.lvwFile, "O0020.NC"), 0);
    {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        w.mnuCommSub_Click(0);
        EXPECT_EQ(answerer.pending(), 0);
    }
    EXPECT_EQ(run.texts(), std::vector<std::string>{"The 1 programs have been downloaded."});
    ASSERT_TRUE(sim->file("//CNC_MEM/USER/PATH1/O20"));
    EXPECT_EQ(rowTexts(w.lvwNcFile), (std::vector<std::string>{"O0001", "O0020"}));

    // And up again by number under its name, as it was sent.
    fs::remove(pcFolder + "/O0020.NC");
    run.prompt.clear();
    ASSERT_GE(selectOnly(w.lvwNcFile, "O0020"), 0);
    ncCommand(w, 2);
    EXPECT_EQ(run.texts(), std::vector<std::string>{"The 1 programs have been uploaded."});
    EXPECT_EQ(readFile(pcFolder + "/O0020.NC"), program);

    // The listing by path, the transfers by number.
    std::set<std::string> calls;
    for (const cncsim::JournalEntry& e : sim->journal()) {
        if (e.rc != 0) continue;
        calls.insert(e.call);
        if (e.call == "cnc_rdpdf_alldir" &&
            e.args.find(",path=//CNC_MEM/USER/PATH1/,") != std::string::npos)
            calls.insert("listed //CNC_MEM/USER/PATH1/");
    }
    for (const char* call :
         {"listed //CNC_MEM/USER/PATH1/", "cnc_pdf_rdmain", "cnc_dwnstart3", "cnc_upstart3"})
        EXPECT_EQ(calls.count(call), 1u) << call << " " << ::testing::PrintToString(calls);
    for (const char* call : {"cnc_dwnstart4", "cnc_upstart4"}) EXPECT_EQ(calls.count(call), 0u) << call;
}

// The memory card's program area of a folder-memory CNC, as the run command's CNC has it: a
// program dropped on CF_BIN goes down by path into //MEMCARD/, is listed there, comes back
// up byte for byte, and is renamed and deleted there.
TEST_F(SourcesTest, AProgramDroppedOnTheCardsProgramAreaComesBackUpByteForByte) {
    const int32_t port = startSim("KR64e");
    const std::string program =
        "%\nO0020(FINISH CONTOUR)\nG90G54G00X0Y0\nS2400M03\nG01Z-2.5F150\nX80.Y40.\nG00Z50.\nM30\n%";
    writeFile(pcFolder + "/O0020.NC", program);
    configure({{.no = 1, .name = "Folders", .type = "KR64e", .paths = 2, .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 1);
    ASSERT_TRUE(w.session().gNcConnected);
    ASSERT_NO_FATAL_FAILURE(listFolder(w, "1/CF_BIN/"));
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    EXPECT_EQ(w.sbarNcFile->panelText(1).toStdString(), "Memory card (binary area): ");

    // Dragged from the PC list and dropped on the CNC list.
    ASSERT_GE(selectOnly(w.lvwFile, "O0020.NC"), 0);
    QMimeData data;
    startPcListDrag(w, data);
    QWidget* vp = w.lvwNcFile->currentView()->viewport();
    const QPoint at(10, 10);
    ASSERT_TRUE(dropOn(vp, at, &data));
    {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        // The posted command runs the dialog; the list read again is its end.
        for (int i = 0; i < 1000 && rowTexts(w.lvwNcFile).empty(); ++i) QTest::qWait(10);
        EXPECT_EQ(answerer.pending(), 0);
    }
    EXPECT_EQ(run.texts(), std::vector<std::string>{"The 1 programs have been downloaded."});
    ASSERT_TRUE(sim->cardFile("O20"));
    EXPECT_EQ(sim->cardFile("O20")->bytes, program);
    EXPECT_EQ(rowTexts(w.lvwNcFile), std::vector<std::string>{"O00000020"});
    EXPECT_TRUE(sim->list("//CNC_MEM/USER/PATH1/").empty());

    // Up again: the same bytes.
    run.prompt.clear();
    ASSERT_GE(selectOnly(w.lvwNcFile, "O00000020"), 0);
    ncCommand(w, 2);
    EXPECT_EQ(run.texts(), std::vector<std::string>{"The 1 programs have been uploaded."});
    EXPECT_EQ(readFile(pcFolder + "/O00000020"), program);
    run.prompt.clear();

    // Renamed on the card.
    ASSERT_GE(selectOnly(w.lvwNcFile, "O00000020"), 0);
    onModal("frmComm", [](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>("txtDestination");
        name->clear();
        QTest::keyClicks(name, "FINISH.NC");
        dialog->findChild<QPushButton*>("cmdOK")->click();
    });
    w.mnuNcFileContextSub_Click(9);
    EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
    EXPECT_EQ(sim->cardFiles(), std::vector<std::string>{"FINISH.NC"});
    EXPECT_EQ(rowTexts(w.lvwNcFile), std::vector<std::string>{"FINISH.NC"});

    // And deleted there.
    ASSERT_GE(selectOnly(w.lvwNcFile, "FINISH.NC"), 0);
    ncCommand(w, 8);
    EXPECT_EQ(run.texts(), std::vector<std::string>{"The 1 programs have been deleted."});
    EXPECT_TRUE(sim->cardFiles().empty());
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
}

// Two folders holding a file of the same name: the list shows A while B's branch is opened
// in the tree. Every command of the list acts on A.
TEST_F(SourcesTest, ABranchOpenedBesideTheListedFolderMovesNoCommandOffIt) {
    auto ftp = startFtp({"A", "B"});
    const std::string root = work() + "/ftproot";
    writeFile(root + "/A/OLD.NC", "%\nO1(FROM A)\nM30\n%\n");
    writeFile(root + "/B/OLD.NC", "%\nO1(FROM B)\nM30\n%\n");
    configure({{.no = 3, .name = "Server", .port = 0, .device = 2, .ftpPort = ftp->port()}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();
    choose(w, 3);
    ASSERT_TRUE(w.ftpConnected());
    ASSERT_NO_FATAL_FAILURE(listFolder(w, "3/A/"));
    ASSERT_NE(node(w, "3/B/"), nullptr);
    node(w, "3/B/")->setExpanded(true);
    QApplication::processEvents();
    EXPECT_EQ(w.lvwNcFile->Tag(), "3/A/");
    EXPECT_EQ(s.gNcCurrentKey, "3/A/");
    auto selectOnly = [&](const std::string& name) {
        FileListView* list = w.lvwNcFile;
        int found = -1;
        for (int i = 0; i < list->itemCount(); ++i) {
            list->setSelected(i, list->text(i) == name);
            if (list->text(i) == name) found = i;
        }
        ASSERT_GE(found, 0) << name;
        list->setFocusedRow(found);
    };

    // Upload: A's file comes to the PC.
    ASSERT_NO_FATAL_FAILURE(selectOnly("OLD.NC"));
    {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        w.mnuNcFileContextSub_Click(2);
        EXPECT_EQ(answerer.pending(), 0);
    }
    EXPECT_NE(readFile(pcFolder + "/OLD.NC").find("FROM A"), std::string::npos)
        << readFile(pcFolder + "/OLD.NC");

    // In-place rename: A's file, named by its full path on the server.
    node(w, "3/B/")->setExpanded(false);
    node(w, "3/B/")->setExpanded(true);
    ASSERT_NO_FATAL_FAILURE(selectOnly("OLD.NC"));
    EXPECT_FALSE(w.lvwNcFile_AfterLabelEdit("NEW.NC"));
    EXPECT_TRUE(qel::test::fileExists(root + "/A/NEW.NC"));
    EXPECT_FALSE(qel::test::fileExists(root + "/A/OLD.NC"));
    EXPECT_TRUE(qel::test::fileExists(root + "/B/OLD.NC"));
    EXPECT_FALSE(qel::test::fileExists(root + "/B/NEW.NC"));

    // Delete: A's file goes, B's stays.
    ASSERT_NO_FATAL_FAILURE(selectOnly("NEW.NC"));
    {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        w.mnuNcFileContextSub_Click(8);
        EXPECT_EQ(answerer.pending(), 0);
    }
    EXPECT_FALSE(qel::test::fileExists(root + "/A/NEW.NC"));
    EXPECT_TRUE(qel::test::fileExists(root + "/B/OLD.NC"));
    EXPECT_EQ(w.lvwNcFile->Tag(), "3/A/");
    expectNoPassword(run);
}

// A PC program named with a Latin-1 byte goes to the data server: the file sent is that one.
TEST_F(SourcesTest, APcFileNamedWithALatin1ByteGoesDownToTheDataServer) {
    auto ftp = startFtp({"A"});
    const std::string root = work() + "/ftproot";
    writeFile(pcFolder + "/Teil-\xE9.NC", "%\nO1(LATIN)\nM30\n%\n");
    configure({{.no = 3, .name = "Server", .port = 0, .device = 2, .ftpPort = ftp->port()}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 3);
    ASSERT_TRUE(w.ftpConnected());
    ASSERT_NO_FATAL_FAILURE(listFolder(w, "3/A/"));
    // The PC list shows the machine's folder, read from the file system.
    FileListView* list = w.lvwFile;
    ASSERT_EQ(w.session().gPcFolder, pcFolder + "/");
    ASSERT_EQ(list->itemCount(), 1);
    ASSERT_EQ(list->text(0), "Teil-\xE9.NC");
    list->setSelected(0, true);
    list->setFocusedRow(0);

    {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        w.mnuCommSub_Click(0);
        EXPECT_EQ(answerer.pending(), 0);
    }
    // The server names files in UTF-8 and makes the byte U+FFFD; what it got is the file.
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(root + "/A")) got.push_back(readFile(e.path().string()));
    EXPECT_EQ(got, std::vector<std::string>{"%\nO1(LATIN)\nM30\n%\n"})
        << ::testing::PrintToString(run.texts());
    expectNoPassword(run);
}

// A data-server folder chosen after the connection dropped: the login made afresh rebuilds
// the tree below the machine, and the folder is found again by its key and listed.
TEST_F(SourcesTest, AFolderChosenAfterTheConnectionDroppedIsListedFromItsKey) {
    auto ftp = startFtp({"A/SUB", "B"});
    writeFile(work() + "/ftproot/A/P1.NC", "%\n");
    configure({{.no = 3, .name = "Server", .port = 0, .device = 2, .ftpPort = ftp->port()}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 3);
    ASSERT_NO_FATAL_FAILURE(listFolder(w, "3/A/"));

    // The server goes away and comes back on another port.
    ftp->stop();
    EXPECT_EQ(openInCommand(w, false), 0);
    ASSERT_FALSE(w.ftpConnected());
    auto again = startFtp({});
    run.ctx.gConfMcn->McnFtpComm.FtpPortNo = again->port();
    QTreeWidgetItem* a = node(w, "3/A/");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isExpanded());
    run.prompt.clear();
    w.clsFtpTree_NodeClick(a);
    EXPECT_TRUE(w.ftpConnected());
    EXPECT_EQ(currentKey(w), "3/A/");
    EXPECT_EQ(w.lvwNcFile->Tag(), "3/A/");
    std::vector<std::string> listed;
    for (int i = 0; i < w.lvwNcFile->itemCount(); ++i) listed.push_back(w.lvwNcFile->text(i));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"P1.NC", "SUB"}));
    EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
    EXPECT_EQ(w.screenLock().depth(), 0);
    expectNoPassword(run);
}

// Every request to the data server, from the list, the tree or a rename, runs under the
// wait pointer.
TEST_F(SourcesTest, RequestsToTheDataServerShowTheWaitPointer) {
    auto ftp = startFtp({"A/SUB", "B/SUB"});
    writeFile(work() + "/ftproot/A/P1.NC", "%\n");
    configure({{.no = 3, .name = "Server", .port = 0, .device = 2, .ftpPort = ftp->port()}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 3);
    ASSERT_NE(w.ftp().client(), nullptr);
    BusyWatch watch(run.ctx.busy);
    run.ctx.busy = &watch;
    struct Requests : trees::clsFtpClientEvents {
        explicit Requests(const BusyWatch& watch) : watch(watch) {}
        // Listings report the data they receive while it comes in.
        void Receive(int32_t, const std::string&) override {
            ++sent;
            if (!watch.waiting()) ++withoutCue;
        }
        const BusyWatch& watch;
        int sent = 0;
        int withoutCue = 0;
    } requests(watch);
    w.ftp().client()->addObserver(&requests);

    w.clsFtpTree->Path("3/A/");
    w.clsFtpTree_NodeClick(node(w, "3/A/"));
    node(w, "3/B/")->setExpanded(true);
    int row = -1;
    for (int i = 0; i < w.lvwNcFile->itemCount(); ++i)
        if (w.lvwNcFile->text(i) == "P1.NC") row = i;
    ASSERT_GE(row, 0);
    w.lvwNcFile->setFocusedRow(row);
    const int before = watch.blockingCalls();
    EXPECT_FALSE(w.lvwNcFile_AfterLabelEdit("P2.NC"));
    EXPECT_TRUE(qel::test::fileExists(work() + "/ftproot/A/P2.NC"));
    EXPECT_GT(watch.blockingCalls(), before);

    EXPECT_GT(requests.sent, 0);
    EXPECT_EQ(requests.withoutCue, 0);
    EXPECT_EQ(watch.depth(), 0);
    for (Qt::CursorShape shape : watch.shapes()) EXPECT_EQ(shape, Qt::WaitCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    w.ftp().client()->removeObserver(&requests);
    run.ctx.busy = nullptr;
}

TEST_F(SourcesTest, ABranchOpenedBesideTheListedCncFolderMovesNoCommandOffIt) {
    const int32_t port = startSim("KR64e");
    sim->setParameter(3201, cncsim::Parameter::byte(0));
    cncsim::FileData a, b;
    a.bytes = "O0001(FROM PATH1)\nM30\n";
    b.bytes = "O0001(FROM SUB)\nM30\n";
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/O1", a));
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/SUB/O1", b));
    configure({{.no = 1, .name = "Folders", .type = "KR64e", .paths = 2, .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();
    choose(w, 1);
    ASSERT_EQ(w.lvwNcFile->Tag(), "1/CNC_MEM/USER/PATH1/");
    QTreeWidgetItem* sub = node(w, "1/CNC_MEM/USER/PATH1/SUB/");
    ASSERT_NE(sub, nullptr);
    sub->setExpanded(true);
    // A branch of the card's text area opened too: the area of the list stays.
    QTreeWidgetItem* text = new QTreeWidgetItem(node(w, "1/"));
    text->setText(0, "CF_TEXT");
    text->setData(0, foundation::ui::kNodeKeyRole, "1/CF_TEXT/");
    w.clsFtpTree->AddDummyNode("1/CF_TEXT/");
    text->setExpanded(true);
    QApplication::processEvents();
    EXPECT_EQ(s.gNcCurrentKey, "1/CNC_MEM/USER/PATH1/");
    EXPECT_EQ(s.gMcdAreaKind, foundation::kMcdAreaNone);

    // The program shows with the machine's eight digits.
    int row = -1;
    for (int i = 0; i < w.lvwNcFile->itemCount(); ++i) {
        w.lvwNcFile->setSelected(i, w.lvwNcFile->tag(i) != "DIR");
        if (w.lvwNcFile->tag(i) != "DIR") row = i;
    }
    ASSERT_GE(row, 0);
    w.lvwNcFile->setFocusedRow(row);
    {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        w.mnuNcFileContextSub_Click(2);
        EXPECT_EQ(answerer.pending(), 0);
    }
    std::string uploaded;
    for (const auto& e : fs::directory_iterator(pcFolder)) uploaded += readFile(e.path().string());
    EXPECT_NE(uploaded.find("FROM PATH1"), std::string::npos)
        << uploaded << ::testing::PrintToString(run.texts());
    EXPECT_EQ(uploaded.find("FROM SUB"), std::string::npos);
    {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        w.mnuNcFileContextSub_Click(8);
        EXPECT_EQ(answerer.pending(), 0);
    }
    EXPECT_FALSE(sim->file("//CNC_MEM/USER/PATH1/O1"));
    EXPECT_TRUE(sim->file("//CNC_MEM/USER/PATH1/SUB/O1"));
}

// View > Refresh keeps the CNC side on the folder it showed, as long as it is there.
TEST_F(SourcesTest, TheRefreshKeepsTheCncFolderShown) {
    const int32_t port = startSim("KR64e");
    cncsim::FileData program;
    program.bytes = "O1(IN SUB)\nM30\n";
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/SUB/DEEP/O1", program));
    configure({{.no = 1, .name = "Folders", .type = "KR64e", .paths = 2, .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 1);
    ASSERT_EQ(currentKey(w), "1/CNC_MEM/USER/PATH1/");
    auto listed = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < w.lvwNcFile->itemCount(); ++i) out.push_back(w.lvwNcFile->text(i));
        return out;
    };

    // A path folder, and a subfolder the user opened.
    struct Case {
        std::string folder;
        std::vector<std::string> items;
    } cases[] = {{"1/CNC_MEM/USER/PATH1/", {"SUB"}}, {"1/CNC_MEM/USER/PATH1/SUB/", {"DEEP"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_NO_FATAL_FAILURE(listFolder(w, c.folder));
        w.ScreenRefresh();
        EXPECT_EQ(currentKey(w), c.folder);
        EXPECT_EQ(w.lvwNcFile->Tag().toStdString(), c.folder);
        EXPECT_EQ(w.session().gNcCurrentKey, c.folder);
        EXPECT_EQ(listed(), c.items);
    }
    w.resize(1024, 768);
    QApplication::processEvents();
    screenshot(&w, "refresh_keeps_cnc_subfolder");

    // A folder that went away: the nearest one still there, without a box.
    w.clsFtpTree->Path("1/CNC_MEM/USER/PATH1/SUB/DEEP/");
    w.clsFtpTree_NodeClick(node(w, "1/CNC_MEM/USER/PATH1/SUB/DEEP/"));
    ASSERT_TRUE(sim->removeFile("//CNC_MEM/USER/PATH1/SUB/DEEP/O1"));
    ASSERT_TRUE(sim->removeFile("//CNC_MEM/USER/PATH1/SUB/DEEP/"));
    run.prompt.clear();
    w.ScreenRefresh();
    EXPECT_EQ(currentKey(w), "1/CNC_MEM/USER/PATH1/SUB/");
    EXPECT_EQ(w.lvwNcFile->Tag(), "1/CNC_MEM/USER/PATH1/SUB/");
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
    EXPECT_EQ(w.screenLock().depth(), 0);
}

// The width a tree's row needs to show the item's name whole: its icon and its text.
int nameWidth(QTreeWidget* tree, QTreeWidgetItem* item) {
    return tree->iconSize().width() + tree->fontMetrics().horizontalAdvance(item->text(0));
}

// Every shown row of a folder tree can be read and clicked: its name lies whole inside the
// tree's column. The chosen folder's row is in the viewport, name and all.
void expectNamesWholeAndChosenInSight(QTreeWidget* tree) {
    SCOPED_TRACE(tree->objectName().toStdString());
    QTreeWidgetItem* chosen = tree->currentItem();
    ASSERT_NE(chosen, nullptr);
    const int scrolled = tree->horizontalScrollBar()->value();
    const int column = tree->header()->sectionSize(0);
    int shown = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const QRect r = tree->visualItemRect(item);
        if (r.isEmpty()) continue;  // inside a closed branch
        const int needed = nameWidth(tree, item);
        EXPECT_GE(r.width(), needed) << item->text(0).toStdString();
        // Where the row starts in the column, and the column holds the whole name.
        EXPECT_GE(column, r.left() + scrolled + needed) << item->text(0).toStdString();
        ++shown;
    }
    EXPECT_GT(shown, 2);
    // The chosen row: whole in the viewport, scrolled sideways no further than its name needs,
    // and a click on its name reaches it.
    const QRect r = tree->visualItemRect(chosen);
    const QRect viewport = tree->viewport()->rect();
    const int needed = nameWidth(tree, chosen);
    ASSERT_LT(needed, viewport.width()) << "the case needs a name narrower than the tree";
    EXPECT_GE(r.top(), 0);
    EXPECT_LE(r.bottom(), viewport.bottom());
    EXPECT_GE(r.left(), 0) << chosen->text(0).toStdString();
    EXPECT_LE(r.left() + needed, viewport.width()) << chosen->text(0).toStdString();
    if (scrolled > 0) {
        EXPECT_GT(r.left() + needed, viewport.width() - 24) << "scrolled further than needed";
    }
    EXPECT_EQ(tree->itemAt(QPoint(r.left() + needed - 2, r.center().y())), chosen);
}

// Every row a folder tree shows in its viewport is read whole: it starts inside the viewport and
// its name ends there.
void expectEveryShownNameWhole(QTreeWidget* tree) {
    SCOPED_TRACE(tree->objectName().toStdString());
    const QRect viewport = tree->viewport()->rect();
    int shown = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QRect r = tree->visualItemRect(*it);
        if (r.isEmpty() || !r.intersects(viewport)) continue;
        const int needed = nameWidth(tree, *it);
        EXPECT_GE(r.left(), 0) << (*it)->text(0).toStdString();
        EXPECT_LE(r.left() + needed, viewport.width()) << (*it)->text(0).toStdString();
        ++shown;
    }
    EXPECT_GT(shown, 5);
}

// A deep folder with a long name is chosen, then [DATA]: the trees' column widens to the names,
// so no row loses its start or its end, the chosen one included, and the paths' folders read
// whole after [DATA] too.
TEST_F(SourcesTest, TheFolderTreesShowWholeNamesAfterADeepLongNameAndAfterData) {
    const std::string deep = "1/CNC_MEM/USER/PATH1/SUBFOLDER/DEEPER/A_FOLDER_WITH_A_LONG_NAME_32CHRS/";
    WindowRun run;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(openOnDeepFolder(run, deep, before));
    FrmQelMain& w = run.window;

    ASSERT_NO_FATAL_FAILURE(listFolder(w, deep));
    QApplication::processEvents();
    QTreeWidgetItem* chosen = w.tvwFtp->currentItem();
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(keyOf(chosen), deep);
    const int chosenEnd = w.tvwFtp->visualItemRect(chosen).left() +
                          w.tvwFtp->horizontalScrollBar()->value() + nameWidth(w.tvwFtp, chosen);
    ASSERT_GT(chosenEnd, before) << "the case needs a name that did not fit before";
    expectEveryShownNameWhole(w.tvwFtp);
    expectNamesWholeAndChosenInSight(w.tvwSource);
    screenshot(&w, "folder_trees_deep_long_name");

    QTreeWidgetItem* data = node(w, "1/[DATA]/");
    ASSERT_NE(data, nullptr);
    QTest::mouseClick(w.tvwFtp->viewport(), Qt::LeftButton, {}, w.tvwFtp->visualItemRect(data).center());
    QApplication::processEvents();
    EXPECT_EQ(w.tvwFtp->currentItem(), data);
    expectEveryShownNameWhole(w.tvwFtp);
    screenshot(&w, "folder_trees_after_data");
}

// The fit of the trees' column to the names shown is the one work of the window that is not
// held while a command runs: a command that opens a deep folder with a long name shows it
// whole at its next wait, before the command is over.
TEST_F(SourcesTest, TheTreesFitTheNamesAListingCommandShowsWhileItRuns) {
    const std::string deep =
        "1/CNC_MEM/USER/PATH1/SUBFOLDER/DEEPER/DEEPEST/INNERMOST/A_FOLDER_WITH_A_LONG_NAME_32CHRS/";
    WindowRun run;
    int before = 0;
    ASSERT_NO_FATAL_FAILURE(openOnDeepFolder(run, deep, before));
    FrmQelMain& w = run.window;

    bool ran = false;
    w.ncCommand([&] {
        ASSERT_NO_FATAL_FAILURE(listFolder(w, deep));
        QTreeWidgetItem* chosen = w.tvwFtp->currentItem();
        ASSERT_NE(chosen, nullptr);
        const int chosenEnd = w.tvwFtp->visualItemRect(chosen).left() +
                              w.tvwFtp->horizontalScrollBar()->value() + nameWidth(w.tvwFtp, chosen);
        ASSERT_GT(chosenEnd, before) << "the case needs a name that did not fit before";
        // The command's next wait, which takes the window's events.
        comm::ui::QtEventPump().pump();
        expectEveryShownNameWhole(w.tvwFtp);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

// A folder download to a CNC that stopped answering, killed or stalled: the call that met
// it is the command's one box; no question follows, no further call reaches the CNC, and
// the CNC list says that the line is gone. Stalled, the window waits out one time-out.
TEST_F(SourcesTest, ADownloadToACncThatStoppedAnsweringShowsOneBoxAndAsksNothing) {
    for (const Stop how : {Stop::Killed, Stop::Stalled}) {
        SCOPED_TRACE(how == Stop::Killed ? "killed" : "stalled");
        const int32_t port = startSim("KR64e");
        // Answering, this CNC would have the download ask about overwriting.
        sim->setParameter(3201, cncsim::Parameter::byte(4));
        cncsim::FileData listed;
        listed.bytes = "O1(LISTED)\nM30\n";
        ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/O1", listed));
        fs::remove_all(pcFolder);
        fs::create_directories(pcFolder + "/DL");
        writeFile(pcFolder + "/DL/O0001", "%\nO0001\nM30\n%\n");
        configure(
            {{.no = 1, .name = "Folders", .type = "KR64e", .paths = 2, .port = port, .timeOut = 1}});
        WindowRun run;
        ASSERT_EQ(run.load(), -1);
        FrmQelMain& w = run.window;
        choose(w, 1);
        ASSERT_EQ(w.lvwNcFile->Tag(), "1/CNC_MEM/USER/PATH1/");
        ASSERT_GT(w.lvwNcFile->itemCount(), 0);
        int row = -1;
        for (int i = 0; i < w.lvwFile->itemCount(); ++i)
            if (w.lvwFile->text(i) == "DL") row = i;
        ASSERT_GE(row, 0);
        w.lvwFile->setSelected(row, true);
        w.lvwFile->setFocusedRow(row);
        w.session().gFolderTransfer = true;

        stopAnswering(how);
        run.prompt.clear();
        QElapsedTimer clock;
        clock.start();
        {
            qel::test::ModalAnswerer answerer;
            answerer.answer("cmdOK");
            w.mnuCommSub_Click(0);
            EXPECT_EQ(answerer.pending(), 0);
        }
        const qint64 waited = clock.elapsed();

        ASSERT_EQ(run.prompt.requests().size(), 1u) << ::testing::PrintToString(run.texts());
        const std::string box = run.prompt.requests()[0].text;
        EXPECT_EQ(box.rfind("QelComm_ReadParameter_BitByte(", 0), 0u) << box;
        // Only the call that found the CNC silent went out: the handshake of its connection.
        expectLineGone(w, how, waited);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

        // The next command tries the CNC again.
        sim->clearFaults();
        run.prompt.clear();
        if (how == Stop::Stalled) {
            w.ScreenRefresh();
            EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
            EXPECT_GT(w.lvwNcFile->itemCount(), 0);
            EXPECT_FALSE(w.lvwNcFile->detailView()->header()->isHidden());
        }
        if (how == Stop::Stalled) screenshot(&w, "link_lost_after_stall");
        sim->stop();
    }
}

// A folder click or F5 on a CNC that stopped answering: the same, for the listings.
TEST_F(SourcesTest, AFolderClickOrRefreshOnACncThatStoppedAnsweringShowsOneBox) {
    enum class Command { FolderClick, Refresh };
    for (const Stop how : {Stop::Killed, Stop::Stalled}) {
        for (const Command command : {Command::FolderClick, Command::Refresh}) {
            SCOPED_TRACE(std::string(how == Stop::Killed ? "killed" : "stalled") +
                         (command == Command::FolderClick ? ", folder click" : ", F5"));
            const int32_t port = startSim("KR64e");
            cncsim::FileData program;
            program.bytes = "O2(IN SUB)\nM30\n";
            ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/SUB/O2", program));
            configure(
                {{.no = 1, .name = "Folders", .type = "KR64e", .paths = 2, .port = port, .timeOut = 1}});
            WindowRun run;
            ASSERT_EQ(run.load(), -1);
            FrmQelMain& w = run.window;
            choose(w, 1);
            const std::string key = "1/CNC_MEM/USER/PATH1/SUB/";
            ASSERT_NO_FATAL_FAILURE(listFolder(w, key));  // opened while the CNC answers

            stopAnswering(how);
            run.prompt.clear();
            QElapsedTimer clock;
            clock.start();
            if (command == Command::FolderClick)
                w.clsFtpTree_NodeClick(node(w, key));
            else
                w.ScreenRefresh();
            const qint64 waited = clock.elapsed();

            EXPECT_EQ(run.prompt.requests().size(), 1u) << ::testing::PrintToString(run.texts());
            expectLineGone(w, how, waited);
            sim->clearFaults();
            sim->stop();
        }
    }
}

// Opening a machine whose CNC stopped answering, killed or stalled: chosen in the source
// list, named by the start option, or switched to from another machine. The call that
// finds the CNC silent is the one box; nothing further reaches the CNC and the lists say
// that the line is gone. Stalled, the start waits out one time-out (a switch none more: the
// handle of the machine it leaves goes back without a wait).
TEST_F(SourcesTest, OpeningAMachineWhoseCncStoppedAnsweringShowsOneBox) {
    enum class Start { Choose, StartOption, Switch };
    for (const Stop how : {Stop::Killed, Stop::Stalled}) {
        for (const Start start : {Start::Choose, Start::StartOption, Start::Switch}) {
            SCOPED_TRACE(std::string(how == Stop::Killed ? "killed" : "stalled") +
                         (start == Start::Choose        ? ", chosen"
                          : start == Start::StartOption ? ", start option"
                                                        : ", switch"));
            const int32_t port = startSim("KR64e");
            cncsim::FileData program;
            program.bytes = "O1(LISTED)\nM30\n";
            ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/O1", program));
            configure(
                {{.no = 1, .name = "Folders", .type = "KR64e", .paths = 2, .port = port, .timeOut = 1},
                 {.no = 2, .name = "Other", .type = "KR64e", .port = port, .timeOut = 1}});
            WindowRun run(start == Start::StartOption ? "/OPENCOMM=1,1" : "");
            FrmQelMain& w = run.window;
            QElapsedTimer clock;
            if (start == Start::StartOption) {
                // The window opens the machine as it loads.
                stopAnswering(how);
                clock.start();
                ASSERT_EQ(run.load(), -1);
            } else {
                ASSERT_EQ(run.load(), -1);
                if (start == Start::Switch) {
                    choose(w, 2);
                    ASSERT_TRUE(w.session().gNcConnected);
                    ASSERT_TRUE(run.prompt.requests().empty()) << run.texts().front();
                }
                stopAnswering(how);
                clock.start();
                choose(w, 1);
            }
            const qint64 waited = clock.elapsed();

            EXPECT_EQ(run.prompt.requests().size(), 1u) << ::testing::PrintToString(run.texts());
            for (const auto& r : run.prompt.requests()) {
                EXPECT_EQ(r.flags & foundation::kPromptYesNo, 0) << r.text;
            }
            // The type check is the start's first call: its failure is the box.
            if (!run.prompt.requests().empty()) {
                const std::string box = run.prompt.requests()[0].text;
                EXPECT_EQ(box.rfind("QelComm_SysInfo(1)", 0), 0u) << box;
            }
            expectLineGone(w, how, waited, start == Start::Switch);
            EXPECT_FALSE(w.session().gNcConnected);
            EXPECT_FALSE(run.transfer.comm()->QelComm_IsOpen(1));
            EXPECT_FALSE(run.transfer.comm()->QelComm_IsOpen(2));
            if (how == Stop::Stalled) {
                // The next start asks the CNC again.
                sim->clearFaults();
                run.prompt.clear();
                w.Comm_ToggleConnection();
                EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
                EXPECT_TRUE(w.session().gNcConnected);
                EXPECT_GT(w.lvwNcFile->itemCount(), 0);
            }
            sim->stop();
        }
    }
}

// Each box shown for a moment as the program's prompt shows it, a modal message box, then
// answered as scripted: whether the splash of the start was up over it.
struct ShownBoxes : ScriptedResponder {
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        QMessageBox box(QMessageBox::Warning, qs(title), qs(text));
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QApplication::processEvents();
        underSplash.push_back(window && window->splash() && window->splash()->isVisible());
        return ScriptedResponder::ask(text, title, flags);
    }
    const FrmQelMain* window = nullptr;
    std::vector<bool> underSplash;
};
struct BoxRun : ProgramTransfer, BasicWindowSession<ShownBoxes> {
    explicit BoxRun(const std::string& commandLine) : BasicWindowSession(program) {
        window.commandLine = commandLine;
        prompt.window = &window;
    }
};

// The splash of the start is gone before its first box, whatever step of the start shows it:
// the start machine's CNC that cannot be reached, a start machine that does not exist.
TEST_F(SourcesTest, TheSplashIsGoneBeforeAnyBoxOfTheStart) {
    const int32_t port = startSim("KR64e");
    configure({{.no = 1, .name = "Folders", .type = "KR64e", .port = port, .timeOut = 1}});
    cncsim::Fault unreadable;
    unreadable.kind = cncsim::FaultKind::CorruptReply;
    sim->addFault(unreadable);
    const struct {
        const char* commandLine;
        std::string box;  // its start
    } cases[] = {{"/OPENCOMM=1", "QelComm_SysInfo(1)"},
                 {"/OPENCOMM=9", "Specified McnNo=9 is not exist."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        BoxRun run(c.commandLine);
        ASSERT_EQ(run.load(), -1);
        ASSERT_EQ(run.prompt.requests().size(), 1u) << ::testing::PrintToString(run.texts());
        EXPECT_EQ(run.texts()[0].rfind(c.box, 0), 0u) << run.texts()[0];
        EXPECT_EQ(run.prompt.underSplash, std::vector<bool>{false});
        EXPECT_EQ(run.window.splash(), nullptr);
    }
}

// The other path chosen from the Communication menu on a CNC that stopped answering: its
// listing is the one box, and the lists say that the line is gone.
TEST_F(SourcesTest, APathChangeOnACncThatStoppedAnsweringShowsOneBox) {
    for (const Stop how : {Stop::Killed, Stop::Stalled}) {
        SCOPED_TRACE(how == Stop::Killed ? "killed" : "stalled");
        const int32_t port = startSim("KR41e", 2);
        configure({{.no = 1, .name = "Lathe", .paths = 2, .port = port, .timeOut = 1}});
        WindowRun run;
        ASSERT_EQ(run.load(), -1);
        FrmQelMain& w = run.window;
        choose(w, 1);
        ASSERT_TRUE(w.session().gNcConnected);
        ASSERT_EQ(w.session().gPathNo, 1);

        stopAnswering(how);
        run.prompt.clear();
        QElapsedTimer clock;
        clock.start();
        w.mnuCommPath_Click(1);
        const qint64 waited = clock.elapsed();

        EXPECT_EQ(w.session().gPathNo, 2);
        EXPECT_EQ(run.prompt.requests().size(), 1u) << ::testing::PrintToString(run.texts());
        expectLineGone(w, how, waited);
        sim->clearFaults();
        sim->stop();
    }
}

// [DATA] opened, PATH1 listed, then the CNC closes the connection of the handle the window
// keeps since the connect, as a CNC does after a while without a request: [DATA] lists the
// data again, with no box, each time round.
TEST_F(SourcesTest, TheDataFolderListsAfterTheCncClosedTheKeptConnection) {
    cncsim::ManualClock clock;
    const int32_t port = startSim("KR64e", 2, clock.source());
    configure({{.no = 1, .name = "Folders", .type = "KR64e", .paths = 2, .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 1);
    ASSERT_TRUE(w.session().gNcConnected);
    auto listed = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < w.lvwNcFile->itemCount(); ++i) out.push_back(w.lvwNcFile->text(i));
        return out;
    };
    auto openData = [&] {
        w.clsFtpTree_NodeClick(node(w, "1/[DATA]/"));
        EXPECT_TRUE(w.session().gNcDataMode);
        return listed();
    };
    const std::vector<std::string> data = openData();
    ASSERT_FALSE(data.empty());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(listFolder(w, "1/CNC_MEM/USER/PATH1/"));
        clock.advance(std::chrono::milliseconds(sim->config().idle_limit_ms));
        ASSERT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(20)));
        EXPECT_EQ(openData(), data);
        EXPECT_TRUE(run.prompt.requests().empty()) << ::testing::PrintToString(run.texts());
    }
}

// A narrow folder tree scrolls sideways; it never cuts the path folders' names to "...".
TEST_F(SourcesTest, TheFolderTreesShowEveryNameWhole) {
    const int32_t port = startSim("KR64e");
    configure({{.no = 1, .name = "A machine with a long name", .type = "KR64e", .paths = 3, .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 1);
    w.resize(700, 540);
    QApplication::processEvents();
    // The user narrows the trees' column: it stays so until the names shown change.
    QTest::mousePress(w.cmdSepBar, Qt::LeftButton, {}, QPoint(2, 10));
    QTest::mouseMove(w.cmdSepBar, QPoint(-2000, 10));
    QTest::mouseRelease(w.cmdSepBar, Qt::LeftButton, {}, QPoint(-2000, 10));
    QApplication::processEvents();
    for (QTreeWidget* tree : {w.tvwSource, w.tvwFtp}) {
        SCOPED_TRACE(tree->objectName().toStdString());
        ASSERT_TRUE(tree->isVisible());
        ASSERT_LT(tree->viewport()->width(), 200) << "the case needs a narrow tree";
        expectNamesWholeAndChosenInSight(tree);
        EXPECT_GT(tree->horizontalScrollBar()->maximum(), 0) << "the names are wider than the tree";
    }
    screenshot(&w, "folder_trees_names_whole");
}

// The trees are built anew after a download, an upload, a delete and F5; each time they show
// their names as at the start, on a window of a real size.
TEST_F(SourcesTest, TheFolderTreesKeepTheirNamesWholeAfterEveryRebuild) {
    const int32_t port = startSim("KR64e");
    sim->setParameter(3201, cncsim::Parameter::byte(0));
    cncsim::FileData program;
    program.bytes = "O0001(DEEP)\nM30\n";
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/SUBFOLDER/DEEPER/O1", program));
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/SUBFOLDER/DEEPER/O2", program));
    writeFile(pcFolder + "/O0100.NC", "%\nO0100(PC)\nM30\n%\n");
    configure(
        {{.no = 1, .name = "A machine with a long name", .type = "KR64e", .paths = 2, .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 1);
    w.resize(1024, 768);
    QApplication::processEvents();
    const std::string deep = "1/CNC_MEM/USER/PATH1/SUBFOLDER/DEEPER/";
    ASSERT_NO_FATAL_FAILURE(listFolder(w, deep));
    QApplication::processEvents();
    for (QTreeWidget* tree : {w.tvwSource, w.tvwFtp}) expectNamesWholeAndChosenInSight(tree);

    auto selectOnly = [](FileListView* list, const QString& name) {
        int found = -1;
        for (int i = 0; i < list->itemCount(); ++i) {
            list->setSelected(i, list->model()->row(i).text == name);
            if (list->model()->row(i).text == name) found = i;
        }
        list->setFocusedRow(found);
        return found >= 0;
    };
    auto answered = [](const std::function<void()>& command) {
        qel::test::ModalAnswerer answerer;
        answerer.answer("cmdOK");
        command();
        EXPECT_EQ(answerer.pending(), 0);
    };
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"download",
         [&] {
             ASSERT_TRUE(selectOnly(w.lvwFile, "O0100.NC"));
             answered([&] { w.mnuCommSub_Click(0); });
         }},
        {"upload",
         [&] {
             ASSERT_TRUE(selectOnly(w.lvwNcFile, "O00000001"));
             answered([&] { w.mnuNcFileContextSub_Click(2); });
         }},
        {"delete",
         [&] {
             ASSERT_TRUE(selectOnly(w.lvwNcFile, "O00000002"));
             answered([&] { w.mnuNcFileContextSub_Click(8); });
         }},
        {"refresh", [&] { w.ScreenRefresh(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.run();
        QApplication::processEvents();
        EXPECT_EQ(currentKey(w), deep);
        for (QTreeWidget* tree : {w.tvwSource, w.tvwFtp}) expectNamesWholeAndChosenInSight(tree);
        screenshot(&w, std::string("folder_trees_after_") + step.name);
    }
    // Each command did its work.
    EXPECT_TRUE(sim->file("//CNC_MEM/USER/PATH1/SUBFOLDER/DEEPER/O100"));
    int pcFiles = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(pcFolder)) ++pcFiles;
    EXPECT_EQ(pcFiles, 2) << ::testing::PrintToString(run.texts());
    EXPECT_FALSE(sim->file("//CNC_MEM/USER/PATH1/SUBFOLDER/DEEPER/O2"));
}

TEST_F(SourcesTest, TheRefreshKeepsTheDataServerFolderShown) {
    auto ftp = startFtp({"A/SUB", "B"});
    configure({{.no = 3, .name = "Server", .port = 0, .device = 2, .ftpPort = ftp->port()}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 3);
    ASSERT_NO_FATAL_FAILURE(listFolder(w, "3/A/"));
    w.ScreenRefresh();
    EXPECT_EQ(currentKey(w), "3/A/");
    EXPECT_EQ(w.lvwNcFile->Tag(), "3/A/");
    ASSERT_EQ(w.lvwNcFile->itemCount(), 1);
    EXPECT_EQ(w.lvwNcFile->text(0), "SUB");
    EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
}

TEST_F(SourcesTest, AnUnreadableRecordKeepsThePreviousMachineAndOpensNothing) {
    const int32_t port = startSim("KR41e");
    configure({{.no = 1, .name = "First", .paths = 1, .port = port}, {.no = 2, .name = "Second", .paths = 1, .port = port}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 1);
    ASSERT_TRUE(w.session().gNcConnected);
    gRefusedMcn = 2;
    choose(w, 2);
    EXPECT_EQ(w.cmbSource->currentText(), "001. First");
    EXPECT_EQ(w.session().gSourceNo, 1);
    EXPECT_EQ(w.gSourceText, "001. First");
    EXPECT_EQ(run.ctx.gConfMcn->McnNo, 1);
    EXPECT_EQ(currentKey(w), "1/");
    EXPECT_FALSE(run.transfer.comm()->QelComm_IsOpen(2));
    EXPECT_FALSE(w.session().gNcConnected);
    EXPECT_FALSE(run.prompt.requests().empty());
}

TEST_F(SourcesTest, TheDataServerOpensItsLoginFolderAndKeepsThePasswordToItself) {
    auto ftp = startFtp({"DATA/NC", "home"});
    configure({{.no = 3, .name = "Server", .port = 0, .device = 2, .ftpPort = ftp->port(), .ftpLogin = "DATA"},
               {.no = 4, .name = "Nested", .port = 0, .device = 2, .ftpPort = ftp->port(), .ftpLogin = "DATA\\NC"},
               {.no = 5, .name = "Missing", .port = 0, .device = 2, .ftpPort = ftp->port(), .ftpLogin = "NONE"}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();
    choose(w, 3);
    EXPECT_TRUE(w.ftpConnected());
    EXPECT_EQ(s.gConnKind, 2);
    EXPECT_EQ(w.ftp().rootPath, "3/DATA");
    EXPECT_EQ(currentKey(w), "3/DATA/");
    EXPECT_TRUE(w.toolButton("CONN_DS")->isChecked());
    EXPECT_TRUE(w.menuItem("mnuCommConn", 2)->isChecked());
    EXPECT_EQ(w.clsFtpTree->DriveTreeTopNodeText(), "Data Server (003. Server)");
    EXPECT_EQ(w.clsFtpTree->TagNodeFixed(), "NODE_FIXED_DS");
    EXPECT_EQ(s.gProtocol, "FTP");
    ASSERT_NE(w.ftp().client(), nullptr);
    EXPECT_TRUE(run.prompt.requests().empty()) << run.texts().front();
    w.resize(1024, 768);
    QApplication::processEvents();
    screenshot(&w, "sources_data_server");

    // The test of the connection: alive, dropped and revived, unreachable.
    EXPECT_EQ(openInCommand(w, false), 1);
    choose(w, 4);
    EXPECT_EQ(w.ftp().rootPath, "4/DATA/NC");
    choose(w, 5);
    EXPECT_TRUE(w.ftpConnected());
    EXPECT_EQ(w.ftp().rootPath, "5/");
    ASSERT_EQ(run.prompt.requests().size(), 1u);
    EXPECT_EQ(run.prompt.requests()[0].text, "This login Folder is no exist.\r\n/NONE");
    // A data server switched off in the record: the box names the login folder, nothing changes.
    trees::clsFtpClient* client = w.ftp().client();
    run.ctx.gConfMcn->McnFtpComm.Enable = 0;
    EXPECT_FALSE(w.Comm_Ftp_Connect());
    EXPECT_EQ(w.ftp().client(), client);
    ASSERT_EQ(run.prompt.requests().size(), 2u);
    EXPECT_EQ(run.prompt.requests()[1].text, "Data Server function is invalid.\r\nNONE");
    EXPECT_EQ(run.prompt.requests()[1].title, "Critical");
    EXPECT_EQ(run.prompt.requests()[1].flags, 16);

    // The CNC memory chosen as the kind of connection: the data server's session ends, its
    // goodbye a command's as every call is, and its password is wiped.
    choose(w, 3);
    ASSERT_NE(w.ftp().client(), nullptr);
    w.mnuCommConn_Click(1);
    EXPECT_EQ(w.ftp().client(), nullptr);
    EXPECT_FALSE(w.ftpConnected());
    EXPECT_TRUE(w.ftp().login().password.empty());
    w.mnuCommConn_Click(2);

    choose(w, 3);
    ASSERT_TRUE(w.ftpConnected());
    EXPECT_FALSE(w.ftp().login().password.empty());
    ftp->stop();
    EXPECT_EQ(openInCommand(w, false), 0);
    EXPECT_EQ(w.ftp().client(), nullptr);
    EXPECT_FALSE(w.ftpConnected());
    EXPECT_TRUE(w.ftp().login().password.empty());
    const size_t before = run.prompt.requests().size();
    EXPECT_EQ(openInCommand(w, true), 0);  // a full connect is tried and reported
    EXPECT_GT(run.prompt.requests().size(), before);
    expectNoPassword(run);
}

TEST_F(SourcesTest, ADroppedDataServerSessionIsRevivedWithTheKeptLogin) {
    auto ftp = startFtp({"DATA"}, 12);
    configure({{.no = 3, .name = "Server", .port = 0, .device = 2, .ftpPort = ftp->port(), .ftpLogin = "DATA"}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    choose(w, 3);
    ASSERT_TRUE(w.ftpConnected());
    // The server ends the first control connection after a few commands.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(openInCommand(w, false), 1) << i;
    EXPECT_TRUE(w.ftpConnected());
    w.ncCommand([&] { EXPECT_FALSE(w.ftp().client()->CurrentDir().empty()); });

    // Ending the data-server connection asks first; Yes logs off.
    run.prompt.answer(foundation::kResultYes);
    w.Comm_ToggleConnection();
    EXPECT_FALSE(w.ftpConnected());
    EXPECT_EQ(w.ftp().client(), nullptr);
    EXPECT_EQ(run.prompt.requests().back().text,
              "Are you sure you want to disconnect FTP communication of the machine?");
    EXPECT_FALSE(w.toolButton("CONN_DS")->isChecked());
    EXPECT_EQ(w.lvwNcFile->itemCount(), 0);
    expectNoPassword(run);
}

TEST_F(SourcesTest, ChangeConnectWithoutConnectingOnlyEmptiesTheCncSide) {
    WindowRun run;
    ASSERT_NO_FATAL_FAILURE(loadWithoutConnecting(run));
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();
    choose(w, 1);
    EXPECT_FALSE(s.gNcConnected);
    EXPECT_TRUE(w.toolButton("CONN_NC")->isChecked());  // marks the kind only
    EXPECT_EQ(currentKey(w), "1/");

    // The same entry chosen again: the machine is loaded anew, the CNC list stays, no button
    // is pressed.
    FileListRow row;
    row.text = "O0001";
    w.lvwNcFile->addItem(row);
    const foundation::clsCncDataCol* catalogue = run.ctx.gCncDataCol.get();
    // A later choice comes through the event loop.
    QCoreApplication::processEvents();
    emit w.cmbSource->activated(w.cmbSource->currentIndex());
    EXPECT_NE(run.ctx.gCncDataCol.get(), catalogue);
    EXPECT_EQ(w.lvwNcFile->itemCount(), 1);
    EXPECT_FALSE(w.toolButton("CONN_NC")->isChecked());
    EXPECT_EQ(s.gSourceNo, 1);

    w.mnuCommConn_Click(2);
    EXPECT_EQ(s.gConnKind, 2);
    EXPECT_TRUE(w.menuItem("mnuCommConn", 2)->isChecked());
    EXPECT_FALSE(w.menuItem("mnuCommConn", 1)->isChecked());
    EXPECT_TRUE(w.toolButton("CONN_DS")->isChecked());
    EXPECT_FALSE(s.gNcConnected);
    EXPECT_FALSE(w.ftpConnected());
    w.mnuCommConn_Click(1);
    EXPECT_EQ(s.gConnKind, 1);
    EXPECT_TRUE(w.menuItem("mnuCommConn", 1)->isChecked());
    EXPECT_TRUE(run.prompt.requests().empty());

    // The advanced display mode is refused.
    s.gMcnDispType = 1;
    w.Comm_ToggleConnection();
    ASSERT_EQ(run.prompt.requests().size(), 1u);
    EXPECT_NE(run.prompt.requests()[0].text.find("advanced mode is not supported"), std::string::npos);
    EXPECT_FALSE(s.gNcConnected);
}

TEST_F(SourcesTest, ConfirmBoxesByCode) {
    configure({});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    struct Case {
        int32_t code, buttons;
        std::string value, title, text;
        int32_t flags;
    } cases[] = {
        {1, 260, "", "Confirm", "Are you sure you want to disconnect the machine?", 292},
        {3, 1, "5", "Turn Page", "The system turns at 5 page", 65},
        {5, 4, "", "Confirm", "Are you sure you want to disconnect FTP communication of the machine,really?", 52},
        {34, 0, "", "Upload Program", "Upload was canceled.", 64},
        {11, 4, "A|B", "Confirm", "Un-definition", 4},
    };
    for (const Case& c : cases) {
        run.prompt.clear();
        run.prompt.answer(foundation::kResultNo);
        EXPECT_EQ(w.Show_ConfirmMessage(c.code, c.buttons, c.value), foundation::kResultNo);
        ASSERT_EQ(run.prompt.requests().size(), 1u);
        EXPECT_EQ(run.prompt.requests()[0].title, c.title) << c.code;
        EXPECT_EQ(run.prompt.requests()[0].text, c.text) << c.code;
        EXPECT_EQ(run.prompt.requests()[0].flags, c.flags) << c.code;
    }
}

TEST_F(SourcesTest, SourceNumbersKindsAndTheDefaultFolder) {
    WindowRun run;
    ASSERT_NO_FATAL_FAILURE(loadWithoutConnecting(run));
    FrmQelMain& w = run.window;
    foundation::SessionState& s = w.session();

    // My Computer before any machine.
    EXPECT_EQ(w.Select_Source("tmp", "MYCOMPUTER", true), 4000);
    EXPECT_EQ(s.gSourceNo, 0);
    EXPECT_EQ(s.gSourceKind, 6);
    EXPECT_FALSE(w.gAtDefaultFolder);
    EXPECT_FALSE(w.menuItem("mnuComm")->isVisible());
    EXPECT_EQ(w.Select_Source("tmp", "DBFILE_LIST", true), 0);
    EXPECT_EQ(w.Select_Source("999. None", "MACHINE_LIST", true), 0);

    choose(w, 1);
    ASSERT_EQ(s.gSourceKind, 1);
    // The machine's folder reached through My Computer is the machine; another one is not.
    struct Case {
        std::string folder;
        int32_t number, kind;
        bool atDefault;
    } cases[] = {
        {pcFolder + "/", 4001, 1, true},
        {work() + "/pc/", 4001, 6, false},
        {pcFolder + "/", 7002, 6, false},  // above 7001: no test
    };
    for (const Case& c : cases) {
        w.clsDTree->Path(c.folder);
        ASSERT_TRUE(w.Set_SourceByNo(c.number)) << c.folder;
        EXPECT_EQ(s.gSourceKind, c.kind) << c.folder << " " << c.number;
        EXPECT_EQ(w.gAtDefaultFolder, c.atDefault) << c.folder << " " << c.number;
        EXPECT_EQ(s.gConnMcnNo, 1);
    }
    w.Set_MenuBySourceKind();
    EXPECT_TRUE(w.menuItem("mnuComm")->isVisible());
    // 256 is no machine: no source, everything cleared.
    ASSERT_TRUE(w.Set_SourceByNo(256));
    EXPECT_EQ(s.gSourceKind, 0);
    EXPECT_EQ(s.gPathNo, 0);
    EXPECT_TRUE(s.gMcnDefFolder.empty());
    w.Set_MenuBySourceKind();
    EXPECT_FALSE(w.menuItem("mnuComm")->isVisible());
    EXPECT_FALSE(w.menuItem("mnuEdit")->isVisible());
}

TEST_F(SourcesTest, TheFolderTestReportsAMissingFolderAndRetriesAFailedSearch) {
    configure({});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;
    EXPECT_TRUE(w.Check_DirectoryExists(pcFolder));
    writeFile(pcFolder + "/P1.NC", "%\n");
    EXPECT_TRUE(w.Check_DirectoryExists(pcFolder + "/P1.NC"));
    EXPECT_TRUE(run.prompt.requests().empty());

    EXPECT_FALSE(w.Check_DirectoryExists(work() + "/none"));
    ASSERT_EQ(run.prompt.requests().size(), 1u);
    EXPECT_NE(run.prompt.requests()[0].text.find(work() + "/none"), std::string::npos);

    // A search that fails (a looping link, which no right overcomes): Retry searches again.
    fs::create_symlink(work() + "/loop", work() + "/loop");
    run.prompt.clear();
    run.prompt.answer(foundation::kResultRetry);
    run.prompt.answer(foundation::kResultCancel);
    EXPECT_FALSE(w.Check_DirectoryExists(work() + "/loop/sub"));
    ASSERT_EQ(run.prompt.requests().size(), 2u);
    EXPECT_EQ(run.prompt.requests()[0].flags & 7, 5);  // Retry and Cancel
}

TEST_F(SourcesTest, TreeServicesSortCollapseDeferredClicksAndTheCardGuard) {
    configure({{.no = 1, .name = "Lathe", .port = 9000}});
    WindowRun run;
    ASSERT_EQ(run.load(), -1);
    FrmQelMain& w = run.window;

    // Folders to the front; a file keeps its selection, a moved folder loses it.
    FileListView* list = w.lvwNcFile;
    list->clearItems();
    for (auto [name, tag] : {std::pair<const char*, const char*>{"A1", ""}, {"A2", ""}, {"Z1", "DIR"}, {"Z2", "DIR"}}) {
        FileListRow row;
        row.text = name;
        row.key = QString("k") + name;
        row.tag = tag;
        list->addItem(row);
    }
    list->setSelected(0, true);
    list->setSelected(2, true);
    w.Sort_ListView(list, "DIR");
    std::vector<std::string> order;
    for (int i = 0; i < list->itemCount(); ++i) order.push_back(list->text(i));
    EXPECT_EQ(order, (std::vector<std::string>{"Z1", "Z2", "A1", "A2"}));
    EXPECT_FALSE(list->isSelected(0));
    EXPECT_TRUE(list->isSelected(2));
    EXPECT_EQ(list->model()->row(0).key, "kZ1");

    // Collapse: machine nodes lose their children, the list node stays as it was.
    QTreeWidgetItem* machine = node(w, "1/");
    auto* child = new QTreeWidgetItem(machine);
    child->setData(0, foundation::ui::kNodeKeyRole, "1/1/");
    node(w, "MACHINE_LIST")->setExpanded(true);
    machine->setExpanded(true);
    w.Collapse_NcTree();
    EXPECT_EQ(machine->childCount(), 0);
    EXPECT_FALSE(machine->isExpanded());
    EXPECT_TRUE(node(w, "MACHINE_LIST")->isExpanded());

    // A keyboard selection clicks after the interval, only while the tree keeps the focus.
    ClickCounter counter;
    w.clsDTree->addObserver(&counter);
    w.tNodeClick->setInterval(30);
    w.activateWindow();
    w.tvwSource->setFocus();
    QApplication::processEvents();
    auto arrowDown = [&] {
        QTest::keyClick(w.tvwSource, Qt::Key_Down);
        EXPECT_TRUE(w.tNodeClick->isActive());
    };
    auto settle = [] {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300) QApplication::processEvents();
    };
    w.tvwSource->setCurrentItem(w.tvwSource->topLevelItem(0));
    counter.clicks = 0;
    arrowDown();
    EXPECT_EQ(counter.clicks, 0);
    settle();
    EXPECT_EQ(counter.clicks, 1);
    arrowDown();
    w.lvwFile->currentView()->setFocus();
    settle();
    EXPECT_EQ(counter.clicks, 1);
    EXPECT_FALSE(w.tNodeClick->isActive());
    // A right press starts no timer.
    w.tvwSource->setFocus();
    const QRect r = w.tvwSource->visualItemRect(w.tvwSource->topLevelItem(0));
    QTest::mouseClick(w.tvwSource->viewport(), Qt::RightButton, {}, r.center());
    EXPECT_FALSE(w.tNodeClick->isActive());
    w.clsDTree->removeObserver(&counter);

    // The memory-card guard over a scripted CNC.
    foundation::SessionState& s = w.session();
    s.gConnMcnNo = 1;
    s.gSourceNo = 1;
    s.gMcdAreaKind = foundation::kMcdAreaFile;
    struct Case {
        std::vector<std::string> drives;
        int32_t secondRead;
        bool goOn;
        size_t boxes;
    } cases[] = {
        {{"CNC_MEM", "MEMCARD"}, 2, true, 0},   // 0: the card is there
        {{"CNC_MEM"}, 1, false, 1},             // 1: missing, the CNC's folder again
        {{"CNC_MEM"}, -1, false, 1},            // -1: missing and the drives cannot be read
    };
    for (const Case& c : cases) {
        foundation::test::FakeComm fake;
        w.commServicesOverride = &fake;
        fake.driveAnswers = {c.drives, c.drives};
        fake.driveResults = {static_cast<int32_t>(c.drives.size()), c.secondRead};
        run.prompt.clear();
        EXPECT_EQ(w.Check_NcMemCard(), c.goOn);
        EXPECT_EQ(run.prompt.requests().size(), c.boxes);
        // Folding the CNC tree to show the folder again is no choice of the machine.
        EXPECT_FALSE(s.gNcConnected);
        w.commServicesOverride = nullptr;
    }
}

}  // namespace
}  // namespace qel::window::ui

// A CNC folder of 1,000 programs listed into the main window's CNC list: a click on the
// folder's node in the CNC-side tree (the listing through the transfer library, its events,
// the list's items, the sort and the paint), against the same listing read by the transfer
// library alone (the folder's counts, then its entries as many at a time as the program asks
// for). The window connects as QelMain started with "/OPENCOMM=1,1" does, to a simulated
// CNC of the folder-memory family running in this process on loopback. Prints the medians
// of 10 alternating runs in milliseconds, their ratio and the goal.
#include "QelComm.h"

#include "comm/ui/transferstart.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "window/ui/frmqelmain.h"

#include "benchsupport/jobset.h"
#include "cncsim/setup.h"
#include "cncsim/sim.h"

#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kPrograms = 1000;
constexpr double kGoal = 1.5;
// What the program asks the transfer library for at a time, and how it asks for sizes.
constexpr int16_t kPage = 50;
constexpr int16_t kSizeKind = 2;
constexpr int16_t kListType = 1;
const std::string kFolder = "//CNC_MEM/USER/PATH1/";

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The folder's entries through the transfer library's exports alone; the number read.
int listThroughTheLibrary(const CncConnInfo& conn) {
    DirBCounts counts{};
    if (DirectoryInfoB(conn, kFolder.c_str(), &counts) == 0) return -1;
    int remaining = counts.FolderCount + counts.FileCount;
    DirBRequest req{};
    std::memset(req.Path, ' ', sizeof req.Path);
    std::memcpy(req.Path, kFolder.c_str(), kFolder.size() + 1);
    req.SizeKind = kSizeKind;
    req.ListType = kListType;
    std::vector<DirBEntry> page(kPage);
    std::vector<std::string> names;
    while (remaining > 0) {
        int16_t count = kPage;
        if (DirectoryB(conn, &count, &req, 1, page.data()) == 0) return -1;
        if (count <= 0) break;
        for (int16_t i = 0; i < count; ++i) names.emplace_back(page[i].Name);
        remaining -= count;
        req.ReqNum = static_cast<int16_t>(req.ReqNum + count);
        if (count < kPage) break;
    }
    return static_cast<int>(names.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string bin = qel::bench::executableFolder();
    const std::string root = qel::bench::privateFolder("bench_nclist");
    if (root.empty()) return 1;
    qel::bench::installQelMain(root, {bin + "/Language", QEL_MAIN_LANG_DIR});
    fs::create_directories(root + "/pc");

    // The simulated CNC with the folder of programs as its current folder.
    cncsim::MachineSetup setup = cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
    setup.config.capacity.programs = 2 * kPrograms;
    cncsim::Sim sim(setup.config);
    const uint16_t port = sim.start();
    cncsim::applySetup(sim, setup);
    for (int i = 0; i < kPrograms; ++i) {
        cncsim::FileData data;
        data.bytes = qel::bench::makeProgram(1000 + i, 300);
        data.comment = "BENCH " + std::to_string(i);
        data.modified = {2024, 3, 7, 9, static_cast<int16_t>(i % 60), 0};
        char name[16];
        std::snprintf(name, sizeof name, "O%08d", 1000 + i);
        if (!sim.putFile(kFolder + name, data)) {
            std::fprintf(stderr, "The simulated CNC took no program %s\n", name);
            return 1;
        }
    }
    sim.setCurrentFolders(1, kFolder, kFolder);

    // Machine 1 of the folder-memory family on that CNC.
    std::ofstream(root + "/Varda/Qelport/Setting/QelConfig.txt", std::ios::trunc)
        << "[Install]\nConfVersion=1.5\nAppFolder=" << root << "/app\nLanguage=1033\nTempPath=/\n"
        << "[CncTypes]\nCounts=2\n000=Other@OTHER@OTHER\n001=Series 64e@KR64e@64\n"
        << "[McnInfo_001]\nMcnName=Bench\nCncType=KR64e\nControlPath=1\n"
        << "[McnDisplay_001]\nStartupPcFolder=" << root << "/pc\nStartupDisplayDevice=1\n"
        << "[McnLkComm_001]\nEnable=1\nEthernetType=1\nNodeName=127.0.0.1\nTcpPortNo=" << port
        << "\nTimeOut=10\nOnumDigits=8\nDataFolderName=[DATA]\n";

    QApplication app(argc, argv);
    int rc = 0;
    {
        qel::foundation::ScriptedResponder prompt;
        qel::foundation::MainContext ctx{prompt};
        qel::comm::ui::QelCommTransferStart transfer;
        qel::foundation::InstanceGuard guard{"bench" + std::to_string(::getpid())};
        qel::foundation::ComMainEnv env;
        env.guard = &guard;
        env.ownName = "QelMain";
        qel::window::ui::FrmQelMain w(ctx, transfer);
        w.commandLine = "/OPENCOMM=1,1";
        w.resize(1024, 768);
        QTreeWidgetItem* node = nullptr;
        if (w.Form_Load(env) != -1) {
            std::fprintf(stderr, "The window did not start%s%s\n", prompt.requests().empty() ? "" : ": ",
                         prompt.requests().empty() ? "" : prompt.requests().front().text.c_str());
            rc = 1;
        } else if (!(node = qel::foundation::ui::findNodeByKey(w.tvwFtp, "1" + kFolder.substr(1)))) {
            std::fprintf(stderr, "The window shows no node of the folder%s%s\n",
                         prompt.requests().empty() ? "" : ": ",
                         prompt.requests().empty() ? "" : prompt.requests().front().text.c_str());
            rc = 1;
        } else {
            w.Set_LowerListMode(4);
            CncConnInfo conn{};
            conn.NodeName = "127.0.0.1";
            conn.TcpPortNo = port;
            conn.TimeOut = 10;
            conn.PathNo = 1;
            std::vector<double> window, library;
            // Each click lists the folder again: the list is emptied and filled.
            int listings = 0;
            QObject::connect(w.lvwNcFile->model(), &QAbstractItemModel::modelReset,
                             [&listings] { ++listings; });
            for (int run = 0; run < 10 && rc == 0; ++run) {
                // A folder chosen while its node is closed (an open node has its subfolders
                // listed again first, a listing of its own).
                node->setExpanded(false);
                const int before = listings;
                auto t0 = std::chrono::steady_clock::now();
                w.clsFtpTree_NodeClick(node);
                QApplication::processEvents();
                window.push_back(msSince(t0));
                if (listings == before || w.lvwNcFile->itemCount() != kPrograms) {
                    std::fprintf(stderr, "The CNC list holds %d items\n", w.lvwNcFile->itemCount());
                    for (const auto& r : prompt.requests())
                        std::fprintf(stderr, "box: %s\n", r.text.c_str());
                    rc = 1;
                }
                t0 = std::chrono::steady_clock::now();
                const int read = listThroughTheLibrary(conn);
                library.push_back(msSince(t0));
                if (read != kPrograms) {
                    std::fprintf(stderr, "The transfer library listed %d entries\n", read);
                    rc = 1;
                }
            }
            if (rc == 0) {
                const double a = qel::bench::median(window), b = qel::bench::median(library);
                const double ratio = b > 0 ? a / b : 0.0;
                std::printf(
                    "CNC folder of %d programs into the CNC list: %.1f ms; the same listing through the "
                    "transfer library alone: %.1f ms\n",
                    kPrograms, a, b);
                std::printf("goal: the CNC list <= %.1fx the library's listing: ratio %.2f  %s\n", kGoal,
                            ratio, ratio <= kGoal ? "met" : "NOT MET");
            }
            w.close();
        }
        if (ctx.gConfIO) ctx.gConfIO->mTerminate();
    }
    sim.stop();
    fs::remove_all(root);
    return rc;
}

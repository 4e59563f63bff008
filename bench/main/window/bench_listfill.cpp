// The PC list of the main window: a folder of 10,000 files listed through Read_PcFileList at
// 5,000 entries a page (the listing with page 1, then page 2 from the same listing), each
// against a folder walk filling a standard item model in a tree view with 5,000 rows.
// Prints the medians of 10 alternating runs in milliseconds and their ratios.
#include "window/ui/frmqelmain.h"

#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "window/transferstart.h"

#include "benchsupport/jobset.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The first 5,000 entries of a folder walk, folders first, sorted by name.
double fillStandardModel(const std::string& folder) {
    // The clock starts before the folder is read, so the walk, the size queries, the model fill,
    // the sort and the event handling all count.
    const auto t0 = std::chrono::steady_clock::now();
    struct Entry {
        std::string name;
        std::uintmax_t size = 0;
        bool folder = false;
    };
    std::vector<Entry> dirs, files;
    for (const auto& e : fs::directory_iterator(folder)) {
        Entry x{e.path().filename().string(), 0, e.is_directory()};
        // Only files are asked for their size; a folder keeps 0, which the row below shows as
        // blank text.
        if (!x.folder) x.size = e.file_size();
        (x.folder ? dirs : files).push_back(std::move(x));
    }
    // Folders go in front of the files, so the cut at 5,000 rows keeps all 20 folders and 4,980 of
    // the 9,980 files, in the order the walk gave them.
    dirs.insert(dirs.end(), files.begin(), files.end());
    QStandardItemModel model(0, 4);
    QTreeView view;
    view.setModel(&model);
    view.setRootIsDecorated(false);
    view.resize(800, 600);
    view.show();
    for (size_t i = 0; i < dirs.size() && i < 5000; ++i) {
        const Entry& e = dirs[i];
        // The model takes ownership of the items. Sizes are padded with spaces to 11 characters,
        // so a size of 27 becomes nine spaces and "27".
        model.appendRow({new QStandardItem(QString::fromStdString(e.name)), new QStandardItem(e.folder ? "Folder" : "NC"),
                         new QStandardItem(e.folder ? QString() : QString::number(e.size).rightJustified(11)),
                         new QStandardItem(QString())});
    }
    view.sortByColumn(0, Qt::AscendingOrder);
    QApplication::processEvents();
    // The time is taken before the view and the model are destroyed, so freeing 5,000 rows is not
    // counted.
    return msSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication is constructed, which picks its platform plugin then; a
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string root = qel::bench::privateFolder("bench_listfill");
    if (root.empty()) return 1;
    // A fresh installation for the window in this process.
    qel::bench::installQelMain(root, {QEL_MAIN_LANG_DIR});

    const std::string folder = root + "/pc";
    fs::create_directories(folder);
    for (int i = 0; i < 20; ++i) fs::create_directories(folder + "/SUB" + std::to_string(i));
    // The factor scatters the names, so creation order is not name order: i = 1 gives O107919_1.NC
    // and i = 13 gives O102947_13.NC. With the 20 folders this makes 10,000 entries, exactly two
    // pages.
    for (int i = 0; i < 10000 - 20; ++i)
        std::ofstream(folder + "/O" + std::to_string(100000 + (i * 7919) % 100000) + "_" + std::to_string(i) + ".NC")
            << "%\nO" << i << "\nG00X0\nM30\n%\n";

    QApplication app(argc, argv);
    int rc = 0;
    {
        qel::foundation::ScriptedResponder prompt;
        qel::foundation::MainContext ctx{prompt};
        qel::window::PendingTransferStart transfer;
        // The process id in the name keeps two benchmarks running at once from sharing a guard
        // name.
        qel::foundation::InstanceGuard guard{"bench" + std::to_string(::getpid())};
        qel::foundation::ComMainEnv env;
        env.guard = &guard;
        env.ownName = "QelMain";
        qel::window::ui::FrmQelMain w(ctx, transfer);
        // Form_Load reports success as -1; any other value ends the run with exit code 1.
        if (w.Form_Load(env) != -1) {
            std::fprintf(stderr, "The window did not start\n");
            rc = 1;
        } else {
            std::string login;
            w.clsDTree->Create(nullptr, login, 0);
            w.clsDTree->Path(folder + "/");
            auto& s = w.session();
            s.gSourceKind = qel::foundation::kSourceMyComputer;
            s.gConnKind = 1;
            s.gMainExt = "NC";
            s.gMaxFileOnePage = 5000;
            s.gNoMsgPageMove = true;
            w.Set_PcListColumns();
            w.Set_UpperListMode(4);
            std::vector<double> first, second, base;
            for (int run = 0; run < 10; ++run) {
                auto t0 = std::chrono::steady_clock::now();
                // Has to run before the page 2 call below, which reuses the listing made here.
                w.Read_PcFileList(0, true);
                // Inside the timed part, so events the fill has queued are counted too.
                QApplication::processEvents();
                first.push_back(msSince(t0));
                t0 = std::chrono::steady_clock::now();
                w.Read_PcFileList(2, false);
                QApplication::processEvents();
                second.push_back(msSince(t0));
                base.push_back(fillStandardModel(folder));
            }
            // Looks at the state after the last run only: page 2 holds the remaining 5,000
            // entries, and no message box may have been requested. The figures are still printed
            // on a mismatch, but the exit code is 1.
            if (w.lvwFile->itemCount() != 5000 || s.gPcPageCount != 2 || !prompt.requests().empty()) {
                std::fprintf(stderr, "Unexpected list: %d items, %d pages\n", w.lvwFile->itemCount(), s.gPcPageCount);
                rc = 1;
            }
            const double a = qel::bench::median(first), b = qel::bench::median(second),
                         c = qel::bench::median(base);
            // A ratio is the window's median over the standard model's, so below 1 the window is
            // faster: 30 ms against 60 ms prints 0.50.
            std::printf("PC list, 10000 entries at 5000 a page: listing with page 1 %.1f ms (ratio %.2f), page 2 "
                        "from the listing %.1f ms (ratio %.2f); folder walk into a standard model of 5000 rows "
                        "%.1f ms\n",
                        a, c > 0 ? a / c : 0.0, b, c > 0 ? b / c : 0.0, c);
            std::printf("goal: none set for these figures\n");
            w.close();
        }
        // Reached also when the window did not start, and while ctx still exists. The block's end
        // then destroys the window before the QApplication and before the folder is removed.
        if (ctx.gConfIO) ctx.gConfIO->mTerminate();
    }
    fs::remove_all(root);
    return rc;
}

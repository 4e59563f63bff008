// 10,000 files into the PC list (details, by name, folders first) through the window's file
// list, against a standard item model in a tree view filled from the same folder walk.
// Prints the medians of 10 alternating runs in milliseconds and their ratio.
#include "window/ui/filelistview.h"

#include "benchsupport/jobset.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    std::uintmax_t size = 0;
    bool folder = false;
};

// The folder's entries, folders first, as a listing gives them.
std::vector<Entry> walk(const std::string& folder) {
    std::vector<Entry> dirs, files;
    for (const auto& e : fs::directory_iterator(folder)) {
        Entry x{e.path().filename().string(), 0, e.is_directory()};
        if (!x.folder) x.size = e.file_size();
        (x.folder ? dirs : files).push_back(std::move(x));
    }
    dirs.insert(dirs.end(), files.begin(), files.end());
    return dirs;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double fillFileList(const std::string& folder) {
    const auto t0 = std::chrono::steady_clock::now();
    qel::window::ui::FileListView list;
    list.model()->setHeaders({"Name", "Type", "Size", "Date"});
    list.model()->setNumericColumn(2, true);
    list.setView(3);
    list.resize(800, 600);
    list.show();
    for (Entry& e : walk(folder)) {
        qel::window::ui::FileListRow r;
        r.text = QString::fromStdString(e.name);
        r.sub[0] = e.folder ? "Folder" : "NC";
        r.sub[1] = e.folder ? QString() : QString::number(e.size).rightJustified(11);
        r.tag = e.folder ? "DIR" : "";
        r.iconKey = e.folder ? "DIR" : "MAIN";
        list.addItem(std::move(r));
    }
    list.setSortSpec(0, 0);
    list.setSorted(true);
    QApplication::processEvents();
    return msSince(t0);
}

double fillStandardModel(const std::string& folder) {
    const auto t0 = std::chrono::steady_clock::now();
    QStandardItemModel model(0, 4);
    QTreeView view;
    view.setModel(&model);
    view.setRootIsDecorated(false);
    view.resize(800, 600);
    view.show();
    for (Entry& e : walk(folder)) {
        QList<QStandardItem*> row{new QStandardItem(QString::fromStdString(e.name)),
                                  new QStandardItem(e.folder ? "Folder" : "NC"),
                                  new QStandardItem(e.folder ? QString() : QString::number(e.size).rightJustified(11)),
                                  new QStandardItem(QString())};
        model.appendRow(row);
    }
    view.sortByColumn(0, Qt::AscendingOrder);
    QApplication::processEvents();
    return msSince(t0);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string root = qel::bench::privateFolder("bench_listfill");
    if (root.empty()) return 1;
    const std::string folder = root + "/pc";
    fs::create_directories(folder);
    for (int i = 0; i < 20; ++i) fs::create_directories(folder + "/SUB" + std::to_string(i));
    for (int i = 0; i < 10000 - 20; ++i) {
        std::ofstream(folder + "/O" + std::to_string(100000 + (i * 7919) % 100000) + "_" + std::to_string(i) + ".NC")
            << "%\nO" << i << "\nG00X0\nM30\n%\n";
    }
    std::vector<double> ours, base;
    for (int run = 0; run < 10; ++run) {
        ours.push_back(fillFileList(folder));
        base.push_back(fillStandardModel(folder));
    }
    const double a = qel::bench::median(ours), b = qel::bench::median(base);
    std::printf("PC list fill, 10000 entries: %.1f ms (standard model in a tree view: %.1f ms), ratio %.2f\n", a, b,
                b > 0 ? a / b : 0.0);
    fs::remove_all(root);
    return 0;
}

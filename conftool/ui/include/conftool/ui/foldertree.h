#pragma once
// The file system's folders from "/" as a tree, each listed when it is first opened. A folder
// is kept by its name's bytes: one whose name is no UTF-8 is listed (shown with U+FFFD),
// never taken for a look-alike, and given back exactly.
#include <QTreeWidget>

#include <string>

namespace qel::conftool::ui {

class FolderTree : public QTreeWidget {
public:
    explicit FolderTree(QWidget* parent = nullptr);

    // Opens the folders down to folder (a relative one from the process's current folder; "."
    // and ".." taken by the path's text) and makes it the current one. False, the current
    // folder unchanged, when a part of it is no folder.
    bool setCurrentFolder(const std::string& folder);
    // The current folder, without a trailing "/" but for the root; the root when none is.
    std::string currentFolder() const;

    // The folder an item of this tree stands for.
    static std::string folderOf(const QTreeWidgetItem* item);

private:
    void fill(QTreeWidgetItem* item);
    QTreeWidgetItem* addFolder(QTreeWidgetItem* parent, const std::string& name);
};

}  // namespace qel::conftool::ui

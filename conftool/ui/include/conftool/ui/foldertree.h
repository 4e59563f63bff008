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
    // folder unchanged, when a part of it is no folder (one still listed that is gone leaves
    // the tree, and a current folder in it gives way to the folder above).
    bool setCurrentFolder(const std::string& folder);
    // The current folder, without a trailing "/" but for the root; the root when none is.
    std::string currentFolder() const;

    // Lists every folder opened so far again: those gone leave the tree, new ones come in.
    // A current folder that is gone gives way to the nearest folder above it still there.
    void reread();

    // The folder an item of this tree stands for.
    static std::string folderOf(const QTreeWidgetItem* item);
    // The folder is missing (or something else has its name). A folder that cannot be looked
    // at for another reason (no right to its parent) is not gone.
    static bool isGone(const std::string& folder);

private:
    void fill(QTreeWidgetItem* item);
    void reread(QTreeWidgetItem* item);
    QTreeWidgetItem* addFolder(QTreeWidgetItem* parent, const std::string& name, int index = -1);
};

}  // namespace qel::conftool::ui

#include "conftool/ui/foldertree.h"
#include "conftool/ui/uitext.h"

#include "platform/folderlist.h"
#include "platform/folders.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::conftool::ui {
namespace {

constexpr int kFolderRole = Qt::UserRole;      // the folder's path as bytes
constexpr int kListedRole = Qt::UserRole + 1;  // its subfolders are in the tree

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string processFolder() {
    std::string buf(4096, '\0');
    return ::getcwd(buf.data(), buf.size()) ? std::string(buf.c_str()) : std::string("/");
}

}  // namespace

FolderTree::FolderTree(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setUniformRowHeights(true);
    // Names are never cut to "...": the column is as wide as they are and the tree scrolls.
    setTextElideMode(Qt::ElideNone);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    auto* root = new QTreeWidgetItem(this, QStringList{"/"});
    root->setData(0, kFolderRole, QByteArray("/"));
    root->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon));
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { fill(item); });
}

std::string FolderTree::folderOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kFolderRole).toByteArray().toStdString() : std::string("/");
}

bool FolderTree::isGone(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return !S_ISDIR(st.st_mode);
    return errno == ENOENT || errno == ENOTDIR;
}

QTreeWidgetItem* FolderTree::addFolder(QTreeWidgetItem* parent, const std::string& name, int index) {
    auto* item = new QTreeWidgetItem(QStringList{shown(qs(name))});
    item->setData(0, kFolderRole, QByteArray::fromStdString(folders::join(folderOf(parent), name)));
    item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    parent->insertChild(index < 0 ? parent->childCount() : index, item);
    return item;
}

void FolderTree::fill(QTreeWidgetItem* item) {
    if (!item || item->data(0, kListedRole).toBool()) return;
    item->setData(0, kListedRole, true);
    std::vector<folders::FolderEntry> entries;
    folders::listFolder(folderOf(item), entries);  // an unreadable folder shows as empty
    for (const folders::FolderEntry& e : entries)
        if (e.folder && e.name.front() != '.') addFolder(item, e.name);
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool FolderTree::setCurrentFolder(const std::string& folder) {
    const std::string path =
        !folder.empty() && folder.front() == '/' ? folder : folders::join(processFolder(), folder);
    QTreeWidgetItem* item = topLevelItem(0);
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (item->parent()) item = item->parent();
            continue;
        }
        fill(item);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (folderOf(item->child(i)) == folders::join(folderOf(item), part)) next = item->child(i);
        // One removed since it was listed leaves the tree; a current folder in it gives way
        // to the one above.
        if (next && isGone(folderOf(next))) {
            bool current = false;
            for (const QTreeWidgetItem* up = currentItem(); up && !current; up = up->parent())
                current = up == next;
            delete next;
            next = nullptr;
            if (current) setCurrentItem(item);
        }
        // A hidden folder is listed only on the way to it.
        if (!next && isFolder(folders::join(folderOf(item), part))) next = addFolder(item, part);
        if (!next) return false;
        item = next;
    }
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) up->setExpanded(true);
    setCurrentItem(item);
    item->setExpanded(true);
    scrollToItem(item, QAbstractItemView::PositionAtCenter);
    return true;
}

std::string FolderTree::currentFolder() const { return folderOf(currentItem()); }

void FolderTree::reread() {
    // The nearest folder from the current one up that is still there, by its path: its item
    // may be taken with one above it that went and came again.
    const QTreeWidgetItem* kept = currentItem();
    while (kept && kept->parent() && isGone(folderOf(kept))) kept = kept->parent();
    const std::string current = currentFolder(), keep = folderOf(kept);
    reread(topLevelItem(0));
    if (currentFolder() != current && !setCurrentFolder(keep)) setCurrentFolder("/");
}

void FolderTree::reread(QTreeWidgetItem* item) {
    if (!item->data(0, kListedRole).toBool()) return;
    for (int i = item->childCount() - 1; i >= 0; --i)
        if (isGone(folderOf(item->child(i)))) delete item->takeChild(i);
    std::vector<folders::FolderEntry> entries;
    // A folder that cannot be listed now keeps what it showed, but for those gone.
    if (folders::listFolder(folderOf(item), entries) == 0) {
        // New ones go after the one before them in the listing's order.
        QTreeWidgetItem* before = nullptr;
        for (const folders::FolderEntry& e : entries) {
            if (!e.folder || e.name.front() == '.') continue;
            const std::string path = folders::join(folderOf(item), e.name);
            QTreeWidgetItem* listed = nullptr;
            for (int i = 0; i < item->childCount() && !listed; ++i)
                if (folderOf(item->child(i)) == path) listed = item->child(i);
            before =
                listed ? listed : addFolder(item, e.name, before ? item->indexOfChild(before) + 1 : 0);
        }
    }
    for (int i = 0; i < item->childCount(); ++i) reread(item->child(i));
}

}  // namespace qel::conftool::ui

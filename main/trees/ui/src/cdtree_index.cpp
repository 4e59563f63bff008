// The controller's key index, kept in step with the view's model.
#include "cdtree_internal.h"

#include "platform/textutil.h"

#include <QAbstractItemModel>

namespace qel::trees::ui {

using foundation::ui::kNodeKeyRole;

// Keeps lookups between keys and items, and the set of live items, in step with the tree through
// its model's signals. Inserted rows and changed data end in reindex, which reads the key role;
// removed rows and resets drop the entries and hand the leaving items to forget_. The constructor
// connects the signals and then walks the items already present. While resetting_ is set, the row
// and data handlers return at once.
QByteArray keyBytes(const std::string& key) { return QByteArray(key.data(), static_cast<qsizetype>(key.size())); }

cDTree::Index::Index(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> forget)
    : tree_(tree), forget_(std::move(forget)) {
    QAbstractItemModel* model = tree->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &Index::addRows);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &Index::removeRows);
    connect(model, &QAbstractItemModel::dataChanged, this, &Index::changed);
    // A reset is the view cleared or going away: it leaves no items, and it must not reach
    // into the view.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        resetting_ = true;
        forgetAll();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { resetting_ = false; });
    rebuild();
}

// An exact match wins. Otherwise the whole hash is scanned, so a miss costs time in proportion to
// the tree, and among keys that differ only in case the hash order decides.
QTreeWidgetItem* cDTree::Index::findIgnoringCase(const QByteArray& key) const {
    if (QTreeWidgetItem* exact = find(key)) return exact;
    const std::string wanted = text::asciiUpper(key.toStdString());
    for (auto it = byKey_.cbegin(); it != byKey_.cend(); ++it)
        if (text::asciiUpper(it.key().toStdString()) == wanted) return it.value();
    return nullptr;
}

// Climbs to the root by recursion and comes back down by row number; an invalid index stands for
// the invisible root.
QTreeWidgetItem* cDTree::Index::itemOf(const QModelIndex& index) const {
    if (!index.isValid()) return tree_->invisibleRootItem();
    QTreeWidgetItem* parent = itemOf(index.parent());
    return parent ? parent->child(index.row()) : nullptr;
}

void cDTree::Index::addRows(const QModelIndex& parent, int first, int last) {
    if (resetting_) return;
    QTreeWidgetItem* p = itemOf(parent);
    for (int row = first; p && row <= last; ++row)
        if (QTreeWidgetItem* item = p->child(row)) addTree(item);
}

// Runs before the rows go, while child(row) still reaches the leaving items.
void cDTree::Index::removeRows(const QModelIndex& parent, int first, int last) {
    if (resetting_) return;
    QTreeWidgetItem* p = itemOf(parent);
    for (int row = first; p && row <= last; ++row)
        if (QTreeWidgetItem* item = p->child(row)) removeTree(item);
}

void cDTree::Index::changed(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (resetting_ || !topLeft.isValid()) return;
    QTreeWidgetItem* p = itemOf(topLeft.parent());
    for (int row = topLeft.row(); p && row <= bottomRight.row(); ++row)
        if (QTreeWidgetItem* item = p->child(row)) reindex(item);
}

void cDTree::Index::addTree(QTreeWidgetItem* item) {
    alive_.insert(item);
    reindex(item);
    for (int i = 0; i < item->childCount(); ++i) addTree(item->child(i));
}

void cDTree::Index::removeTree(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) removeTree(item->child(i));
    const auto it = keyOf_.find(item);
    if (it != keyOf_.end()) {
        // Two items can carry one key. If A holds "x/" and B came later with the same key,
        // removing B must leave A's entry alone.
        if (byKey_.value(it.value()) == item) byKey_.remove(it.value());
        keyOf_.erase(it);
    }
    alive_.remove(item);
    forget_(item);
}

void cDTree::Index::reindex(QTreeWidgetItem* item) {
    const QByteArray key = item->data(0, kNodeKeyRole).toByteArray();
    const auto old = keyOf_.find(item);
    if (old != keyOf_.end()) {
        // A change of text or icon ends here, since the key is the same.
        if (old.value() == key) return;
        if (byKey_.value(old.value()) == item) byKey_.remove(old.value());
        keyOf_.erase(old);
    }
    if (key.isEmpty()) return;
    keyOf_.insert(item, key);
    // The first node of a key keeps it.
    if (!byKey_.contains(key)) byKey_.insert(key, item);
}

void cDTree::Index::forgetAll() {
    // The copy lets the tables be emptied first, so a callback that asks alive() already gets
    // false.
    const QSet<QTreeWidgetItem*> items = alive_;
    byKey_.clear();
    keyOf_.clear();
    alive_.clear();
    for (QTreeWidgetItem* item : items) forget_(item);
}

void cDTree::Index::rebuild() {
    QTreeWidgetItem* root = tree_->invisibleRootItem();
    for (int i = 0; i < root->childCount(); ++i) addTree(root->child(i));
}

}  // namespace qel::trees::ui

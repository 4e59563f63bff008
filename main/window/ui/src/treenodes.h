#pragma once
// The key and tag the window's tree nodes carry.
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/uitext.h"

#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <string>

namespace qel::window::ui {

inline std::string nodeKey(const QTreeWidgetItem* node) {
    return node ? foundation::ui::bytesOf(node->data(0, foundation::ui::kNodeKeyRole)) : std::string();
}

inline std::string nodeTag(const QTreeWidgetItem* node) {
    return node ? foundation::ui::str(node->data(0, foundation::ui::kNodeTagRole).toString())
                : std::string();
}

// Makes node the tree's selection without it counting as a click.
inline void selectQuietly(QTreeWidget* tree, QTreeWidgetItem* node) {
    if (!tree || !node) return;
    const QSignalBlocker block(tree);
    tree->setCurrentItem(node);
}

}  // namespace qel::window::ui

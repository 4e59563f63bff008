#pragma once
// The key and tag the window's tree nodes carry.
#include "foundation/ui/ncprogui.h"

#include <QTreeWidgetItem>

#include <string>

namespace qel::window::ui {

inline std::string nodeKey(const QTreeWidgetItem* node) {
    return node ? node->data(0, foundation::ui::kNodeKeyRole).toString().toStdString() : std::string();
}

inline std::string nodeTag(const QTreeWidgetItem* node) {
    return node ? node->data(0, foundation::ui::kNodeTagRole).toString().toStdString() : std::string();
}

}  // namespace qel::window::ui

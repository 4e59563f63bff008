#pragma once
// The common routines that touch Qt widgets: selecting a registered database or folder in
// the source tree, and placing a dialog beside its owner.
#include <cstdint>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qel::foundation::ui {

// Data roles of the source tree's items: the node key and the tag (column 0).
constexpr int kNodeKeyRole = 0x0100;      // Qt::UserRole
constexpr int kNodeTagRole = 0x0100 + 1;  // Qt::UserRole + 1
// The image-list keys of an item's icon and of the icon it shows while it is current.
constexpr int kNodeImageRole = 0x0100 + 2;
constexpr int kNodeSelectedImageRole = 0x0100 + 3;

// The item whose key is key, anywhere in the tree; null when none.
QTreeWidgetItem* findNodeByKey(QTreeWidget* tree, const std::string& key);

// Selects the child of the fixed node "DBFILE_LIST" / "DIR_LIST" whose tag is the source
// number; true with its text. False and an empty name when there is none (also when the
// fixed node is missing or has no child).
bool modNcProg_SelectDbFileNode(QTreeWidget* tree, int32_t sourceNo, std::string& name);
bool modNcProg_SelectDirNode(QTreeWidget* tree, int32_t sourceNo, std::string& name);

// Moves form 1000 twips right of and below the owner's top-left corner, kept inside the
// available area of the owner's screen (1440 twips per logical inch).
void modNcProg_PlaceFormNearOwner(QWidget* form, QWidget* owner);

}  // namespace qel::foundation::ui

/*
 * Finds tree nodes by the key stored on them, selects a numbered child of a fixed list node, and
 * places a form near its owner. A selection searches the whole tree for the list node, then looks
 * only at that node's direct children. Placing turns pixels into twips measured from the screen's
 * available area, leaves the choice of position to modNcProg_PlaceFormNearOwnerTwips, and turns
 * the result back into desktop pixels.
 */
#include "foundation/ui/ncprogui.h"

#include "foundation/ncprog.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/uitext.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QWidget>

#include <cmath>

namespace qel::foundation::ui {
namespace {

// A key is kept as bytes (a folder's path) or as text.
QTreeWidgetItem* findIn(QTreeWidgetItem* item, const QByteArray& bytes, const QString& text) {
    const QVariant key = item->data(0, kNodeKeyRole);
    if (key.typeId() == QMetaType::QByteArray ? key.toByteArray() == bytes : key.toString() == text)
        return item;
    // Depth first, a node before its children: where a key occurs twice, the first in tree order
    // wins.
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* found = findIn(item->child(i), bytes, text)) return found;
    return nullptr;
}

// Clears name at once, so a missing list or child leaves it empty together with the false result.
bool selectChild(QTreeWidget* tree, const char* fixedKey, int32_t sourceNo, std::string& name) {
    name.clear();
    QTreeWidgetItem* fixed = findNodeByKey(tree, fixedKey);
    if (!fixed) return false;
    const QString key = QString::number(sourceNo).trimmed();
    for (int i = 0; i < fixed->childCount(); ++i) {
        QTreeWidgetItem* child = fixed->child(i);
        // Compared as text, so source 12 matches a tag kept as the number 12 or as "12".
        if (child->data(0, kNodeTagRole).toString() != key) continue;
        if (tree->currentItem() != child) tree->setCurrentItem(child);
        name = str(child->text(0));
        return true;
    }
    return false;
}

}  // namespace

QTreeWidgetItem* findNodeByKey(QTreeWidget* tree, const std::string& key) {
    if (!tree) return nullptr;
    const QByteArray bytes = QByteArray::fromStdString(key);
    const QString text = qs(key);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = findIn(tree->topLevelItem(i), bytes, text)) return found;
    return nullptr;
}

bool modNcProg_SelectDbFileNode(QTreeWidget* tree, int32_t sourceNo, std::string& name) {
    return selectChild(tree, "DBFILE_LIST", sourceNo, name);
}

bool modNcProg_SelectDirNode(QTreeWidget* tree, int32_t sourceNo, std::string& name) {
    return selectChild(tree, "DIR_LIST", sourceNo, name);
}

void modNcProg_PlaceFormNearOwner(QWidget* form, QWidget* owner) {
    if (!form || !owner) return;
    QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const double tx = twipsPerPixelX(form);
    const double ty = twipsPerPixelY(form);
    const QRect frame = form->frameGeometry();
    // An owner at x 2020 on an area that starts at 1920 counts as 100 pixels, 1500 twips at 96
    // dpi.
    const QPoint ownerPos = owner->frameGeometry().topLeft() - area.topLeft();
    TwipsPoint p = modNcProg_PlaceFormNearOwnerTwips(ownerPos.x() * tx, ownerPos.y() * ty, frame.width() * tx,
                                                     frame.height() * ty, area.width() * tx, area.height() * ty);
    // Adds the area's origin back: an answer of 1800 twips is 120 pixels, so x becomes 2040.
    form->move(area.left() + static_cast<int>(std::lround(p.x / tx)), area.top() + static_cast<int>(std::lround(p.y / ty)));
}

}  // namespace qel::foundation::ui

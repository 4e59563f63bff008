// Selecting a source node in the tree and placing a dialog beside its owner, under the
// offscreen platform.
#include "foundation/ui/ncprogui.h"

#include "uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QWidget>

namespace qel::foundation {
namespace {

using test::uiApp;
using test::WithApp;

QTreeWidgetItem* node(QTreeWidgetItem* parent, const QString& text, const QString& key, const QString& tag) {
    auto* item = new QTreeWidgetItem(parent, QStringList{text});
    item->setData(0, ui::kNodeKeyRole, key);
    item->setData(0, ui::kNodeTagRole, tag);
    return item;
}

class SourceTreeTest : public ::testing::Test, private WithApp {
protected:
    void SetUp() override {
        auto* root = new QTreeWidgetItem(&tree, QStringList{"Sources"});
        root->setData(0, ui::kNodeKeyRole, "ROOT");
        db = node(root, "Databases", "DBFILE_LIST", "");
        dirs = node(root, "Folders", "DIR_LIST", "");
        node(db, "Parts A", "DB1", "1001");
        node(db, "Parts B", "DB2", "1002");
        node(dirs, "Shared", "DIR10", "20010");
        node(dirs, "Work", "DIR1", "2001");
    }

    QTreeWidget tree;
    QTreeWidgetItem* db = nullptr;
    QTreeWidgetItem* dirs = nullptr;
};

TEST_F(SourceTreeTest, SelectsTheChildWithTheExactTag) {
    std::string name = "old";
    ASSERT_TRUE(ui::modNcProg_SelectDbFileNode(&tree, 1002, name));
    EXPECT_EQ(name, "Parts B");
    EXPECT_EQ(tree.currentItem()->text(0), "Parts B");
    // Already selected: stays so.
    ASSERT_TRUE(ui::modNcProg_SelectDbFileNode(&tree, 1002, name));
    EXPECT_EQ(tree.currentItem()->text(0), "Parts B");

    // "2001" must not match "20010".
    ASSERT_TRUE(ui::modNcProg_SelectDirNode(&tree, 2001, name));
    EXPECT_EQ(name, "Work");
    EXPECT_EQ(tree.currentItem()->text(0), "Work");

    EXPECT_FALSE(ui::modNcProg_SelectDirNode(&tree, 1001, name));  // a database number under folders
    EXPECT_EQ(name, "");
    EXPECT_EQ(tree.currentItem()->text(0), "Work");
}

TEST_F(SourceTreeTest, NoChildOrNoFixedNodeGivesFalse) {
    qDeleteAll(dirs->takeChildren());
    std::string name = "old";
    EXPECT_FALSE(ui::modNcProg_SelectDirNode(&tree, 2001, name));
    EXPECT_EQ(name, "");
    QTreeWidget empty;
    EXPECT_FALSE(ui::modNcProg_SelectDbFileNode(&empty, 1001, name));
    EXPECT_EQ(ui::findNodeByKey(&tree, "DBFILE_LIST"), db);
}

TEST(PlaceFormUiTest, StaysOnTheScreen) {
    uiApp();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QWidget owner;
    QWidget form;
    owner.resize(300, 200);
    form.resize(200, 100);
    const double pxPerTwipX = form.logicalDpiX() / 1440.0;
    const double pxPerTwipY = form.logicalDpiY() / 1440.0;

    owner.move(area.left() + 50, area.top() + 40);
    ui::modNcProg_PlaceFormNearOwner(&form, &owner);
    EXPECT_NEAR(form.frameGeometry().left(), area.left() + 50 + 1000 * pxPerTwipX, 1.0);
    EXPECT_NEAR(form.frameGeometry().top(), area.top() + 40 + 1000 * pxPerTwipY, 1.0);

    // Owner near the right and bottom edges: flush with them.
    owner.move(area.right() - 20, area.bottom() - 10);
    ui::modNcProg_PlaceFormNearOwner(&form, &owner);
    EXPECT_NEAR(form.frameGeometry().right() + 1, area.right() + 1, 1.0);
    EXPECT_NEAR(form.frameGeometry().bottom() + 1, area.bottom() + 1, 1.0);

    // Far to the left and above: the area's corner.
    owner.move(area.left() - 5000, area.top() - 5000);
    ui::modNcProg_PlaceFormNearOwner(&form, &owner);
    EXPECT_EQ(form.frameGeometry().topLeft(), area.topLeft());
}

}  // namespace
}  // namespace qel::foundation

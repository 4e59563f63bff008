// Selecting a source node in the tree and placing a dialog beside its owner, under the
// offscreen platform.
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/uitext.h"

#include "uiapp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTreeWidget>
#include <QUrl>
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

// Names that are not UTF-8 pass through the window's texts, keys and URLs unchanged and show
// U+FFFD on screen.
class NameTextTest : public ::testing::Test, private WithApp {};

TEST_F(NameTextTest, BytesSurviveTheWindowsTextsKeysAndUrls) {
    struct Case {
        std::string bytes;
        QString shown;
    } cases[] = {
        {"O0100.NC", "O0100.NC"},
        {"Teil-\xC3\xA9.NC", QStringLiteral("Teil-\u00E9.NC")},
        {"Teil-\xE9.NC", QStringLiteral("Teil-\uFFFD.NC")},
        {"\xF0\x9F\x98\x80\xFF", QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0xFFFD)},
        {"\xC3", QStringLiteral("\uFFFD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const QString q = ui::qs(c.bytes);
        EXPECT_EQ(ui::str(q), c.bytes);
        EXPECT_EQ(ui::shown(q), c.shown);
        EXPECT_EQ(ui::bytesOf(QVariant(q)), c.bytes);
        EXPECT_EQ(ui::bytesOf(QVariant(QByteArray::fromStdString(c.bytes))), c.bytes);
        const std::string path = "/pc/a b%/" + c.bytes;
        EXPECT_EQ(ui::localPath(QUrl::fromEncoded(
                      "file://" + QByteArray::fromStdString(path).toPercentEncoding("/"))),
                  path);
    }
    // The URL a file manager gives for a UTF-8 name reads back as that name.
    EXPECT_EQ(ui::localPath(QUrl::fromLocalFile(QStringLiteral("/pc/Teil-\u00E9 1.NC"))),
              "/pc/Teil-\xC3\xA9 1.NC");

    // Only a file of this computer has a local path: no host or "localhost". A file of another
    // host is never taken as the local file of its path.
    const struct {
        const char* url;
        const char* path;
    } hosts[] = {
        {"file:///pc/O1.NC", "/pc/O1.NC"},
        {"file://localhost/pc/O1.NC", "/pc/O1.NC"},
        {"file://LocalHost/pc/%FF.NC", "/pc/\xFF.NC"},
        {"file://otherhost/pc/O1.NC", ""},
        {"file://otherhost.example/pc/%FF.NC", ""},
        {"file://127.0.0.1/pc/O1.NC", ""},
        {"file://localhost.otherhost/pc/O1.NC", ""},
        {"http://localhost/pc/O1.NC", ""},
        {"/pc/O1.NC", ""},
    };
    for (const auto& c : hosts) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ui::localPath(QUrl::fromEncoded(c.url)), c.path);
    }

    // Tree nodes are found by their keys' bytes, whether a key is kept as bytes or as text.
    QTreeWidget tree;
    auto* top = new QTreeWidgetItem(&tree, QStringList{"PC"});
    top->setData(0, ui::kNodeKeyRole, QByteArray("/pc/"));
    auto* latin = new QTreeWidgetItem(top, QStringList{ui::qs("Teil-\xE9")});
    latin->setData(0, ui::kNodeKeyRole, QByteArray("/pc/Teil-\xE9/"));
    auto* other = new QTreeWidgetItem(top, QStringList{ui::qs("Teil-\xE8")});
    other->setData(0, ui::kNodeKeyRole, QByteArray("/pc/Teil-\xE8/"));
    auto* text = new QTreeWidgetItem(top, QStringList{"M1"});
    text->setData(0, ui::kNodeKeyRole, QStringLiteral("1/"));
    EXPECT_EQ(ui::findNodeByKey(&tree, "/pc/Teil-\xE9/"), latin);
    EXPECT_EQ(ui::findNodeByKey(&tree, "/pc/Teil-\xE8/"), other);
    EXPECT_EQ(ui::findNodeByKey(&tree, "/pc/Teil-\xEF\xBF\xBD/"), nullptr);
    EXPECT_EQ(ui::findNodeByKey(&tree, "1/"), text);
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

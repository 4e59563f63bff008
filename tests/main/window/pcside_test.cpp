// The PC side of the main window in this process: the source tree's clicks and keys, the
// PC list's items, columns and pages, refreshes and the status bar, selection and desktop
// drops, the View menu, the page slider and the toolbar, against fixture folders.
#include "window/ui/frmqelmain.h"
#include "windowsession.h"

#include "foundation/cncdatacol.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/uitext.h"
#include "platform/profile.h"

#include "qttestsupport/uiapp.h"
#include "support.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QListView>
#include <QUrl>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace qel::window::ui {
namespace {

namespace fs = std::filesystem;
using qel::test::writeFile;

// Reads the bytes as UTF-8, so it suits plain names. The Latin-1 names further down would lose
// their byte here and are built without it.
QString qs(const std::string& s) { return QString::fromStdString(s); }

using Session = WindowSession;

// One main window per test, working on folders below pc. The application base stands first, so it
// is constructed before the environment and the session and destroyed after them.
class PcSideTest : private test::WithApp, public test::QelEnvTest {
protected:
    // The message files, the folders and the configuration are written before the session loads,
    // and the profile cache is emptied in between, so that the load reads this test's file and not
    // values kept from an earlier one. A failed ASSERT in here keeps the test's body from running,
    // but TearDown still runs.
    void SetUp() override {
        QelEnvTest::SetUp();
        const std::string dataFolder = appData() + "/Varda/Qelport";
        foundation::test::installMessageFiles(dataFolder);
        fs::create_directories(dataFolder + "/Setting");
        const std::string appFolder = work() + "/app";
        fs::create_directories(appFolder + "/Log");
        writeFile(dataFolder + "/Setting/QelConfig.txt",
                  "[Install]\nConfVersion=1.5\nAppFolder=" + appFolder +
                      "\nLanguage=1033\nTempPath=/\n[CncTypes]\nCounts=1\n000=Other@OTHER@OTHER\n");
        profile::clearCache();
        pc = work() + "/pc";
        fs::create_directories(pc);

        run = std::make_unique<Session>();
        ASSERT_EQ(run->load(), -1);
        std::string login;
        // The PC tree's drives and folders (a second build reuses the nodes).
        ASSERT_TRUE(w().clsDTree->Create(nullptr, login, 0));
        // Set after the load, so that nothing read there replaces them. With connection kind 1 and
        // the extension "NC", .nc files list as programs; 100 entries make a page; and pages turn
        // without the question, which the slider test switches back on.
        auto& s = w().session();
        s.gSourceNo = 1;
        s.gConnKind = 1;
        s.gMainExt = "NC";
        s.gMaxFileOnePage = 100;
        s.gNoMsgPageMove = true;
        // The slider, label and right-click tests measure real positions, so the window needs its
        // size and a finished layout before they start.
        w().resize(1024, 768);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The window goes first, while the folders and settings it works on still exist.
        run.reset();
        QelEnvTest::TearDown();
    }

    FrmQelMain& w() { return run->window; }
    foundation::ScriptedResponder& prompt() { return run->prompt; }

    // The tree's node of a folder, selected as a click would leave it.
    QTreeWidgetItem* node(const std::string& folder) {
        // Folders made since the tree listed the fixture folder are added first.
        if (foundation::ui::findNodeByKey(w().tvwSource, pc + "/")) w().clsDTree->Path2(pc + "/");
        // Tree keys end in a slash, so it is added here and callers pass the folder without one.
        // Path makes the folder's node the current item but does not list its files; that takes
        // the click in open.
        w().clsDTree->Path(folder + "/");
        return w().tvwSource->currentItem();
    }
    // Calls the click's handler directly, without a mouse event. The folder is listed when this
    // returns, so the tests check the list without running the event loop.
    void open(const std::string& folder) { w().clsDTree_NodeClick(node(folder)); }

    // The names of the page now shown, in the order of the rows, not those of the whole folder.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const FileListRow& r : run->window.lvwFile->model()->rows()) out.push_back(r.text.toStdString());
        return out;
    }
    // Looks at the shown page alone and gives null for a name that is not on it. Use the pointer
    // before the next listing or sort, which may replace the rows.
    const FileListRow* row(const std::string& name) const {
        for (const FileListRow& r : run->window.lvwFile->model()->rows())
            if (r.text.toStdString() == name) return &r;
        return nullptr;
    }
    std::string pageText() const { return run->window.sbarMain->panelText(2).toStdString(); }
    std::string statusText() const { return run->window.sbarMain->panelText(1).toStdString(); }

    // A folder of n files "f00001.nc" … and the given subfolders.
    std::string manyFiles(const std::string& name, int n, int folders = 0) {
        const std::string dir = pc + "/" + name;
        fs::create_directories(dir);
        char buf[32];
        for (int i = 1; i <= n; ++i) {
            // Five digits with leading zeros make the order by name the same as the order by
            // number, so with 100 entries a page and no subfolders, page 2 starts at f00101.nc.
            std::snprintf(buf, sizeof buf, "/f%05d.nc", i);
            // Without O_EXCL or O_TRUNC a file that is already there is simply kept. That lets a
            // second call with a larger n grow a folder, as from 250 to 400 files in the test of
            // refused pages.
            int fd = ::open((dir + buf).c_str(), O_CREAT | O_WRONLY, 0600);
            ::close(fd);
        }
        for (int i = 1; i <= folders; ++i) fs::create_directory(dir + "/sub" + std::to_string(i));
        return dir;
    }

    // The pictures are for looking at. Nothing compares them, and a save that fails does not fail
    // the test.
    static void screenshot(QWidget* widget, const std::string& name) {
        const QString dir = QStringLiteral(QEL_TEST_OUTPUT_DIR);
        QDir().mkpath(dir);
        widget->grab().save(dir + "/" + qs(name) + ".png");
    }

    std::unique_ptr<Session> run;
    std::string pc;
};

// ---- Items and columns ----

TEST_F(PcSideTest, ItemsTypesSizesKeysAndColumns) {
    const std::string dir = pc + "/NC";
    fs::create_directories(dir + "/SUB1");
    writeFile(dir + "/O1234.NC", "%\nO1234\n%\n");
    writeFile(dir + "/o5.nc", "x");
    writeFile(dir + "/TOOLOFST.DAT", "data");
    writeFile(dir + "/empty.nc", "");
    writeFile(dir + "/size.txt", std::string(1234, 'x'));
    writeFile(dir + "/a b,\"c\".NC", "q");
    {
        int fd = ::open((dir + "/big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);  // sparse
        ::close(fd);
    }
    // Entry kinds are worked out while a folder is listed, so the data names for connection kind 1
    // must be in place before open; TOOLOFST.DAT is expected as "Data" below.
    run->ctx.gCncDataCol->Set_CncDataCol(1, "OTHER");
    // A check mark on an item the PC list does not offer moves to "by Name".
    w().menuItem("mnuViewUpperArrange", 0)->setChecked(false);
    w().menuItem("mnuViewUpperArrange", 3)->setChecked(true);
    open(dir);

    struct Case {
        const char* name;
        const char* type;
        const char* size;
        const char* icon;
    } cases[] = {
        {"SUB1", "Folder", "", "ICON:folder"},
        {"O1234.NC", "Program", "         10", "MAIN"},
        {"o5.nc", "Program", "          1", "MAIN"},
        {"TOOLOFST.DAT", "Data", "          4", "DATA"},
        {"empty.nc", "Program", "0", "MAIN"},
        {"size.txt", "Other", "       1234", "UNDEF"},
        {"a b,\"c\".NC", "Program", "          1", "MAIN"},
        {"big.bin", "Other", " 5368709120", "UNDEF"},
    };
    // The count is checked first, because the loop looks rows up by name and would not notice an
    // extra one.
    ASSERT_EQ(w().lvwFile->itemCount(), static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileListRow* r = row(c.name);
        ASSERT_NE(r, nullptr);
        // The name is column 0 and is not in sub, so sub[n] is column n + 1: sub[1], the size, is
        // column 2 of the headers.
        EXPECT_EQ(r->sub[0].toStdString(), c.type);
        EXPECT_EQ(r->sub[1].toStdString(), c.size);
        EXPECT_EQ(r->iconKey.toStdString(), c.icon);
        // The files were written a moment ago, so their time is not known in advance and just the
        // length of the text is checked.
        EXPECT_EQ(r->sub[2].size(), 19);  // "YYYY/MM/DD HH:MM:SS"
    }
    EXPECT_EQ(row("SUB1")->tag, "DIR");
    EXPECT_EQ(row("SUB1")->key.toStdString(), dir + "/SUB1");
    EXPECT_EQ(row("o5.nc")->tag, "");
    // The list's tag ends in a slash, while the key of a folder row does not.
    EXPECT_EQ(w().lvwFile->Tag().toStdString(), dir + "/");
    // Folders first.
    EXPECT_EQ(names().front(), "SUB1");

    // Columns and the trimmed Arrange menu.
    const FileListModel* model = w().lvwFile->model();
    EXPECT_EQ(model->headers(), (QStringList{"File Name", "Type", "Size(BYTE)", "Last modification Date"}));
    EXPECT_EQ(model->data(model->index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    const QHeaderView* header = w().lvwFile->detailView()->header();
    EXPECT_EQ(header->sectionSize(0), header->sectionSize(3));
    EXPECT_GT(header->sectionSize(0), header->sectionSize(1));
    EXPECT_TRUE(w().menuItem("mnuViewUpperArrange", 0)->isChecked());
    // A menu index is one less than the item number that PcListSortKey takes: index 5 is item 6,
    // the size. Hidden here are path, file number and O number, and the check mark set on index 3
    // above must be gone as well as its item.
    for (int16_t i : {1, 3, 4}) {
        EXPECT_FALSE(w().menuItem("mnuViewUpperArrange", i)->isVisible()) << i;
        EXPECT_FALSE(w().menuItem("mnuViewUpperArrange", i)->isChecked()) << i;
    }
    for (int16_t i : {0, 2, 5, 6}) EXPECT_TRUE(w().menuItem("mnuViewUpperArrange", i)->isVisible()) << i;

    for (int mode = 1; mode <= 4; ++mode) {
        w().Set_UpperListMode(mode);
        QApplication::processEvents();
        screenshot(&w(), "pclist_mode" + std::to_string(mode));
    }

    // Without a connection kind every file is "Other".
    w().session().gConnKind = 0;
    // Changing the connection kind does not touch rows already listed. Refresh_PcSide reads the
    // folder again when this flag is up, and the reading gives the rows their new types.
    w().session().gPcListChanged = true;
    w().Refresh_PcSide(false);
    for (const FileListRow& r : model->rows())
        EXPECT_EQ(r.sub[0].toStdString(), r.tag == "DIR" ? "Folder" : "Other") << r.text.toStdString();

}

// ---- Pages ----

TEST_F(PcSideTest, PagesOfAFolder) {
    struct Case {
        const char* name;
        int files;
        int32_t pageSize;
        int32_t pages;
        int items;
        const char* page;
    } cases[] = {
        {"empty", 0, 100, 0, 0, "Page "},
        {"exactly a page", 100, 100, 1, 100, "Page 1/1"},
        {"one more", 101, 100, 2, 100, "Page 1/2"},
        {"1201 at 500", 1201, 500, 3, 500, "Page 1/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page size counts at the time of the listing, so it has to be set before the folder
        // opens.
        w().session().gMaxFileOnePage = c.pageSize;
        open(manyFiles(c.name, c.files));
        // The session holds 0 pages for an empty folder, although Get_PcPageCount gives 1 for no
        // entries. The page text then has no numbers, and the slider stays hidden up to one page.
        EXPECT_EQ(w().session().gPcPageCount, c.pages);
        EXPECT_EQ(w().lvwFile->itemCount(), c.items);
        EXPECT_EQ(pageText(), c.page);
        EXPECT_EQ(w().sldPage->isVisible(), c.pages > 1);
        // The first number is what this page shows, the second what the folder holds: 101 files at
        // 100 a page give "100 Displayed Files / 101 of All Files".
        EXPECT_EQ(statusText(), std::to_string(c.items) + " Displayed Files / " + std::to_string(c.files) +
                                    " of All Files");
        if (c.pages > 1) {
            EXPECT_EQ(w().sldPage->maximum(), c.pages);
            EXPECT_EQ(w().sldPage->value(), 1);
        }
    }
    // The last page of 101 holds the one entry the first left.
    w().session().gMaxFileOnePage = 100;
    open(pc + "/one more");
    w().Read_PcFileList(2, false);
    EXPECT_EQ(names(), (std::vector<std::string>{"f00101.nc"}));
    EXPECT_EQ(pageText(), "Page 2/2");
    EXPECT_EQ(w().sldPage->value(), 2);
    EXPECT_TRUE(prompt().requests().empty());
}

TEST_F(PcSideTest, RefusedPagesAndARereadAfterDeletes) {
    open(manyFiles("e", 0));
    // After an empty listing only page 0 is read.
    w().Read_PcFileList(1, true);
    ASSERT_EQ(prompt().requests().size(), 1u);
    EXPECT_NE(prompt().requests()[0].text.find("Invalid Page Number"), std::string::npos);
    EXPECT_NE(prompt().requests()[0].text.find("Page Number: 1"), std::string::npos);
    w().Read_PcFileList(0, true);
    EXPECT_EQ(prompt().requests().size(), 1u);

    const std::string dir = manyFiles("three", 250, 3);
    open(dir);
    // Folders count as entries: 250 files and 3 folders make 253, so two pages of 100 and a last
    // one of 53.
    ASSERT_EQ(w().session().gPcPageCount, 3);
    w().Read_PcFileList(3, false);
    EXPECT_EQ(w().lvwFile->itemCount(), 53);
    // A page beyond the count is refused, even when the folder has grown.
    manyFiles("three", 400);
    // The folder now has 403 entries, enough for 5 pages, but the request is held against the 3
    // pages counted before. Besides the message, the refusal leaves the list empty.
    w().Read_PcFileList(4, true);
    EXPECT_EQ(prompt().requests().size(), 2u);
    EXPECT_EQ(w().lvwFile->itemCount(), 0);

    // Puts the session back on page 3, so that the deletes below take away the very page being
    // shown.
    w().Read_PcFileList(3, false);
    for (int i = 101; i <= 400; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "/f%05d.nc", i);
        fs::remove(dir + buf);
    }
    w().session().gPcListChanged = true;
    w().Refresh_PcSide(false);
    // 100 files and 3 folders are left, which makes 2 pages. Page 3 is gone, so the refresh goes
    // to the last page there is, with 3 entries, instead of refusing as a direct request for page
    // 3 would.
    EXPECT_EQ(w().session().gPcPageNo, 2);
    EXPECT_EQ(pageText(), "Page 2/2");
    EXPECT_EQ(w().lvwFile->itemCount(), 3);
    EXPECT_FALSE(w().session().gPcListChanged);
}

TEST_F(PcSideTest, FoldersFirstAscendingAndLastDescending) {
    const std::string dir = manyFiles("mixed", 3, 2);
    open(dir);
    EXPECT_EQ(names(), (std::vector<std::string>{"sub1", "sub2", "f00001.nc", "f00002.nc", "f00003.nc"}));
    w().clickMenu("mnuViewUpperArrange", 0);  // by Name again: descending
    // 1 is descending. The whole order is turned round, which is why the folders come last and in
    // reverse too.
    EXPECT_EQ(w().lvwFile->SortOrder(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"f00003.nc", "f00002.nc", "f00001.nc", "sub2", "sub1"}));
    // The same from a fresh listing.
    w().session().gPcListChanged = true;
    w().Refresh_PcSide(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"f00003.nc", "f00002.nc", "f00001.nc", "sub2", "sub1"}));

    // A file that stays behind the folders moved to the front keeps its selection and the
    // focus, so View and Edit still find it.
    FileListView* list = w().lvwFile;
    // Row 1 is f00002.nc while the order is descending and row 3 once it is ascending. A selection
    // kept by row number would end up on sub2.
    list->setSelected(1, true);
    list->setFocusedRow(1);
    w().clickMenu("mnuViewUpperArrange", 0);  // ascending: the folders move
    ASSERT_EQ(names(),
              (std::vector<std::string>{"sub1", "sub2", "f00001.nc", "f00002.nc", "f00003.nc"}));
    EXPECT_EQ(list->focusedRow(), 3);
    EXPECT_TRUE(list->isSelected(3));
    EXPECT_EQ(w().Get_ListSelectionKind(list), 1);
    EXPECT_EQ(w().Get_SelectedPcFilePath(), dir + "/f00002.nc");
}

TEST_F(PcSideTest, SortBySizeTypeAndDate) {
    const std::string dir = pc + "/sort";
    fs::create_directories(dir);
    auto file = [&](const std::string& n, size_t size, int64_t mtime) {
        writeFile(dir + "/" + n, std::string(size, 'x'));
        // The first time is the access time, the second the modification time. They are set after
        // the write, which would otherwise stamp the file with the present.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, (dir + "/" + n).c_str(), times, 0);
    };
    file("b.txt", 30, 1767225600 + 20);
    file("A.nc", 10, 1767225600 + 30);
    file("c.dat", 20, 1767225600 + 10);
    w().session().gRefreshBeforeSort = true;
    open(dir);
    struct Case {
        int16_t index;
        std::vector<std::string> order;
    } cases[] = {
        {5, {"A.nc", "c.dat", "b.txt"}},  // size
        {2, {"c.dat", "b.txt", "A.nc"}},  // type ("Other" before "Program"), then extension
        {6, {"c.dat", "b.txt", "A.nc"}},  // date
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Each item is clicked once, while another one has the check mark, so it sorts ascending.
        // Clicking the item already checked turns the order round, as in the test before.
        w().clickMenu("mnuViewUpperArrange", c.index);
        EXPECT_EQ(names(), c.order);
        EXPECT_TRUE(w().menuItem("mnuViewUpperArrange", c.index)->isChecked());
    }
}

TEST_F(PcSideTest, FortyThousandEntriesListAndPage) {
    const std::string dir = manyFiles("big", 40000);
    w().session().gMaxFileOnePage = 5000;
    open(dir);
    EXPECT_TRUE(prompt().requests().empty());
    // 40000 is more than a signed 16-bit number holds, and the last page starts at record 35001.
    // 40000 / 5000 comes out even, so page 8 is full and there is no ninth.
    EXPECT_EQ(w().session().gPcFileCount, 40000);
    EXPECT_EQ(w().session().gPcPageCount, 8);
    EXPECT_EQ(w().lvwFile->itemCount(), 5000);
    w().Read_PcFileList(8, false);
    EXPECT_EQ(w().lvwFile->itemCount(), 5000);
    EXPECT_EQ(names().back(), "f40000.nc");
    EXPECT_EQ(pageText(), "Page 8/8");
}

// ---- Refresh and the status bar ----

TEST_F(PcSideTest, RefreshReadsOnlyWhenChangedAndNeedsASource) {
    const std::string dir = manyFiles("r", 2);
    // No source: nothing, and the flag stays.
    w().session().gPcListChanged = true;
    w().Refresh_PcSide(true);
    EXPECT_EQ(w().lvwFile->itemCount(), 0);
    EXPECT_TRUE(w().session().gPcListChanged);
    // With the flag down, the click below must still list the folder: opening does not depend on
    // the flag, refreshing does.
    w().session().gPcListChanged = false;

    open(dir);
    ASSERT_EQ(w().lvwFile->itemCount(), 2);
    writeFile(dir + "/new.nc", "n");
    // The text is spoiled on purpose. A refresh with the flag down leaves the rows alone, still 2
    // with new.nc on disk, but writes the status bar afresh.
    w().sbarMain->setPanelText(1, "other text");
    w().Refresh_PcSide(false);
    EXPECT_EQ(w().lvwFile->itemCount(), 2);
    EXPECT_EQ(statusText(), "2 Displayed Files / 2 of All Files");
    w().session().gPcListChanged = true;
    w().Refresh_PcSide(false);
    EXPECT_EQ(w().lvwFile->itemCount(), 3);

    // Caption and tool tip.
    EXPECT_EQ(w().sbarFile->panelText(2).toStdString(), "My Computer");
    // The folder panel's text has a space after the path, which stays when the panel is emptied.
    // The tool tip has the path without it.
    EXPECT_EQ(w().sbarFile->panelText(3).toStdString(), dir + "/ ");
    EXPECT_EQ(w().sbarFile->toolTip(), plainToolTip(qs(dir + "/")));
    w().Set_PcStatusBar(false);
    EXPECT_EQ(w().sbarFile->panelText(2).toStdString(), "");
    EXPECT_EQ(w().sbarFile->panelText(3).toStdString(), " ");
}

TEST_F(PcSideTest, TreeNodeRefreshGivesAChildlessFolderItsExpandMark) {
    fs::create_directories(pc + "/t/leaf");
    QTreeWidgetItem* leaf = node(pc + "/t/leaf");
    ASSERT_NE(leaf, nullptr);
    leaf->setExpanded(false);
    // takeChildren hands the items over to the caller, so they must be deleted here. The node is
    // left collapsed and without children, as if the folder had been empty when the tree listed
    // it.
    qDeleteAll(leaf->takeChildren());
    fs::create_directories(pc + "/t/leaf/new");
    // There is no argument: the node refreshed is the tree's current one, which node made the leaf
    // above. A child is what gives a node its expand mark; its text is checked further down, after
    // the node is expanded.
    w().Refresh_PcTreeNode();
    EXPECT_EQ(leaf->childCount(), 1);
    EXPECT_FALSE(leaf->isExpanded());
    // A collapsed node with children is left alone.
    w().Refresh_PcTreeNode();
    EXPECT_EQ(leaf->childCount(), 1);
    // An expanded one is listed again.
    leaf->setExpanded(true);
    w().Refresh_PcTreeNode();
    // The old child is replaced, not joined by a second, so the count stays at 1.
    ASSERT_EQ(leaf->childCount(), 1);
    EXPECT_EQ(leaf->child(0)->text(0), "new");
}

TEST_F(PcSideTest, FoldersAndFilesNamedWithALatin1ByteAreListedOpenedAndKeepTheirBytes) {
    // Names from an older share: Latin-1, not UTF-8. On screen the byte is U+FFFD; the
    // tree's keys, the list's names and keys and everything read back keep the byte.
    const std::string parent = pc + "/alt";
    // A \x escape takes in as many hex digits as follow it, so the character after \xE9 must not
    // be one. Here the closing quote ends it, and a dot does in the file names.
    const std::string folder = parent + "/Ordner-\xE9";
    fs::create_directories(folder);
    writeFile(folder + "/Teil-\xE9.NC", "%\nO1\n%\n");
    writeFile(folder + "/O2.NC", "%\nO2\n%\n");
    const QString replaced = QStringLiteral("Ordner-\uFFFD");

    open(parent);
    FileListView* list = w().lvwFile;
    ASSERT_EQ(list->itemCount(), 1);
    EXPECT_EQ(list->text(0), "Ordner-\xE9");
    // The same name is read in two ways: str gives back the bytes on disk, the display role the
    // text for the screen. Paths must come from the first, since the byte cannot be recovered from
    // U+FFFD.
    EXPECT_EQ(foundation::ui::str(list->model()->row(0).key), folder);
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::DisplayRole).toString(), replaced);

    // The folder's node in the tree: opened by its key, shown with U+FFFD, listed.
    QTreeWidgetItem* n = node(folder);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(w().tvwSource->currentItem(), n);
    // The node's key is read as a byte array, and like the keys of other folder nodes it ends in a
    // slash.
    EXPECT_EQ(n->data(0, foundation::ui::kNodeKeyRole).toByteArray().toStdString(), folder + "/");
    EXPECT_EQ(foundation::ui::shown(n->text(0)), replaced);
    EXPECT_EQ(foundation::ui::str(n->text(0)), "Ordner-\xE9");
    w().clsDTree_NodeClick(n);
    EXPECT_EQ(w().lvwFile->viewTag(), folder + "/");
    ASSERT_EQ(list->itemCount(), 2);
    EXPECT_EQ(list->text(0), "O2.NC");
    EXPECT_EQ(list->text(1), "Teil-\xE9.NC");
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::DisplayRole).toString(),
              QStringLiteral("Teil-\uFFFD.NC"));
    EXPECT_EQ(row("O2.NC")->sub[0].toStdString(), "Program");
    list->setSelected(1, true);
    list->setFocusedRow(1);
    EXPECT_EQ(w().Get_SelectedPcFilePath(), folder + "/Teil-\xE9.NC");
    EXPECT_TRUE(prompt().requests().empty());
    w().Set_UpperListMode(4);
    QApplication::processEvents();
    screenshot(&w(), "pclist_latin1_names");

    // A desktop drop names the file by its bytes (percent-encoded in the URL).
    QMimeData data;
    // QUrl::fromLocalFile takes text and would encode it as UTF-8, so the URL is put together from
    // the percent-encoded bytes. The slashes are exempt from the encoding to keep the path's
    // parts.
    data.setUrls(
        {QUrl::fromEncoded(QByteArray("file://") +
                           QByteArray::fromStdString(folder + "/Teil-\xE9.NC").toPercentEncoding("/"))});
    std::vector<foundation::DroppedFile> files;
    EXPECT_EQ(w().Get_DraggedFiles(&data, files), 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Path, folder + "/Teil-\xE9.NC");
}

// ---- Selection and desktop drops ----

TEST_F(PcSideTest, SelectedPathIconAndDroppedUrls) {
    const std::string dir = manyFiles("sel", 2, 1);
    open(dir);
    FileListView* list = w().lvwFile;
    EXPECT_EQ(w().Get_ListSelectionKind(list), 0);
    EXPECT_EQ(w().Get_SelectedPcFilePath(), "");
    EXPECT_EQ(w().Get_SelectedPcIcon(), "");
    list->setSelected(0, true);  // the folder
    list->setFocusedRow(0);
    // The rows are sub1, f00001.nc and f00002.nc. With the focus on the selected folder, the file
    // in row 2 makes it kind 2; moving the focus to that file makes it kind 1 without a change of
    // selection.
    list->setSelected(2, true);
    EXPECT_EQ(w().Get_ListSelectionKind(list), 2);
    EXPECT_TRUE(w().Check_FileSelected(list));
    list->setFocusedRow(2);
    EXPECT_EQ(w().Get_ListSelectionKind(list), 1);
    EXPECT_EQ(w().Get_SelectedPcFilePath(), dir + "/f00002.nc");
    EXPECT_EQ(w().Get_SelectedPcIcon(), "MAIN");

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(qs(dir + "/f00001.nc")), QUrl("http://example.invalid/x.nc"),
                  QUrl::fromLocalFile(qs(dir + "/gone.nc")), QUrl::fromLocalFile(qs(dir + "/sub1"))});
    std::vector<foundation::DroppedFile> files;
    EXPECT_EQ(w().Get_DraggedFiles(&data, files), 2);
    // Four URLs give three entries. The http one is not a local file and is left out altogether,
    // while gone.nc is a local path that was not found, so its empty entry goes to the end, behind
    // the folder.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].Path, dir + "/f00001.nc");
    EXPECT_EQ(files[1].Path, dir + "/sub1");
    EXPECT_TRUE(files[1].IsFolder);
    EXPECT_EQ(files[2].Path, "");
    QMimeData text;
    text.setText("Pc->Nc");
    EXPECT_EQ(w().Get_DraggedFiles(&text, files), 0);
    // A drop without URLs must also clear the three entries left from the one before.
    EXPECT_TRUE(files.empty());

    // A file of another host is refused even where this computer has a file of its path; no
    // host and "localhost" name this computer.
    const QByteArray path = QByteArray::fromStdString(dir + "/f00001.nc").toPercentEncoding("/");
    struct HostCase {
        const char* host;
        bool taken;
    } hostCases[] = {
        {"", true}, {"localhost", true}, {"otherhost", false}, {"otherhost.example", false}};
    for (const HostCase& c : hostCases) {
        SCOPED_TRACE(c.host);
        QMimeData drop;
        drop.setUrls({QUrl::fromEncoded("file://" + QByteArray(c.host) + path)});
        EXPECT_EQ(w().Get_DragData(&drop) == DragData::ShellItems, c.taken);
        EXPECT_EQ(w().Get_DraggedFiles(&drop, files), c.taken ? 1 : 0);
        // A URL of another host gets no entry, not even an empty one as a missing local file does.
        EXPECT_EQ(files.size(), c.taken ? 1u : 0u);
        if (c.taken && !files.empty()) EXPECT_EQ(files[0].Path, dir + "/f00001.nc");
    }
}

// ---- The source tree's events ----

TEST_F(PcSideTest, FolderClicksChooseMyComputerSources) {
    const std::string def = manyFiles("default", 1);
    const std::string other = manyFiles("other", 2);
    // The machine's default folder decides the kind of source: a click on this folder gives the
    // machine, on another folder My Computer. It is set here without the closing slash that
    // gPcFolder has.
    w().session().gMcnDefFolder = def;
    open(other);
    EXPECT_EQ(w().session().gSourceKind, foundation::kSourceMyComputer);
    EXPECT_EQ(w().session().gSourceNo, 1);
    EXPECT_EQ(w().session().gPcFolder, other + "/");
    EXPECT_EQ(w().lvwFile->itemCount(), 2);
    open(def);
    EXPECT_EQ(w().session().gSourceKind, foundation::kSourceMachine);
    EXPECT_EQ(w().lvwFile->itemCount(), 1);

    // A folder gone since the tree showed it: the box, and an empty list.
    QTreeWidgetItem* gone = node(other);
    // The node was fetched while the folder still existed. Removing the folder first would leave
    // nothing for the tree to find, and the click on a stale node could not be tried.
    fs::remove_all(other);
    w().clsDTree_NodeClick(gone);
    ASSERT_EQ(prompt().requests().size(), 1u);
    EXPECT_NE(prompt().requests()[0].text.find(other), std::string::npos);
    EXPECT_EQ(w().lvwFile->itemCount(), 0);

    // The top node empties the list and the folder panels.
    open(def);
    QTreeWidgetItem* top = w().tvwSource->topLevelItem(0);
    ASSERT_EQ(top->parent(), nullptr);
    w().clsDTree_NodeClick(top);
    EXPECT_EQ(w().lvwFile->itemCount(), 0);
    // For the top node the tag is a fixed word and not a path, so code that takes a folder from
    // the tag has to allow for it.
    EXPECT_EQ(w().lvwFile->Tag(), "MYCOMPUTER");
    EXPECT_EQ(w().sbarFile->panelText(2), "");
}

TEST_F(PcSideTest, ARightClickChangesNothing) {
    const std::string a = manyFiles("a", 1);
    const std::string b = manyFiles("b", 2);
    node(b);
    open(a);
    QTreeWidgetItem* selected = w().tvwSource->currentItem();
    // Fetching b's node makes it the current one, so Path goes back to a afterwards. Neither step
    // is a click, and the file list keeps showing a's one file.
    QTreeWidgetItem* other = node(b);
    w().clsDTree->Path(a + "/");
    QApplication::processEvents();  // the window lays itself out for the names shown
    w().tvwSource->scrollToItem(other);
    // The rectangle is in the viewport's coordinates, so the mouse events go to the viewport and
    // not to the tree itself. Without the scrolling above, the node could lie outside the visible
    // part.
    const QRect r = w().tvwSource->visualItemRect(other);
    ASSERT_TRUE(r.isValid());
    // On the other node's picture, inside the tree whatever its width.
    const QPoint onNode(r.left() + 8, r.center().y());
    ASSERT_EQ(w().tvwSource->itemAt(onNode), other);
    QTest::mousePress(w().tvwSource->viewport(), Qt::RightButton, {}, onNode);
    ASSERT_EQ(w().clsDTree->TvwPreSelectedNode(), selected);
    // The right press moves the view's selection; the click puts it back.
    QTest::mouseRelease(w().tvwSource->viewport(), Qt::RightButton, {}, onNode);
    QApplication::processEvents();
    EXPECT_EQ(w().tvwSource->currentItem(), selected);
    EXPECT_EQ(w().clsDTree->DropHighlight(), selected);
    EXPECT_EQ(w().session().gPcFolder, a + "/");
    EXPECT_EQ(w().lvwFile->itemCount(), 1);
}

TEST_F(PcSideTest, TreeKeysRefreshAndPaste) {
    const std::string dir = manyFiles("keys", 1);
    open(dir);
    w().tvwSource->setFocus();
    // F5 sets this offset back to 0. Starting from another value makes the key's effect visible.
    w().session().gDialogOffsetX = 500;
    QTest::keyClick(w().tvwSource, Qt::Key_F5);
    EXPECT_EQ(w().session().gDialogOffsetX, 0);

    // Only the opening counts here, not the dialog itself.
    w().commandDialogs.frmFile = [] {};
    struct Case {
        const char* name;
        bool top;
        bool clipboard;
        bool pastes;
    } cases[] = {
        {"folder, empty clipboard", false, false, false},
        {"folder, clipboard", false, true, true},
        {"top node, clipboard", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so the recorded calls, the drop target and the clipboard of
        // the case before must be cleared, or they would count for this one.
        w().frmFileCalls.clear();
        w().session().gDropTargetItem.reset();
        w().clipboard.pcNames.items.clear();
        if (c.clipboard) w().clipboard.pcNames.addItem("x.nc");
        if (c.top)
            w().tvwSource->setCurrentItem(w().tvwSource->topLevelItem(0));
        else
            node(dir);
        int16_t key = 86, shift = 2;
        bool refresh = false;
        w().clsDTree_KeyDownBeforeRefresh(key, shift, refresh);
        EXPECT_TRUE(refresh);
        // A folder node becomes the drop target even when the clipboard is empty; the paste needs
        // both a target and a name on the clipboard. The top node is no folder, so it gives no
        // target and nothing is pasted. A refresh is asked for in all three cases.
        EXPECT_EQ(w().session().gDropTargetItem.has_value(), !c.top);
        if (!c.top) {
            EXPECT_EQ(w().session().gDropTargetItem->key, dir + "/");
        }
        // The paste onto the node opens the PC file dialog with its operation code.
        EXPECT_EQ(w().frmFileCalls, c.pastes ? std::vector<int16_t>{44} : std::vector<int16_t>{});
    }
}

TEST_F(PcSideTest, TheTreesProgressDrivesTheBar) {
    fs::create_directories(pc + "/p/q/r");
    bool shown = false;
    // The bar is hidden again by the time node returns, so whether it was visible has to be caught
    // while its value changes.
    QObject::connect(w().pbarMain, &QProgressBar::valueChanged, [&](int) { shown |= w().pbarMain->isVisible(); });
    node(pc + "/p/q/r");
    EXPECT_TRUE(shown);
    EXPECT_FALSE(w().pbarMain->isVisible());
    EXPECT_EQ(w().pbarMain->value(), w().pbarMain->maximum());
}

// ---- View menu, slider and toolbar ----

TEST_F(PcSideTest, ViewItemsAndToolbarKeysSetTheListsModes) {
    // In the menu cases the index is 3 more than the view: 3 gives 0, 5 gives 2 and 6 gives 3.
    // Toolbar keys ending in _LOW go to the lower list, the others to the upper one.
    struct Case {
        const char* array;  // a menu array, or "" for a toolbar key
        int16_t index;
        const char* key;
        bool upper;
        int view;
    } cases[] = {
        {"mnuViewUpper", 3, "", true, 0},  {"mnuViewUpper", 6, "", true, 3},
        {"mnuViewLower", 5, "", false, 2}, {"", 0, "VW_SMALLICON", true, 1},
        {"", 0, "VW_LIST", true, 2},       {"", 0, "VW_DETAIL_LOW", false, 3},
        {"", 0, "VW_ICON_LOW", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.array) + c.key + std::to_string(c.index));
        if (*c.array)
            w().clickMenu(c.array, c.index);
        else
            w().tbarMain_ButtonClick(c.key);
        EXPECT_EQ((c.upper ? w().lvwFile : w().lvwNcFile)->View(), c.view);
    }
    // Other indexes and unknown keys do nothing.
    const int upper = w().lvwFile->View(), lower = w().lvwNcFile->View();
    w().clickMenu("mnuViewUpper", 7);
    // Keys are compared exactly, letter case included, so "vw_icon" is as unknown as "VW_NONE".
    for (const char* key : {"VW_NONE", "vw_icon", "CONN_X", ""}) w().tbarMain_ButtonClick(key);
    EXPECT_EQ(w().lvwFile->View(), upper);
    EXPECT_EQ(w().lvwNcFile->View(), lower);
    // The connection buttons choose the connection kind (the start's kind is not 2).
    ASSERT_NE(w().session().gConnKind, 2);
    // The order 2, 1, 2 makes each click change the kind, so a key that did nothing would show.
    // CONN_DS and CONN_FTP both choose kind 2 and check the same menu item.
    for (auto [key, kind] : {std::pair<const char*, int32_t>{"CONN_DS", 2}, {"CONN_NC", 1}, {"CONN_FTP", 2}}) {
        w().tbarMain_ButtonClick(key);
        EXPECT_EQ(w().session().gConnKind, kind) << key;
        EXPECT_TRUE(w().menuItem("mnuCommConn", static_cast<int16_t>(kind))->isChecked()) << key;
    }
}

// Names of different lengths side by side: every label whole in the icon views (wrapped
// onto more lines where it must) and in the list views.
TEST_F(PcSideTest, EveryLabelIsShownWholeInTheIconAndListViews) {
    const std::string dir = pc + "/labels";
    fs::create_directories(dir + "/SUB");
    const std::vector<std::string> files = {"O1.NC",
                                            "O0002.NC",
                                            "LONGPROGRAMNAME.NC",
                                            "TWENTY CHARS NAME.NC",
                                            "ABCDEFGHIJKLMNOPQRST",
                                            "WWWWWWWWWWWWWWWWWWWW"};
    for (const std::string& f : files) writeFile(dir + "/" + f, "%\n");
    open(dir);
    FileListView* list = w().lvwFile;
    ASSERT_EQ(list->itemCount(), static_cast<int>(files.size()) + 1);
    struct Mode {
        int32_t mode;
        const char* shot;
    } modes[] = {
        {1, "pclist_labels_large_icons"}, {2, "pclist_labels_small_icons"}, {3, "pclist_labels_list"}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.mode);
        w().Set_UpperListMode(m.mode);
        QApplication::processEvents();
        QListView* view = list->iconView();
        const QFontMetrics fm(view->font());
        for (int r = 0; r < list->itemCount(); ++r) {
            const QString text = list->model()->row(r).text;
            SCOPED_TRACE(text.toStdString());
            const QRect item = view->visualRect(list->model()->index(r, 0));
            const QStringList lines = list->labelLines(r);
            // Nothing of the name is left out or shortened.
            QString joined = lines.join("");
            // A line break can take the place of a space, as in "TWENTY CHARS NAME.NC", so spaces
            // are left out of the comparison on both sides.
            EXPECT_EQ(joined.remove(' '), QString(text).remove(' '));
            if (m.mode == 1) {
                // With large icons the label stands below a picture 32 pixels high, so a name on
                // three lines needs at least 32 plus three line spacings. In the other two modes
                // the label is one line beside a picture 16 pixels wide, and the width must hold
                // both.
                EXPECT_GE(item.height(), 32 + lines.size() * fm.lineSpacing());
                for (const QString& line : lines) EXPECT_LE(fm.horizontalAdvance(line), item.width());
            } else {
                ASSERT_EQ(lines.size(), 1);
                EXPECT_GE(item.width(), 16 + fm.horizontalAdvance(text));
            }
        }
        // Items do not overlap.
        for (int a = 0; a < list->itemCount(); ++a)
            for (int b = a + 1; b < list->itemCount(); ++b)
                EXPECT_FALSE(view->visualRect(list->model()->index(a, 0))
                                 .intersects(view->visualRect(list->model()->index(b, 0))))
                    << a << " " << b;
        screenshot(list, m.shot);
    }

    // A chosen item's label stays readable: its selection lies behind every line whole.
    w().Set_UpperListMode(1);
    QListView* view = list->iconView();
    int row = 0;
    while (list->model()->row(row).text != "LONGPROGRAMNAME.NC") ++row;
    const QModelIndex index = list->model()->index(row, 0);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    QApplication::processEvents();
    // The viewport is grabbed, not the list, because visualRect counts from the viewport's corner.
    // The pixel positions below then match the picture at a device pixel ratio of 1.
    const QImage shot = view->viewport()->grab().toImage();
    const QRect item = view->visualRect(index);
    const QColor highlight = view->palette().color(QPalette::Normal, QPalette::Highlight);
    const QFontMetrics fm(view->font());
    const QStringList lines = list->labelLines(row);
    // At least two lines are needed, or the highlight behind a wrapped line would go unchecked.
    ASSERT_GE(lines.size(), 2);
    // The offsets follow the way an item is painted: the first line's top row is 4 + 32 + 1 + 4 =
    // 41 pixels below the item's top, and each further line one line spacing lower. If the item's
    // layout changes, these numbers must change with it.
    for (int l = 0; l < lines.size(); ++l) {
        SCOPED_TRACE(lines[l].toStdString());
        // The line's top row of pixels, above its letters: highlight from end to end.
        const int y = item.top() + 4 + 32 + 1 + 4 + l * fm.lineSpacing();
        int covered = 0;
        for (int x = item.left(); x <= item.right(); ++x)
            if (QColor(shot.pixel(x, y)) == highlight) ++covered;
        // Pixels must have exactly the highlight colour to count. The row lies above the letters,
        // so text does not break it, and at least the line's own width has to be covered.
        EXPECT_GE(covered, fm.horizontalAdvance(lines[l]));
    }
    screenshot(list, "pclist_labels_large_icons_selected");
}

TEST_F(PcSideTest, ArrangeWithManyPagesReadsFromPageOneAndAutoArrangeToggles) {
    open(manyFiles("pages", 250));
    w().Read_PcFileList(3, false);
    ASSERT_EQ(w().session().gPcPageNo, 3);
    w().clickMenu("mnuViewUpperArrange", 5);  // by Size
    // A new sort order puts other entries on each page, so page 3 would no longer mean the same
    // files and the list starts again at page 1.
    EXPECT_EQ(w().session().gPcPageNo, 1);
    EXPECT_EQ(w().sldPage->value(), 1);

    const bool before = w().menuItem("mnuViewUpperArrange", 8)->isChecked();
    // Moves off page 1, so that a fresh reading by the Auto Arrange click would show as a jump
    // back to it.
    w().Read_PcFileList(2, false);
    w().clickMenu("mnuViewUpperArrange", 8);
    EXPECT_NE(w().menuItem("mnuViewUpperArrange", 8)->isChecked(), before);
    EXPECT_EQ(w().session().gPcPageNo, 2);  // not read again
    w().clickMenu("mnuViewUpperArrange", 8);
    EXPECT_EQ(w().menuItem("mnuViewUpperArrange", 8)->isChecked(), before);

    // The lower list without a connection only takes the sort item.
    w().session().gRefreshBeforeSort = true;
    w().clickMenu("mnuViewLowerArrange", 2);
    w().session().gNcConnected = true;
    // A row put in by hand shows whether the click clears the lower list: it must be the one row
    // still there.
    FileListRow kept;
    kept.text = QStringLiteral("kept");
    w().lvwNcFile->addItem(kept);
    w().clickMenu("mnuViewLowerArrange", 2);
    // Without a connection kind the CNC side's refresh lists nothing.
    EXPECT_EQ(w().lvwNcFile->itemCount(), 1);
}

TEST_F(PcSideTest, SliderPressesAndTheTurnPageQuestion) {
    open(manyFiles("slider", 500));
    ASSERT_EQ(w().session().gPcPageCount, 5);
    QSlider* s = w().sldPage;
    ASSERT_TRUE(s->isVisible());
    // SliderPageAt gives page 1 for a height of 0, so the presses mean something only with a real
    // height. Just above the bottom of 5 pages comes out near 4.9 and so as page 5; a third of the
    // way down is about 2.33, page 2.
    ASSERT_GT(s->height(), 30);
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 2, s->height() - 1));
    EXPECT_EQ(w().session().gPcPageNo, 5);
    EXPECT_EQ(names().front(), "f00401.nc");
    // A click on a QSlider's track can move it by its page step. With a step of 0 that adds
    // nothing to the page which the press has already picked.
    EXPECT_EQ(s->pageStep(), 0);  // until a change that no press made
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(s->width() / 2, s->height() / 3));
    EXPECT_EQ(w().session().gPcPageNo, 2);
    EXPECT_TRUE(prompt().requests().empty());
    screenshot(&w(), "pclist_slider");

    // With the question: Cancel keeps the page and puts the slider back.
    w().session().gNoMsgPageMove = false;
    // The answer is queued first, because the question is asked and answered inside setValue.
    prompt().answer(foundation::kResultCancel);
    s->setValue(4);
    // Putting the slider back from 4 to 2 changes its value once more, yet there is one request:
    // the way back must not count as another page turn.
    ASSERT_EQ(prompt().requests().size(), 1u);
    EXPECT_EQ(prompt().requests()[0].text, "The system turns at 4 page");
    EXPECT_EQ(prompt().requests()[0].title, "Turn Page");
    EXPECT_EQ(prompt().requests()[0].flags, foundation::kPromptOkCancel | 64);
    EXPECT_EQ(w().session().gPcPageNo, 2);
    EXPECT_EQ(s->value(), 2);
    EXPECT_EQ(s->pageStep(), 1);
    prompt().answer(foundation::kResultOk);
    s->setValue(3);
    EXPECT_EQ(w().session().gPcPageNo, 3);
    EXPECT_EQ(s->value(), 3);
    // Values set by the list itself read nothing.
    prompt().clear();
    // The question is still switched on, so a page turn set off by the list's own update of the
    // slider would show up as a request.
    w().Show_PcPageInfo(true);
    EXPECT_TRUE(prompt().requests().empty());
}

}  // namespace
}  // namespace qel::window::ui

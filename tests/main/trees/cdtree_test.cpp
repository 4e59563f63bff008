// The folder-tree controller over an offscreen tree view: PC folders in a temporary tree,
// CNC drives and folders through the CNC-side source over the scripted transfer library,
// the owner's nodes, and the view's clicks, keys, collapse and drag and drop.
#include "sxfixture.h"
#include "treefixture.h"

#include "foundation/rterror.h"
#include "foundation/ui/qtlayout.h"
#include "qttestsupport/uiapp.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qel::trees::test {
namespace {

using comm::test::FakeTransferLibrary;
using qel::test::makeDirs;

// Stands in for the real drag start, so a test reads the outcome at once and no drag loop waits
// for a drop. It takes ownership of the data it is handed.
class RecordingDragSource : public ui::DragSource {
public:
    void startDrag(QMimeData* data) override {
        ++drags;
        // The kind has to be read before the next line frees the data it is stored in.
        cDTree::DragKindOf(data, kind);
        delete data;
    }
    int drags = 0;
    // Stays -1 until a drag starts, so a drag that never came can't be mistaken for one with a
    // kind.
    int32_t kind = -1;
};

// Builds the controller unbound. Mode and top node are properties that tests set before bind() and
// create(), which is why SetUp stops short of those two calls.
class TreeTest : public qel::test::WithApp, public SxFixture {
protected:
    // The base goes first because work(), ctx, comm and env come from it. HOME is redirected
    // before the tree exists, so the home folder it shows is the temporary one and not that of
    // whoever runs the tests.
    void SetUp() override {
        SxFixture::SetUp();
        home = work() + "/home/me";
        makeDirs(home);
        homeEnv = std::make_unique<qel::test::ScopedEnv>("HOME", home);
        view = std::make_unique<QTreeWidget>();
        view->setHeaderHidden(true);
        view->resize(360, 260);
        ui::cDTreeEnv e(*ctx, session);
        // Runs when the controller asks for a source, not here. It captures the fixture, so ini,
        // comm and env are read at that later moment.
        e.newSx = [this] {
            auto made = std::make_unique<clsSx>(*comm, *env);
            made->McnNo(1);
            made->HeadNo(1);
            made->IniFilePath(ini);
            return made;
        };
        tree = std::make_unique<cDTree>(std::move(e));
        tree->addObserver(&rec);
        prompt.clear();
    }
    // Reverse order of SetUp. The tree was given a raw pointer to the view, so it goes while the
    // view is still alive, and the base, whose objects both use, goes last.
    void TearDown() override {
        tree.reset();
        view.reset();
        homeEnv.reset();
        SxFixture::TearDown();
    }

    // Hands over raw pointers: the fixture keeps ownership of the view and the image list.
    void bind() {
        tree->TreeView(view.get());
        tree->SetImageList(&images);
    }
    bool create(int32_t sourceNo = 0) {
        std::string login;
        return tree->Create(nullptr, login, sourceNo);
    }
    // Row rectangles and mouse positions are only meaningful once the view is laid out, so tests
    // that send clicks or drags to a row call this first.
    void show() {
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Looks the node up afresh on each call. Pruning and listing delete and recreate nodes, so
    // tests prefer this to keeping a pointer across such a step.
    QTreeWidgetItem* at(const std::string& key) { return node(*view, key); }
    // In viewport coordinates, as the mouse and drag events need. The node must exist and its
    // ancestors must be open, since a row that is not laid out has an empty rectangle.
    QPoint centerOf(const std::string& key) { return view->visualItemRect(at(key)).center(); }
    // Texts of the message boxes since the last prompt.clear(), oldest first. An empty result is
    // how tests state that nothing failed.
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& r : prompt.requests()) out.push_back(r.text);
        return out;
    }
    // A PC tree in mode 1, hidden folders not shown.
    void pcTree() {
        bind();
        tree->FileAttrInvalid(6);
        ASSERT_TRUE(create());
        // Building has reported events of its own; dropping them lets a test compare the whole
        // list with what its own steps caused.
        rec.events.clear();
    }
    // A drive tree of the CNC in mode 5 over the scripted library.
    void cncTree() {
        // The script has to be complete before create(), which already queries the library. Keys
        // end in a slash, and an empty list stands for a folder that exists but has no subfolders,
        // so its node gets no placeholder.
        lib.driveNames = "CNC_MEM;";
        lib.cardInserted = false;
        lib.folders["//CNC_MEM/"] = {FakeTransferLibrary::folderEntry("USER")};
        lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::folderEntry("PATH1"),
                                          FakeTransferLibrary::folderEntry("PATH2")};
        lib.folders["//CNC_MEM/USER/PATH1/"] = {};
        lib.folders["//CNC_MEM/USER/PATH2/"] = {FakeTransferLibrary::folderEntry("SUB")};
        lib.folders["//CNC_MEM/USER/PATH2/SUB/"] = {};
        // Mode and top text come before bind() and create(), because building decides by them
        // which nodes to add.
        tree->SetModeSx2();
        tree->DriveTreeTopNodeText("CNC");
        bind();
        ASSERT_TRUE(create());
        rec.events.clear();
    }
    // The owner's flat list of n nodes, in mode 8.
    void ownerNodes(int n) {
        // create() is not called: the nodes are the owner's, and the controller only has to cope
        // with finding them.
        tree->SetModeNormal();
        bind();
        for (int i = 0; i < n; ++i) {
            auto* item = new QTreeWidgetItem(view.get());
            item->setText(0, QString("Item %1").arg(i));
            // The controller and the at() lookup know a node by the key in this role, not by its
            // text, so a node without it could not be found.
            item->setData(0, foundation::ui::kNodeKeyRole, QString("K%1").arg(i));
        }
    }

    std::string home;
    std::unique_ptr<qel::test::ScopedEnv> homeEnv;
    std::unique_ptr<QTreeWidget> view;
    ui::ImageList images;
    std::unique_ptr<cDTree> tree;
    RecordingTree rec;
};

// ---- PC folders ----

TEST_F(TreeTest, PcPathListsEachLevelOnceAndSelectsTheFolder) {
    // One folder of each sort: A with a subfolder, C without, .B hidden. The subfolders decide
    // which nodes need a placeholder, and the hidden one must not appear at all.
    const std::string data = work() + "/data";
    makeDirs(data + "/A/inner");
    makeDirs(data + "/.B/x");
    makeDirs(data + "/C");
    pcTree();
    show();
    EXPECT_EQ(tree->FixedNodesKey(0), "MYCOMPUTER");
    const std::vector<std::string> tops = childTexts(at("MYCOMPUTER"));
    ASSERT_GE(tops.size(), 2u);
    EXPECT_EQ(tops[0], "/");
    EXPECT_EQ(tops[1], "me");

    tree->Path(data + "/A");
    const std::string a = data + "/A/";
    // The progress total is the number of slashes in the full path. For /tmp/w/data/A/ that is 5,
    // giving "Start 0 5", "Set 1" to "Set 5", a closing "Set 5" and "End".
    const int32_t n = tree->GetCharNums(a, "/");
    // Other events are mixed in with the progress, so Start, Set and End are picked out before
    // comparing.
    std::vector<std::string> progress = rec.only("Start");
    for (const std::string& e : rec.events)
        if (e.rfind("Set", 0) == 0 || e == "End") progress.push_back(e);
    // Every level still had its placeholder: one Set each, then the whole count.
    std::vector<std::string> expected = {"Start 0 " + std::to_string(n)};
    for (int32_t i = 1; i <= n; ++i) expected.push_back("Set " + std::to_string(i));
    expected.push_back("Set " + std::to_string(n));
    expected.push_back("End");
    EXPECT_EQ(progress, expected);
    // Path was set without a final slash and reads back with one, the same form the node keys
    // have.
    EXPECT_EQ(tree->Path(), a);
    ASSERT_NE(at(a), nullptr);
    EXPECT_EQ(view->currentItem(), at(a));
    EXPECT_TRUE(at(a)->isExpanded());
    EXPECT_EQ(tree->DropHighlight(), at(a));

    // A has a subfolder (listed now), C has none, .B is hidden.
    EXPECT_EQ(childKeys(at(data + "/")), (std::vector<std::string>{a, data + "/C/"}));
    EXPECT_EQ(childKeys(at(a)), (std::vector<std::string>{a + "inner/"}));
    EXPECT_EQ(at(data + "/C/")->childCount(), 0);
    EXPECT_TRUE(boxes().empty());
    saveScreenshot(*view, "pc-tree");
}

TEST_F(TreeTest, APathToAFolderTheTreeDoesNotShowEndsAtItsParent) {
    const std::string data = work() + "/data";
    // The folder exists on disk but the tree is told not to show it, so the walk finds no node for
    // the last level. It reports that once and rests on the deepest node it reached.
    makeDirs(data + "/.B");
    pcTree();
    tree->Path(data + "/.B");
    EXPECT_EQ(boxes(), std::vector<std::string>{"Failed to create folder = " + data + "/.B/"});
    EXPECT_EQ(tree->Path(), data + "/");
    EXPECT_EQ(view->currentItem(), at(data + "/"));
}

TEST_F(TreeTest, ListingAgainAndBuildingAgainAddOnlyWhatIsNew) {
    const std::string data = work() + "/data";
    makeDirs(data + "/A");
    pcTree();
    tree->Path(data);
    // Created after data was listed, so only a new listing can find it. Path2 has to add B while
    // recognising A by its key, or A would appear twice.
    makeDirs(data + "/B");
    tree->Path2(data);
    EXPECT_EQ(childKeys(at(data + "/")), (std::vector<std::string>{data + "/A/", data + "/B/"}));

    // Building again reuses every node it would add; the walk lists the drive again.
    const int topLevel = view->topLevelItemCount();
    tree->Refresh();
    // The drive was opened and listed by the walk, so its placeholder, keyed as the drive's key
    // plus ".../", is gone. This is the starting point for the count of 1 below.
    EXPECT_EQ(countKeys(*view, "/.../"), 0);
    EXPECT_TRUE(create());
    // The second build meets the placeholder the first one added and must not add another.
    EXPECT_TRUE(create());
    EXPECT_EQ(view->topLevelItemCount(), topLevel);
    EXPECT_EQ(countKeys(*view, "/"), 1);
    EXPECT_EQ(countKeys(*view, data + "/A/"), 1);
    EXPECT_EQ(countKeys(*view, "/.../"), 1);
    // The placeholder is put in front of the folders that are already there.
    EXPECT_EQ(childTexts(at("/")).front(), "...");
    EXPECT_EQ(tree->FixedNodesNums(), 4);
    EXPECT_EQ(tree->Path(), data + "/");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(TreeTest, TheHomeFolderStaysUnderItsTopNode) {
    pcTree();
    // Keys are unique in the tree, and the home folder already has its node under the top node.
    // Listing its real parent must therefore leave it out rather than add a second node with the
    // same key.
    const std::string parent = work() + "/home/";
    tree->Path(parent);
    EXPECT_EQ(countKeys(*view, home + "/"), 1);
    EXPECT_TRUE(childKeys(at(parent)).empty());

    tree->Path(home);
    EXPECT_EQ(view->currentItem(), at(home + "/"));
    // Walking to the home folder leads to the node under the top node, not to a place below
    // /home's listing.
    EXPECT_EQ(at(home + "/")->parent(), at("MYCOMPUTER"));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(TreeTest, SmallOperations) {
    pcTree();
    // After both writes the list holds just "y", so index 1 lies outside it and reading it throws.
    tree->FixedNodesKey(3, "x");
    tree->FixedNodesKey(0, "y");
    EXPECT_EQ(tree->FixedNodesKeys(), std::vector<std::string>{"y"});
    EXPECT_THROW(tree->FixedNodesKey(1), foundation::RtError);
    // Two leading slashes, one after CNC_MEM and one after USER make 4.
    EXPECT_EQ(tree->GetCharNums("//CNC_MEM/USER/", "/"), 4);

    QTreeWidgetItem* top = at("MYCOMPUTER");
    const int before = top->childCount();
    // A count of 0 adds nothing. With 2, a node appears whose key is the parent's key, the number
    // and a slash, "MYCOMPUTER2/", and whose text is "Path2".
    tree->CreatePath(top, 0);
    EXPECT_EQ(top->childCount(), before);
    tree->CreatePath(top, 2);
    EXPECT_EQ(at("MYCOMPUTER2/")->text(0).toStdString(), "Path2");

    try {
        tree->AddDummyNode("/no/such/node/");
        // Without this line a call that doesn't throw would pass unnoticed. The catch then checks
        // the number, since callers tell errors apart by it.
        ADD_FAILURE() << "no error";
    } catch (const foundation::RtError& e) {
        EXPECT_EQ(e.number, cDTree::kErrElementNotFound);
    }
    EXPECT_EQ(cDTree::Version(), "0.9.20");

    // The data folder's key keeps its case.
    session.gDataFolderName = "Data";
    tree->FtpIgnoreCase(true);
    tree->CreateDataFolder(top);
    EXPECT_NE(at("MYCOMPUTERData/"), nullptr);
    EXPECT_TRUE(top->isExpanded());

    // The tick pumps the window first, then reads the clock it was given.
    comm::test::ScriptedEventPump pump;
    ui::cDTreeEnv e(*ctx, session);
    e.pump = &pump;
    // A fixed clock makes the returned tick exact instead of a range.
    e.clockMs = [] { return int64_t{4242}; };
    cDTree ticking(std::move(e));
    EXPECT_EQ(ticking.SetTickCount(), 4242);
    EXPECT_EQ(pump.events, std::vector<std::string>{"pump"});
}

TEST_F(TreeTest, ErrorsInTheClickAndExpandHandlersAreShownAndTheTreeStaysUsable) {
    // Throws from inside the owner's callbacks, which run in the middle of the controller's
    // handlers. The flags let the tree be built and opened normally first and then break one
    // callback at a time.
    class Throwing : public ui::cDTreeEvents {
    public:
        bool onChange = false, onStart = false;
        void Change(const std::string&) override {
            if (onChange) throw foundation::RtError(5, "Invalid procedure call or argument");
        }
        void ProgressBarStart(int32_t, int32_t) override {
            if (onStart) throw foundation::RtError(1000, "Listing broke");
        }
    } throwing;
    cncTree();
    tree->addObserver(&throwing);
    at("//")->setExpanded(true);

    throwing.onStart = true;
    at("//CNC_MEM/")->setExpanded(true);
    // The number is shown in hex: 1000 is &H3E8. The expand handler also puts its own name in
    // front, which the click handler's box further down does not.
    EXPECT_EQ(boxes(), std::vector<std::string>{"mctlTreeView_Expand Listing broke: &H3E8"});
    EXPECT_EQ(prompt.requests().back().flags, foundation::kPromptOk | foundation::kPromptCritical);
    // The listing broke off, so the branch is closed again instead of standing open with nothing
    // read.
    EXPECT_FALSE(at("//CNC_MEM/")->isExpanded());

    prompt.clear();
    throwing.onChange = true;
    view->setCurrentItem(at("//CNC_MEM/"));
    EXPECT_EQ(boxes(), std::vector<std::string>{"Invalid procedure call or argument: &H5"});
    // A handler that left the view disabled after an error would lock the user out of the tree.
    EXPECT_TRUE(view->isEnabled());
    // The observer is local to the test while the tree lives until TearDown, so it has to be taken
    // off before it goes out of scope.
    tree->removeObserver(&throwing);
}

TEST_F(TreeTest, NormalModeHasNoPathAndChangesNoNode) {
    ownerNodes(3);
    view->setCurrentItem(at("K1"));
    rec.events.clear();
    tree->Path("/whatever/");
    // The path counts as empty here, so the total is 0: no level is walked and only the closing
    // "Set 0" remains.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Start 0 0", "Set 0", "End"}));
    EXPECT_EQ(tree->Path(), "");
    EXPECT_EQ(view->topLevelItemCount(), 3);
    EXPECT_EQ(view->currentItem(), at("K1"));
    // A click in mode 8 carries the empty path.
    view->setCurrentItem(at("K2"));
    EXPECT_EQ(rec.events.back(), "NodeClick K2");
    // The trailing space is the empty path after the event's name. Change comes directly before
    // NodeClick.
    EXPECT_EQ(rec.events[rec.events.size() - 2], "Change ");
}

// ---- CNC drives and folders ----

TEST_F(TreeTest, CncDrivesAndFoldersThroughTheSource) {
    cncTree();
    EXPECT_EQ(childKeys(at("//")), (std::vector<std::string>{"//CNC_MEM/"}));
    tree->Path("//CNC_MEM/USER/PATH2");
    EXPECT_EQ(view->currentItem(), at("//CNC_MEM/USER/PATH2/"));
    EXPECT_EQ(childKeys(at("//CNC_MEM/USER/")), (std::vector<std::string>{"//CNC_MEM/USER/PATH1/",
                                                                            "//CNC_MEM/USER/PATH2/"}));
    EXPECT_EQ(at("//CNC_MEM/USER/PATH1/")->childCount(), 0);
    EXPECT_EQ(childTexts(at("//CNC_MEM/USER/PATH2/")), std::vector<std::string>{"SUB"});
    // SUB is scripted as empty, so it shows no placeholder and offers nothing to open.
    EXPECT_EQ(childTexts(at("//CNC_MEM/USER/PATH2/SUB/")), std::vector<std::string>{});

    // The top node is listed as the drives.
    lib.calls.clear();
    tree->Path2("//");
    // "//" is no folder of a drive, so listing it asks for the drives, once, and the drive that is
    // already shown is kept.
    EXPECT_EQ(lib.callsOf("EnumDriveB").size(), 1u);
    EXPECT_EQ(countKeys(*view, "//CNC_MEM/"), 1);
}

// Every road of the controller to its source passes the owner's runner, as one command of
// the owner's: building, a path, a folder listed again, a refresh and a branch opened. A
// branch whose command lost the CNC is closed again with its placeholder: it was not read.
TEST_F(TreeTest, EveryRoadToTheSourcePassesTheOwnersRunner) {
    // Counts runs that are nested in one another. Only the outermost one measures, so calls made
    // within an inner run are not added twice.
    int depth = 0;
    std::size_t callsInside = 0, callsAtEntry = 0;
    bool answered = true;
    ui::cDTreeEnv e(*ctx, session);
    e.newSx = [this] {
        auto made = std::make_unique<clsSx>(*comm, *env);
        made->McnNo(1);
        made->HeadNo(1);
        made->IniFilePath(ini);
        return made;
    };
    e.runCommand = [&](const std::function<void()>& work) {
        // Entered with 10 calls recorded and left with 14, the outermost run adds 4 to
        // callsInside.
        if (depth++ == 0) callsAtEntry = lib.calls.size();
        work();
        if (--depth == 0) callsInside += lib.calls.size() - callsAtEntry;
        // Returned after the work has run, so false stands for a command whose calls were made but
        // whose result can't be relied on.
        return answered;
    };
    // Replaces the tree of SetUp, which has not been bound to the view yet. The recorder was
    // attached to the old one and must be added again.
    tree = std::make_unique<cDTree>(std::move(e));
    tree->addObserver(&rec);
    struct Road {
        const char* what;
        std::function<void()> take;
    };
    // The order matters: each road starts from the tree the one before it left. Building comes
    // first, and PATH2 is not walked into earlier, so opening it still has something to read.
    const Road roads[] = {
        {"building", [&] { cncTree(); }},
        {"a path", [&] { tree->Path("//CNC_MEM/USER/PATH1"); }},
        {"a folder listed again", [&] { tree->Path2("//CNC_MEM/USER/"); }},
        {"a refresh", [&] { tree->Refresh(); }},
        {"a branch opened", [&] { at("//CNC_MEM/USER/PATH2/")->setExpanded(true); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        const std::size_t before = lib.calls.size();
        callsInside = 0;
        // cncTree has assertions of its own, and a fatal one only leaves that helper; this wrapper
        // makes it end the test too.
        ASSERT_NO_FATAL_FAILURE(road.take());
        EXPECT_GT(lib.calls.size(), before) << "no call";
        // The calls made inside the runner must equal all calls made. One call by a side door
        // would make the total larger.
        EXPECT_EQ(callsInside, lib.calls.size() - before) << "a call outside the runner";
        EXPECT_EQ(depth, 0);
    }

    // The branch closed and not listed, as a fold leaves it.
    QTreeWidgetItem* branch = at("//CNC_MEM/USER/PATH2/");
    branch->setExpanded(false);
    while (branch->childCount() > 0) delete branch->child(0);
    // Restores by hand the state of a branch not yet read, so that the next expand goes to the
    // source again.
    tree->AddDummyNode("//CNC_MEM/USER/PATH2/");
    ASSERT_EQ(childTexts(branch), std::vector<std::string>{"..."});
    rec.events.clear();
    answered = false;
    at("//CNC_MEM/USER/PATH2/")->setExpanded(true);
    // The work did run, yet the runner's false answer outweighs it: the branch is closed and keeps
    // its placeholder, so opening it later tries again. The owner hears neither Expand nor
    // NodeClick.
    EXPECT_FALSE(at("//CNC_MEM/USER/PATH2/")->isExpanded());
    EXPECT_EQ(childTexts(at("//CNC_MEM/USER/PATH2/")), std::vector<std::string>{"..."});
    EXPECT_TRUE(rec.only("Expand").empty());
    EXPECT_TRUE(rec.only("NodeClick").empty());
}

TEST_F(TreeTest, TheCardsTextAreaIsNeverListedForFolders) {
    lib.driveNames = "CNC_MEM;";
    // With the card in, the tree shows the //CF_TEXT/ node this test is about.
    lib.cardInserted = true;
    tree->SetModeSx2();
    bind();
    ASSERT_TRUE(create());
    ASSERT_NE(at("//CF_TEXT/"), nullptr);
    lib.calls.clear();
    at("//CF_TEXT/")->setExpanded(true);
    // Opening the node makes neither of the two listing calls, and its child count of 0 shows that
    // no placeholder is left to suggest folders.
    EXPECT_TRUE(lib.callsOf("DirectoryInfoB").empty());
    EXPECT_TRUE(lib.callsOf("GetMcdFileInfo").empty());
    EXPECT_EQ(at("//CF_TEXT/")->childCount(), 0);
}

TEST_F(TreeTest, NamesThatWouldAddressOtherNodesAreSkipped) {
    cncTree();
    // A key is the parent's key, the name and a slash. "a/b" would thus give //CNC_MEM/USER/a/b/,
    // the key of a node two levels down, and ".." would give //CNC_MEM/USER/../. The listing goes
    // on past them to OK.
    lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::folderEntry("a/b"), FakeTransferLibrary::folderEntry(".."),
                                      FakeTransferLibrary::folderEntry("."), FakeTransferLibrary::folderEntry("OK")};
    lib.folders["//CNC_MEM/USER/OK/"] = {};
    tree->Path("//CNC_MEM/USER");
    EXPECT_EQ(childKeys(at("//CNC_MEM/USER/")), std::vector<std::string>{"//CNC_MEM/USER/OK/"});
    EXPECT_EQ(countKeys(*view, "//CNC_MEM/USER/a/b/"), 0);
    EXPECT_EQ(countKeys(*view, "//CNC_MEM/USER/../"), 0);
}

TEST_F(TreeTest, DrivesBelowTheOwnersNodeAndTheDataFolder) {
    session.gDataFolderName = "DATA";
    lib.driveNames = "CNC_MEM;";
    lib.cardInserted = false;
    lib.folders["//CNC_MEM/"] = {FakeTransferLibrary::folderEntry("USER")};
    lib.folders["//CNC_MEM/USER/"] = {FakeTransferLibrary::folderEntry("PATH1")};
    lib.folders["//CNC_MEM/USER/PATH1/"] = {};
    // DATA is given a subfolder on purpose: had the tree looked into it, a placeholder would show
    // under 1/DATA/.
    lib.folders["//DATA/"] = {FakeTransferLibrary::folderEntry("X")};
    tree->SetModeSx3();
    tree->DriveTreeTopNode("1/");
    bind();
    // The owner's node must be there before create(), which hangs the drives below the node whose
    // key equals DriveTreeTopNode.
    auto* owner = new QTreeWidgetItem(view.get());
    owner->setText(0, "Machine 1");
    owner->setData(0, foundation::ui::kNodeKeyRole, "1/");
    ASSERT_TRUE(create());
    EXPECT_EQ(childKeys(owner), (std::vector<std::string>{"1/DATA/", "1/CNC_MEM/"}));
    EXPECT_EQ(at("1/DATA/")->childCount(), 0);
    EXPECT_EQ(childTexts(at("1/CNC_MEM/")), std::vector<std::string>{"..."});

    lib.calls.clear();
    tree->Path("1/CNC_MEM/USER");
    EXPECT_EQ(view->currentItem(), at("1/CNC_MEM/USER/"));
    ASSERT_FALSE(lib.callsOf("DirectoryInfoB").empty());
    // Node keys start with the owner's "1/" while the library wants "//", so 1/CNC_MEM/ has to
    // reach it as //CNC_MEM/.
    EXPECT_NE(lib.callsOf("DirectoryInfoB")[0].find(",//CNC_MEM/)"), std::string::npos);
    bool listedUser = false;
    for (const std::string& c : lib.callsOf("DirectoryInfoB"))
        listedUser |= c.find(",//CNC_MEM/USER/)") != std::string::npos;
    EXPECT_TRUE(listedUser);
    EXPECT_TRUE(boxes().empty());

    // Listed again, the data folder comes back without its placeholder test.
    delete at("1/DATA/");
    lib.calls.clear();
    tree->Path2("1/");
    ASSERT_NE(at("1/DATA/"), nullptr);
    EXPECT_EQ(at("1/DATA/")->childCount(), 0);
    for (const std::string& c : lib.callsOf("DirectoryInfoB")) EXPECT_EQ(c.find("//DATA/"), std::string::npos) << c;
}

TEST_F(TreeTest, TheTargetFolderOfTheTextFileModeIsMarked) {
    const std::string listing = work() + "/listing.txt";
    qel::test::writeFile(listing, "00)A\n00)B\n");
    ASSERT_NE(foundation::modNcProg_WriteIniString("PcDirFile", "M001_P99", listing, ini), 0);
    // Written in lower case while the node is TOP/A/, so the match must ignore case and also take
    // the top node's "TOP/" for the leading "//".
    ASSERT_NE(foundation::modNcProg_WriteIniString("TargetNcFolder", "M001_P01", "//top/a/", ini), 0);
    tree->SetModeSx();
    tree->DriveTreeTopNode("TOP");
    // The settings are read from this file for SxMcnNo 1, which goes with the M001 in the keys
    // written above. Both are set before create().
    tree->SxIniFilePath(ini);
    tree->SxMcnNo(1);
    bind();
    ASSERT_TRUE(create());
    tree->Path("TOP/");
    ASSERT_NE(at("TOP/A/"), nullptr);
    EXPECT_EQ(at("TOP/A/")->data(0, foundation::ui::kNodeTagRole).toInt(), 1);
    // B's tag is not 0 but was not set at all, so only the target carries a mark.
    EXPECT_FALSE(at("TOP/B/")->data(0, foundation::ui::kNodeTagRole).isValid());
    // The test wrote no TargetNcFolder entry for M001_P99, so the value found here was stored by
    // the tree while it was built or walked.
    EXPECT_EQ(foundation::modNcProg_ReadIniString(ini, "TargetNcFolder", "", "M001_P99"), "//TOP/B/");
}

// ---- Clicks, keys, collapse ----

TEST_F(TreeTest, AKeyWalkReportsEachChangeAndClicksOnlyWhereItRests) {
    cncTree();
    tree->Path("//CNC_MEM/USER/PATH2");
    QTimer timer;
    tree->SetNodeClickTimer(&timer, 1000);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // A QTimer repeats by default. Stopping it first gives one click per rest.
        timer.stop();
        tree->NodeClickTimer();
    });
    show();
    view->setFocus();
    view->setCurrentItem(at("//"));
    rec.events.clear();
    // Three keys take far less than the 1000 ms interval, so the timeout can't fall between them
    // and the absence of clicks is meaningful.
    for (int i = 0; i < 3; ++i) QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(rec.only("Change"), (std::vector<std::string>{"Change //CNC_MEM/", "Change //CNC_MEM/USER/",
                                                            "Change //CNC_MEM/USER/PATH1/"}));
    EXPECT_TRUE(rec.only("NodeClick").empty());
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 1000);
    // The owner's timer runs out where the walk rests.
    timer.stop();
    tree->NodeClickTimer();
    EXPECT_EQ(rec.only("NodeClick"), std::vector<std::string>{"NodeClick //CNC_MEM/USER/PATH1/"});
}

TEST_F(TreeTest, AMouseClickIsReportedAtOnceAndSoIsAnyClickWithoutATimer) {
    cncTree();
    tree->Path("//CNC_MEM/USER");
    QTimer timer;
    tree->SetNodeClickTimer(&timer, 1000);
    show();
    rec.events.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centerOf("//CNC_MEM/USER/PATH1/"));
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"Change //CNC_MEM/USER/PATH1/", "NodeClick //CNC_MEM/USER/PATH1/"}));
    // The button noted at the press is cleared after the release; otherwise a later key press
    // could pass for a mouse click.
    EXPECT_EQ(tree->MouseDownButton(), 0);
    // Again on the node that is current: one more click, not two.
    rec.events.clear();
    // The current node doesn't change this time, so the click can't come from a selection change
    // and must come from the mouse itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centerOf("//CNC_MEM/USER/PATH1/"));
    EXPECT_EQ(rec.only("NodeClick"), std::vector<std::string>{"NodeClick //CNC_MEM/USER/PATH1/"});
    // A double click reports the selected node once.
    rec.events.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centerOf("//CNC_MEM/USER/PATH1/"));
    EXPECT_EQ(rec.only("DblClick"), std::vector<std::string>{"DblClick //CNC_MEM/USER/PATH1/"});

    // No timer bound: a key walk's click cannot wait for one.
    tree->SetNodeClickTimer(nullptr);
    rec.events.clear();
    view->setFocus();
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(rec.only("NodeClick"), std::vector<std::string>{"NodeClick //CNC_MEM/USER/PATH2/"});
    EXPECT_TRUE(boxes().empty());
}

TEST_F(TreeTest, F5RefreshesOnlyWhenTheOwnerAsks) {
    cncTree();
    tree->Path("//CNC_MEM/");
    show();
    view->setFocus();
    rec.events.clear();
    QTest::keyClick(view.get(), Qt::Key_F5);
    // The first number is the key's code, 116 for F5, the second the modifiers: 0 for none and 1
    // for Shift, as the last case shows.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"KeyBefore 116 0", "KeyAfter 116"}));
    rec.events.clear();
    rec.refresh = true;
    QTest::keyClick(view.get(), Qt::Key_F5);
    EXPECT_TRUE(boxes().empty());
    ASSERT_GE(rec.events.size(), 3u);
    EXPECT_EQ(rec.events.front(), "KeyBefore 116 0");
    // The refresh builds the tree again between the two key events, so KeyAfter reaches an owner
    // whose tree is already new.
    EXPECT_EQ(rec.events[1], "Create");
    EXPECT_EQ(rec.events.back(), "KeyAfter 116");
    // With a modifier the owner's answer does not refresh.
    rec.events.clear();
    QTest::keyClick(view.get(), Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(rec.only("Create").empty());
    EXPECT_EQ(rec.only("KeyBefore 116"), std::vector<std::string>{"KeyBefore 116 1"});
}

TEST_F(TreeTest, CollapsePrunesTheSelectedFolderOrAnyFolderByMode) {
    const std::string data = work() + "/data";
    // Both folders need a subfolder, or there would be nothing to prune and no placeholder to come
    // back.
    makeDirs(data + "/A/inner");
    makeDirs(data + "/B/inner");
    pcTree();
    tree->Path(data);
    at(data + "/A/")->setExpanded(true);
    at(data + "/B/")->setExpanded(true);
    // Selects A after both branches are open, so that A is the selected folder and B is not when
    // they are folded below.
    tree->Path(data + "/A");
    rec.events.clear();
    // Not selected: mode 1 leaves it.
    at(data + "/B/")->setExpanded(false);
    EXPECT_EQ(childKeys(at(data + "/B/")), std::vector<std::string>{data + "/B/inner/"});
    EXPECT_TRUE(rec.events.empty());
    // Selected: pruned to its placeholder, and clicked.
    at(data + "/A/")->setExpanded(false);
    EXPECT_EQ(childTexts(at(data + "/A/")), std::vector<std::string>{"..."});
    EXPECT_EQ(tree->Path(), data + "/A/");
    EXPECT_EQ(rec.events, std::vector<std::string>{"NodeClick " + data + "/A/"});

    // Expanding it lists it afresh; a node without placeholder is only reported.
    rec.events.clear();
    at(data + "/A/")->setExpanded(true);
    EXPECT_EQ(childKeys(at(data + "/A/")), std::vector<std::string>{data + "/A/inner/"});
    EXPECT_EQ(rec.events.back(), "Expand " + data + "/A/");
    rec.events.clear();
    // data is not the selected folder, so folding it keeps its real children. Reopening finds no
    // placeholder, lists nothing and reports just Expand.
    at(data + "/")->setExpanded(false);
    at(data + "/")->setExpanded(true);
    EXPECT_EQ(rec.events, std::vector<std::string>{"Expand " + data + "/"});
}

TEST_F(TreeTest, CollapseInADriveModeBelowTheOwnerPrunesUnselectedFolders) {
    lib.driveNames = "CNC_MEM;";
    lib.cardInserted = false;
    lib.folders["//CNC_MEM/"] = {FakeTransferLibrary::folderEntry("USER")};
    lib.folders["//CNC_MEM/USER/"] = {};
    tree->SetModeSx3();
    tree->DriveTreeTopNode("1/");
    bind();
    auto* owner = new QTreeWidgetItem(view.get());
    owner->setData(0, foundation::ui::kNodeKeyRole, "1/");
    ASSERT_TRUE(create());
    at("1/CNC_MEM/")->setExpanded(true);
    // Moves the selection off the drive before it is folded. In mode 1 this would spare the
    // children; here they are pruned all the same.
    view->setCurrentItem(owner);
    rec.events.clear();
    at("1/CNC_MEM/")->setExpanded(false);
    EXPECT_EQ(childTexts(at("1/CNC_MEM/")), std::vector<std::string>{"..."});
    // The click names the selected node, which is the owner's, not the folded one.
    EXPECT_EQ(rec.events, std::vector<std::string>{"NodeClick 1/"});
}

// ---- Drag and drop ----

class DragTest : public TreeTest {
protected:
    void SetUp() override {
        TreeTest::SetUp();
        mime.setText("x");
    }
    // A drag comes in (as every drag does before it moves or drops); its event is not kept.
    void enter(QPoint pos) {
        dragTo(pos, QEvent::DragEnter);
        rec.events.clear();
    }
    // Sent straight to the viewport, where an item view receives its drag events. sendEvent
    // returns after the handling, so accepted holds the controller's answer. The type lets the
    // same code send an enter, whose event class derives from the move's.
    void dragTo(QPoint pos, QEvent::Type type = QEvent::DragMove) {
        QDragMoveEvent ev(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier, type);
        QCoreApplication::sendEvent(view->viewport(), &ev);
        accepted = ev.isAccepted();
    }
    void dropAt(QPoint pos) {
        QDropEvent ev(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &ev);
    }
    // The edge zones are measured in twips, 1/1440 of an inch, so the distance in pixels follows
    // the screen. At 96 dpi a pixel is 15 twips, and 50 twips are about 3 pixels.
    int pxY(double twips) { return foundation::ui::pixelsY(view->viewport(), twips); }

    QMimeData mime;
    bool accepted = false;
};

TEST_F(DragTest, ADragNearTheTopScrollsOneLinePerTick) {
    // Enough rows to overflow the view, or the scroll bar would have no range to move in.
    ownerNodes(100);
    QTimer scroll;
    tree->SetDragScrollTimer(&scroll);
    EXPECT_EQ(scroll.interval(), 100);
    show();
    view->verticalScrollBar()->setValue(10);
    // Enters at mid-height, away from both edges, so that the scrolling comes from the move that
    // follows.
    enter(QPoint(20, 100));
    dragTo(QPoint(20, pxY(50)));
    EXPECT_EQ(rec.events, std::vector<std::string>{"DragOver 2"});
    EXPECT_TRUE(scroll.isActive());
    // The timer is not connected to anything here, so each call is one tick: two of them take the
    // bar from 10 to 8, and the one at the bottom from 8 to 9.
    tree->ScrollTimer();
    tree->ScrollTimer();
    EXPECT_EQ(view->verticalScrollBar()->value(), 8);

    // At (0, 0): no event and no scrolling.
    rec.events.clear();
    scroll.stop();
    dragTo(QPoint(0, 0));
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(scroll.isActive());

    // Near the bottom the other way; a release stops it.
    dragTo(QPoint(20, view->viewport()->height() - pxY(100)));
    EXPECT_TRUE(scroll.isActive());
    tree->ScrollTimer();
    EXPECT_EQ(view->verticalScrollBar()->value(), 9);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(scroll.isActive());
}

TEST_F(DragTest, ARestingCursorExpandsTheNodeUnderIt) {
    cncTree();
    // Opens the top node so that the drive has a row to point at.
    at("//")->setExpanded(true);
    QTimer expand;
    tree->SetDragExpandTimer(&expand);
    EXPECT_EQ(expand.interval(), 500);
    show();
    const QPoint p = centerOf("//CNC_MEM/");
    enter(p);
    // Resting means two moves in a row at the same point. This one differs from the enter, the
    // next differs from this one, and only the third repeats its predecessor and starts the timer.
    dragTo(p + QPoint(1, 0));
    EXPECT_FALSE(expand.isActive());
    dragTo(p);
    EXPECT_FALSE(expand.isActive());
    dragTo(p);
    EXPECT_TRUE(expand.isActive());
    tree->ExpandTimer();
    ASSERT_NE(at("//CNC_MEM/"), nullptr);
    EXPECT_TRUE(at("//CNC_MEM/")->isExpanded());
    EXPECT_EQ(childKeys(at("//CNC_MEM/")), std::vector<std::string>{"//CNC_MEM/USER/"});
}

TEST_F(DragTest, TheDropHighlightFollowsTheRowAndTheDropLeavesItToTheOwner) {
    ownerNodes(5);
    // Otherwise the single column would fill the view, and no point beside the items would be
    // left.
    view->header()->setStretchLastSection(false);
    view->setColumnWidth(0, 40);
    show();
    const int y = view->visualItemRect(at("K3")).center().y();
    // Right of the 40-pixel column but level with K3: the point hits no item, while its height
    // still belongs to K3's row.
    const QPoint blank(200, y);
    ASSERT_EQ(view->itemAt(blank), nullptr);
    dragTo(blank, QEvent::DragEnter);
    EXPECT_EQ(tree->DropHighlight(), nullptr);
    EXPECT_TRUE(accepted);
    // From here the row at the cursor's height counts, even where the point itself hits no item.
    tree->HitFlag(false);
    dragTo(blank);
    EXPECT_EQ(tree->DropHighlight(), at("K3"));

    // The owner refuses: the move is not taken.
    rec.dragEffect = 0;
    dragTo(blank);
    EXPECT_FALSE(accepted);

    // No drag timer bound: the highlight stays for the owner.
    dropAt(blank);
    EXPECT_EQ(rec.events.back(), "Drop");
    EXPECT_EQ(tree->DropHighlight(), at("K3"));

    // With the scroll timer bound, a drop clears it.
    QTimer scroll;
    tree->SetDragScrollTimer(&scroll);
    enter(blank);
    // Makes sure a highlight is set again, so that the null after the drop shows it was cleared.
    ASSERT_EQ(tree->DropHighlight(), at("K3"));
    dropAt(blank);
    EXPECT_EQ(tree->DropHighlight(), nullptr);
}

TEST_F(DragTest, ADragFromThePcTreeCarriesItsKind) {
    const std::string data = work() + "/data";
    makeDirs(data + "/A");
    pcTree();
    RecordingDragSource source;
    tree->DnDDwnld(&source);
    tree->Path(data);
    show();
    const QPoint p = centerOf(data + "/A/");
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, p);
    // Built by hand because a drag needs the left button in the held buttons during the move. The
    // 30 pixels exceed Qt's default start distance of 10.
    QMouseEvent move(QEvent::MouseMove, p + QPoint(30, 0), view->viewport()->mapToGlobal(p + QPoint(30, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, p + QPoint(30, 0));
    EXPECT_EQ(source.drags, 1);
    // Read from the dragged data itself, so a drop target can learn the kind without asking the
    // tree, whose DragKind agrees.
    EXPECT_EQ(source.kind, 1);
    EXPECT_EQ(tree->DragKind(), 1);
    // The node hit by the press is kept; the move and release 30 pixels further don't replace it.
    EXPECT_EQ(tree->TvwHitNode(), at(data + "/A/"));
}

}  // namespace
}  // namespace qel::trees::test

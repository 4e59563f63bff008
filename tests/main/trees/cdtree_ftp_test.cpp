// The folder-tree controller over the FTP client and the loopback FTP server: the login
// folder, a server whose root is a folder below "/", listings without the subfolder test,
// keys without case, refused names and a client whose log-on was refused.
#include "ftpfixture.h"
#include "treefixture.h"

#include "foundation/ncservices.h"
#include "qttestsupport/uiapp.h"

#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::trees::test {
namespace {

using qel::test::makeDirs;

// A loopback port nobody listens on.
uint16_t closedPort() {
    // The port in the address stays 0, so the bind makes the system pick a free one and
    // getsockname reads it back. Closing the socket without ever listening leaves a port where a
    // connection is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

qel::test::FtpServerOptions serverArgs(std::vector<std::string> args) {
    qel::test::FtpServerOptions options;
    options.extraArgs = std::move(args);
    return options;
}

std::string dirLine(const std::string& name) {
    // A Unix style listing line: the leading "d" marks a folder and the name runs to the end. It
    // is inserted unchecked, so a test can offer names that no real folder could have.
    return "drwxr-xr-x   1 owner    group           0 Jan 01 00:00 " + name;
}

// Puts the Qt application under the FTP client fixture, so the application exists before any
// widget. A test makes folders below serverRoot, starts the server, sets the tree's mode, binds
// the view and then creates the tree; in the tests of the second FTP mode the owner's node is
// added before the creation. Folders then travel from the server's listings through the client
// into nodes that are looked up by key.
class FtpTreeTest : public qel::test::WithApp, public FtpClientTest {
protected:
    void SetUp() override {
        FtpClientTest::SetUp();
        view = std::make_unique<QTreeWidget>();
        view->setHeaderHidden(true);
        view->resize(360, 260);
        tree = std::make_unique<cDTree>(ui::cDTreeEnv(ctx, session));
        tree->addObserver(&rec);
    }
    void TearDown() override {
        // The tree was given bare pointers to the view and the client, so it goes first, then the
        // view, and the client's fixture last.
        tree.reset();
        view.reset();
        FtpClientTest::TearDown();
    }

    void bind() {
        tree->TreeView(view.get());
        tree->SetImageList(&images);
    }
    // Creates the tree over a new client logged on to the running server.
    bool create(int32_t sourceNo = 0) {
        clsFtpClient& c = connected();
        // Emptied so that a value found afterwards can only come from Create, which fills it with
        // the login folder.
        login.clear();
        return tree->Create(&c, login, sourceNo);
    }
    // The owner's node of source 7.
    QTreeWidgetItem* ownerNode() {
        // The constructor adds the item to the view, which then owns it. Its key "7/" has to agree
        // with the source number 7 passed to create.
        auto* owner = new QTreeWidgetItem(view.get());
        owner->setText(0, "Data server");
        owner->setData(0, foundation::ui::kNodeKeyRole, "7/");
        return owner;
    }
    QTreeWidgetItem* at(const std::string& key) { return node(*view, key); }
    std::vector<std::string> boxes() const {
        std::vector<std::string> out;
        for (const auto& r : prompt.requests()) out.push_back(r.text);
        return out;
    }

    foundation::SessionState session;
    std::unique_ptr<QTreeWidget> view;
    ui::ImageList images;
    std::unique_ptr<cDTree> tree;
    RecordingTree rec;
    std::string login;
};

TEST_F(FtpTreeTest, TheLoginFolderIsShownLevelByLevel) {
    makeDirs(serverRoot + "/a/b/c");
    startServer(serverArgs({"--login-folder", "/a/b"}));
    tree->SetModeFtp();
    bind();
    ASSERT_TRUE(create(7));
    EXPECT_EQ(login, "/a/b");
    EXPECT_EQ(tree->FixedNodesKey(0), "/");
    EXPECT_EQ(at("/")->data(0, foundation::ui::kNodeTagRole).toString(), "NODE_FIXED");
    EXPECT_EQ(childKeys(at("/")), std::vector<std::string>{"/a/"});
    // Only the branch down to the login folder is built. The "..." entry stands for what has not
    // been listed yet, so "/a/b/" shows it instead of "c".
    EXPECT_EQ(childTexts(at("/a/")), (std::vector<std::string>{"...", "b"}));
    EXPECT_EQ(childTexts(at("/a/b/")), std::vector<std::string>{"..."});

    tree->Path("/a/b/c");
    EXPECT_EQ(view->currentItem(), at("/a/b/c/"));
    // The tree's own listings leave the client in the folder it was in.
    EXPECT_EQ(tree->CurrentDir(), "/a/b");
    EXPECT_TRUE(boxes().empty());

    // Terminate ends the connection and lets go of the view; the client is the owner's.
    tree->Terminate();
    EXPECT_EQ(tree->FtpClient(), nullptr);
    EXPECT_EQ(tree->TreeView(), nullptr);
    EXPECT_EQ(tree->CurrentDir(), "");
    EXPECT_EQ(client->CurrentDir(), "");
    // Earlier events are cleared so that the check sees only what follows Terminate: the nodes are
    // still in the view, but selecting one is no longer reported.
    rec.events.clear();
    view->setCurrentItem(at("/a/"));
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(FtpTreeTest, AServerWhoseRootIsAFolderIsShownBelowIt) {
    makeDirs(serverRoot + "/DATA_SV/prog");
    makeDirs(serverRoot + "/DATA_SV/a/b/c");
    startServer(serverArgs({"--root-alias", "/DATA_SV", "--login-folder", "/DATA_SV/prog"}));
    tree->SetModeFtp2();
    bind();
    ownerNode();
    ASSERT_TRUE(create(7));
    EXPECT_EQ(tree->DtreeMode(), 9);
    EXPECT_EQ(tree->FtpRootDir(), "/DATA_SV");
    // The reported folder "/DATA_SV/prog" is split: its first level becomes the root and the rest
    // the login folder.
    EXPECT_EQ(login, "/prog");
    EXPECT_EQ(childTexts(at("7/")), std::vector<std::string>{"..."});

    // The key's first level is the owner's node; below it the server's root.
    tree->Path("7/a/b");
    // The key "7/a/b/" stands for "/DATA_SV/a/b" on the server, with the owner's node in place of
    // the root.
    EXPECT_EQ(view->currentItem(), at("7/a/b/"));
    EXPECT_EQ(childKeys(at("7/a/b/")), std::vector<std::string>{"7/a/b/c/"});
    EXPECT_TRUE(boxes().empty());
}

TEST_F(FtpTreeTest, TheRootIsTheFirstLevelOfTheFolderTheServerReports) {
    makeDirs(serverRoot + "/A/B/C");
    startServer(serverArgs({"--root-alias", "/A/B/C"}));
    tree->SetModeFtp2();
    bind();
    ownerNode();
    ASSERT_TRUE(create(7));
    // Only one level becomes the root even when the server's own root lies deeper: "/A/B/C" gives
    // "/A" and "/B/C".
    EXPECT_EQ(tree->FtpRootDir(), "/A");
    EXPECT_EQ(login, "/B/C");
}

TEST_F(FtpTreeTest, TheServersRootIsListedAsItStandsAndRefusedNamesAreSkipped) {
    makeDirs(serverRoot + "/x/inner");
    makeDirs(serverRoot + "/y");
    qel::test::FtpServerOptions options;
    // Three folder lines whose names cannot serve as one level of a path: two hold a separator and
    // one means the parent. None may become a node.
    options.rawLines = {dirLine("a/b"), dirLine(".."), dirLine("z\\w")};
    startServer(options);
    tree->SetModeFtp();
    tree->DriveTreeTopNodeText("127.0.0.1");
    bind();
    ASSERT_TRUE(create(7));
    EXPECT_EQ(login, "/");
    tree->Path("/");
    EXPECT_EQ(childKeys(at("/")), (std::vector<std::string>{"/x/", "/y/"}));
    EXPECT_EQ(childTexts(at("/x/")), std::vector<std::string>{"..."});
    // "/y/" has no subfolder and so gets no placeholder, while "/x/" gets one for "inner".
    EXPECT_EQ(at("/y/")->childCount(), 0);
    EXPECT_TRUE(boxes().empty());
    view->show();
    // The window has to be on the screen before the node is expanded and the picture taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    at("/x/")->setExpanded(true);
    saveScreenshot(*view, "ftp-tree");
}

TEST_F(FtpTreeTest, WithoutTheSubfolderTestEveryNewFolderGetsItsPlaceholder) {
    makeDirs(serverRoot + "/P/inner");
    makeDirs(serverRoot + "/Q");
    startServer();
    tree->SetModeFtp2();
    tree->CheckSubDirAtExpand(false);
    bind();
    ownerNode();
    ASSERT_TRUE(create(7));
    tree->Path("7/");
    EXPECT_EQ(childKeys(at("7/")), (std::vector<std::string>{"7/P/", "7/Q/"}));
    // "/Q" is empty, yet it gets the placeholder, because nobody has looked inside it at this
    // point.
    EXPECT_EQ(childTexts(at("7/Q/")), std::vector<std::string>{"..."});

    at("7/Q/")->setExpanded(true);
    // Expanding does the real listing: it finds nothing, and the placeholder goes.
    EXPECT_EQ(at("7/Q/")->childCount(), 0);
    EXPECT_EQ(rec.events.back(), "Expand 7/Q/");

    // Below the owner's node a collapsed folder is pruned even when it is not selected.
    at("7/P/")->setExpanded(true);
    EXPECT_EQ(childKeys(at("7/P/")), std::vector<std::string>{"7/P/inner/"});
    // Guards the premise of the next step: if this node were the current one, the collapse would
    // not show the case meant here.
    ASSERT_NE(view->currentItem(), at("7/P/"));
    at("7/P/")->setExpanded(false);
    EXPECT_EQ(childTexts(at("7/P/")), std::vector<std::string>{"..."});
}

TEST_F(FtpTreeTest, KeysWithoutCaseCountANameInAnotherCaseAsPresent) {
    makeDirs(serverRoot + "/Data/inner");
    makeDirs(serverRoot + "/DATA");
    startServer();
    tree->SetModeFtp();
    tree->FtpIgnoreCase(true);
    bind();
    ASSERT_TRUE(create(7));
    tree->Path("/");
    // Both folders exist on the server, but only one node is made: "Data" counts as already
    // present beside "DATA".
    EXPECT_EQ(childKeys(at("/")), std::vector<std::string>{"/DATA/"});
    EXPECT_EQ(countKeys(*view, "/DATA/"), 1);
}

TEST_F(FtpTreeTest, AClientWhoseLogOnWasRefusedIsReportedAndBuildsNothing) {
    tree->SetModeFtp();
    bind();
    clsFtpClient& c = newClient();
    c.Port(closedPort());
    // The refused log-on is part of the set-up; the same client then goes to Create, which must
    // fail as well.
    ASSERT_FALSE(c.Connect("127.0.0.1", kUser, kPassword, 7));
    ASSERT_FALSE(tree->Create(&c, login, 7));
    // One box for the whole sequence, so the failed log-on and the failed creation are not
    // reported separately.
    ASSERT_EQ(prompt.requests().size(), 1u);
    const auto& box = prompt.requests()[0];
    EXPECT_EQ(box.title, text(488));
    EXPECT_EQ(box.text, text(675) + "\r\n");
    EXPECT_EQ(box.flags, foundation::kPromptOk | foundation::kPromptWarning);
    // The refusal leaves no half-built root behind in the view.
    EXPECT_EQ(view->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace qel::trees::test

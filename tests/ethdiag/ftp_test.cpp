// Ethprobe's FTP client and FTP connection test against the loopback FTP server.
#include "support.h"

#include "ethdiag/ftpclient.h"
#include "ethdiag/ftptest.h"

#include "foundation/promptservice.h"
#include "testsupport/ftpserver.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::ethdiag::test {
namespace {

namespace fs = std::filesystem;
using qel::test::FtpServer;
using qel::test::FtpServerOptions;

constexpr const char* kPassword = "pw-Secret1";

// Records what the client reports, for comparison as text. Byte counts add up over calls, so a
// transfer reported in many pieces can be checked by its total; replies from both directions go
// into one list in the order they came.
class Recorder : public FtpClientEvents {
public:
    void Send(int32_t bytes, const std::string& response) override {
        sent += bytes;
        responses.push_back(response);
    }
    void Receive(int32_t bytes, const std::string& response) override {
        received += bytes;
        responses.push_back(response);
    }
    void BeginEnumFiles(int32_t n) override { events.push_back("begin " + std::to_string(n)); }
    void EnumFile(const std::string& name, int32_t size, int32_t attr, const ftp::FtpTime&, const ftp::FtpTime& write,
                  const ftp::FtpTime&) override {
        // A 7-byte file with attribute 0x80 is recorded as "b.NC 7 128": the attribute is written
        // in decimal.
        events.push_back(name + " " + std::to_string(size) + " " + std::to_string(attr));
        // Each entry overwrites this, so it holds the time of the last one listed.
        lastWrite = write;
    }
    void EndEnumFile(bool ok) override { events.push_back(ok ? "end 1" : "end 0"); }

    int64_t sent = 0, received = 0;
    std::vector<std::string> events;
    std::vector<std::string> responses;
    ftp::FtpTime lastWrite;
};

// Gives each test a server over a folder of its own. The order is SetUp for the folder, serve()
// for the server, then login(), which needs the server's port. Files may be put before or after
// serve(), since the server reads the same folder on disk.
class FtpTest : public ProbeEnvTest {
protected:
    void SetUp() override {
        FtpTest_base();
    }
    void FtpTest_base() {
        ProbeEnvTest::SetUp();
        root = work() + "/root";
        fs::create_directories(root);
    }
    // Starts a server, replacing an earlier one. The folder and the anonymous login are set here
    // whatever the caller passed; the user and password are filled in only if the user is empty,
    // so a test can set one other option and still log in as "op".
    void serve(FtpServerOptions options = {}) {
        options.root = root;
        if (options.user.empty()) {
            options.user = "op";
            options.password = kPassword;
        }
        options.anonymous = true;
        server = std::make_unique<FtpServer>(options);
    }
    void put(const std::string& name, std::size_t size) {
        // With an empty root the path would start at the top of the file system.
        ASSERT_FALSE(root.empty());
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        qel::test::writeFile(root + "/" + name, std::string(size, 'x'));
    }
    bool login(clsFtpClient& c) {
        // The port is read again at each login, because a new serve() brings a new server.
        c.Port(server->port());
        return c.Connect("127.0.0.1", "op", kPassword);
    }

    std::string root;
    std::unique_ptr<FtpServer> server;
};

TEST_F(FtpTest, LoginAnonymousAndRefused) {
    serve();
    Recorder events;
    clsFtpClient c(&events);
    EXPECT_TRUE(login(c));
    EXPECT_EQ(c.Response().substr(0, 3), "230");
    EXPECT_EQ(c.Response().substr(c.Response().size() - 2), "\r\n");
    // An empty user and password log in anonymously, which serve() has allowed.
    EXPECT_TRUE(c.Connect("127.0.0.1", "", ""));
    EXPECT_FALSE(c.Connect("127.0.0.1", "op", "wrong"));
    EXPECT_EQ(c.Response().substr(0, 3), "530");
    // An empty server ends an open connection.
    EXPECT_TRUE(login(c));
    EXPECT_FALSE(c.Connect("", "op", kPassword));
    // With no connection the folder is empty text, not the last one known.
    EXPECT_EQ(c.CurrentDir(), "");
    // Connecting raises no status.
    EXPECT_EQ(events.sent + events.received, 0);
    // Port 0 is refused even though the server still runs and the login is right.
    c.Port(0);
    EXPECT_FALSE(c.Connect("127.0.0.1", "op", kPassword));
}

TEST_F(FtpTest, ALongMultiLineLoginReplyIsKeptWhole) {
    FtpServerOptions o;
    std::string text;
    // The separator is a backslash and an n as two characters, which the server turns into line
    // breaks. Each line has 5 + 1 + 70 = 76 characters, so eight give 608 before the reply codes
    // are added, more than the 600 checked below.
    for (int i = 0; i < 8; ++i) text += (i ? "\\n" : "") + std::string("Line ") + std::to_string(i) + std::string(70, '.');
    o.loginReply = text;
    serve(o);
    clsFtpClient c;
    ASSERT_TRUE(login(c));
    const std::string reply = c.Response();
    EXPECT_GT(reply.size(), 600u);
    FakeView view;
    Form1_AddResponseLines(view, reply);
    // Eight lines of text and the closing line with the bare code make nine.
    ASSERT_EQ(view.lines.size(), 9u);
    EXPECT_EQ(view.lines.front().substr(0, 10), "230-Line 0");
    EXPECT_EQ(view.lines.back().substr(0, 3), "230");
    // Every line ends in CR LF: nothing is left after the last one.
    std::size_t crlf = 0;
    for (std::size_t p = 0; (p = reply.find("\r\n", p)) != std::string::npos; p += 2) ++crlf;
    EXPECT_EQ(crlf, 9u);
}

TEST_F(FtpTest, FoldersListingsAndSearches) {
    put("a.txt", 3);
    put("sub/b.NC", 7);
    serve();
    Recorder events;
    clsFtpClient c(&events);
    // Without a connection the enumeration still comes as a begin and end pair, with end reporting
    // failure, so a receiver can rely on the end to finish its work.
    c.EnumFile();
    EXPECT_EQ(events.events, (std::vector<std::string>{"begin 0", "end 0"}));
    ASSERT_TRUE(login(c));
    EXPECT_EQ(c.CurrentDir(), "/");
    EXPECT_EQ(c.Response().substr(0, 3), "257");
    c.CurrentDir("sub");
    EXPECT_EQ(c.CurrentDir(), "/sub");
    // An empty path leaves the folder as it is and does not go back to the top.
    c.CurrentDir("");
    EXPECT_EQ(c.CurrentDir(), "/sub");
    events.events.clear();
    c.EnumFile();
    EXPECT_EQ(events.events, (std::vector<std::string>{"begin 1", "b.NC 7 128", "end 1"}));
    // A year other than 0 shows that a write time was taken from the server's listing.
    EXPECT_NE(events.lastWrite.year, 0);
    c.CurrentDir("/");

    std::vector<std::string> names{"keep"};
    // The last argument picks the kind: 0x10 finds the folder "sub" and 0x80 the file "a.txt". A
    // search that finds something replaces what the list held, so "keep" is gone.
    EXPECT_EQ(c.SearchFile(names, "*", 0x10), 1);
    EXPECT_EQ(names, std::vector<std::string>{"sub"});
    EXPECT_EQ(c.SearchFile(names, "*", 0x80), 1);
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
    // The pattern fits "sub", but that is a folder and files are asked for. With nothing found the
    // list keeps the earlier result, so callers must look at the count and not at the list.
    EXPECT_EQ(c.SearchFile(names, "su*", 0x80), 0);
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(c.FileSize("sub\\b.NC"), 7);
    EXPECT_EQ(c.FileAttributes("sub"), 0x10);
    // A missing file gives 0, the same as an empty one, so the size alone does not tell whether
    // the file exists.
    EXPECT_EQ(c.FileSize("none"), 0);
    // A missing file's time is the zero day of OLE Automation dates.
    EXPECT_EQ(c.FileLastWriteTime("none"), (ftp::FtpTime{1899, 12, 30, 0, 0, 0}));
}

TEST_F(FtpTest, ServerOperationsTakeBackslashes) {
    put("d/f.txt", 4);
    serve();
    clsFtpClient c;
    ASSERT_TRUE(login(c));
    EXPECT_TRUE(c.CreateDirectory("d\\new"));
    EXPECT_TRUE(fs::is_directory(root + "/d/new"));
    EXPECT_TRUE(c.RenameFile("d\\f.txt", "d\\new\\g.txt"));
    EXPECT_TRUE(qel::test::fileExists(root + "/d/new/g.txt"));
    EXPECT_TRUE(c.DeleteFile("d\\new\\g.txt"));
    // The delete above has emptied the folder again, so it can be removed.
    EXPECT_TRUE(c.RemoveDirectory("d\\new"));
    EXPECT_FALSE(qel::test::fileExists(root + "/d/new"));
    EXPECT_FALSE(c.DeleteFile("d\\none"));
    c.DisConnect();
    // After the disconnect an operation fails; it does not connect again by itself.
    EXPECT_FALSE(c.CreateDirectory("x"));
}

TEST_F(FtpTest, TransfersRaiseTheirByteCounts) {
    put("big.bin", 1 << 20);
    serve();
    Recorder events;
    clsFtpClient c(&events);
    ASSERT_TRUE(login(c));
    const std::string pc = work() + "/big.bin";
    EXPECT_TRUE(c.GetFile("big.bin", pc));
    // Checked before any other get, because the recorder keeps adding to the same count.
    EXPECT_EQ(events.received, 1 << 20);
    EXPECT_EQ(fs::file_size(pc), 1u << 20);

    // Exists false: an existing PC file stays as it is.
    qel::test::writeFile(work() + "/keep.txt", "mine");
    c.Exists(false);
    EXPECT_FALSE(c.GetFile("big.bin", work() + "/keep.txt"));
    EXPECT_EQ(qel::test::readFile(work() + "/keep.txt"), "mine");
    // With Exists true the same get overwrites the file that was refused just before.
    c.Exists(true);
    EXPECT_TRUE(c.GetFile("big.bin", work() + "/keep.txt"));
    EXPECT_EQ(fs::file_size(work() + "/keep.txt"), 1u << 20);
    EXPECT_FALSE(c.GetFile("none.bin", work() + "/none.bin"));
    // A get that fails leaves no empty file behind.
    EXPECT_FALSE(qel::test::fileExists(work() + "/none.bin"));
    // The new file has 0644 less the file mask, given on the file itself: a link in its place
    // is replaced, and what it led to keeps its mode and text.
    qel::test::writeFile(work() + "/elsewhere", "mine");
    ::chmod((work() + "/elsewhere").c_str(), 0600);
    fs::create_symlink(work() + "/elsewhere", work() + "/linked.bin");
    // With mask 027 the mode 0644 becomes 0640: the group keeps read, others lose it.
    const mode_t mask = ::umask(027);
    EXPECT_TRUE(c.GetFile("big.bin", work() + "/linked.bin"));
    // umask returns the mask it replaces, so this line both restores the test's mask and shows
    // that the get left the process's mask at 027.
    EXPECT_EQ(::umask(mask), 027u);
    EXPECT_FALSE(fs::is_symlink(work() + "/linked.bin"));
    EXPECT_EQ(qel::test::fileMode(work() + "/linked.bin"), 0640u);
    EXPECT_EQ(fs::file_size(work() + "/linked.bin"), 1u << 20);
    EXPECT_EQ(qel::test::readFile(work() + "/elsewhere"), "mine");
    EXPECT_EQ(qel::test::fileMode(work() + "/elsewhere"), 0600u);
    // rfind from position 0 can match only at the start of the name, so this looks for dot files:
    // none of the gets above may leave a hidden working file.
    for (const auto& e : fs::directory_iterator(work())) EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos);

    // 70000 is more than 16 bits hold; a count cut to 16 bits would show as 4464.
    qel::test::writeFile(work() + "/up.txt", std::string(70000, 'u'));
    fs::create_directories(root + "/up");
    EXPECT_TRUE(c.PutFile(work() + "/up.txt", "up\\copy.txt"));
    EXPECT_EQ(events.sent, 70000);
    EXPECT_EQ(fs::file_size(root + "/up/copy.txt"), 70000u);
}

// A server that never stops sending a 10-byte file: the get ends at the size the server
// gave, and the PC file stays as it was, with nothing beside it.
TEST_F(FtpTest, AGetEndsAtTheServersSize) {
    put("END.NC", 10);
    FtpServerOptions options;
    options.endlessPattern = "END.NC";
    serve(options);
    clsFtpClient c;
    ASSERT_TRUE(login(c));
    const std::string pc = work() + "/pc";
    // A folder of its own, since the count of entries at the end would otherwise include whatever
    // else lies in the work folder.
    fs::create_directories(pc);
    qel::test::writeFile(pc + "/END.NC", "mine");
    EXPECT_FALSE(c.GetFile("END.NC", pc + "/END.NC"));
    EXPECT_EQ(qel::test::readFile(pc + "/END.NC"), "mine");
    // One entry is the old END.NC itself, so the broken-off get left no partial file next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(pc), fs::directory_iterator()), 1);
}

TEST_F(FtpTest, ThePasswordAppearsNowhere) {
    put("f.txt", 10);
    serve();
    Recorder events;
    clsFtpClient c(&events);
    ASSERT_TRUE(login(c));
    // Replies are copied after each step, because the next operation puts its own in their place.
    std::vector<std::string> seen = {c.Response()};
    c.GetFile("f.txt", work() + "/f.txt");
    seen.push_back(c.Response());
    // The wrong password contains the right one, so the search below would find either of them in
    // a reply.
    c.Connect("127.0.0.1", "op", std::string(kPassword) + "x");
    seen.push_back(c.Response());
    seen.insert(seen.end(), events.responses.begin(), events.responses.end());
    for (const auto& s : seen) EXPECT_EQ(s.find(kPassword), std::string::npos) << s;
}

// ---- the FTP connection test ----

class FtpConnectTestTest : public FtpTest {
protected:
    // Runs the connection test on an empty view. The server must have been started, and its port
    // is set each time because serve() may have replaced it. The address and login come from the
    // view, as the test filled them in.
    bool run() {
        view.lines.clear();
        ctx.mFtpPort = server->port();
        return test.Form1_FtpConnectTest();
    }
    // The lines from the listing's header to its closing separator.
    std::vector<std::string> listing() const {
        const auto header = std::find(view.lines.begin(), view.lines.end(), Form1_FormatFileLine("Name", "Size"));
        EXPECT_NE(header, view.lines.end());
        // Skips the header and the separator right under it; otherwise the search for the closing
        // separator would stop at the first one.
        auto last = header + 2;
        while (last != view.lines.end() && *last != std::string(45, '-')) ++last;
        return std::vector<std::string>(header, last == view.lines.end() ? last : last + 1);
    }

    foundation::ScriptedResponder prompt;
    ProbeContext ctx{prompt};
    FakeView view;
    // Declared last because it is built from ctx and view, and ctx from prompt; members are
    // constructed in the order they are declared.
    FtpConnectTest test{ctx, view};
};

TEST_F(FtpConnectTestTest, ListsFoldersThenFilesSortedWithoutCase) {
    fs::create_directories(work() + "/root/b");
    fs::create_directories(work() + "/root/A");
    serve();
    put("x.txt", 100);
    put("B.NC", 5);
    view.address = "127.0.0.1";
    view.ftpUser = "op";
    view.ftpPassword = kPassword;
    EXPECT_TRUE(run());
    EXPECT_EQ(view.lines[0], "");
    EXPECT_EQ(view.lines[1], "FTP Connect test...");
    EXPECT_EQ(view.lines[2].substr(0, 3), "230");
    const std::string sep(45, '-');
    // The name is padded to 35 characters and the size set to the right in 10, together the 45 of
    // the separator. Folders get a slash and no size.
    EXPECT_EQ(listing(), (std::vector<std::string>{
                             "Name                                     Size", sep,
                             "A/                                           ",
                             "b/                                           ",
                             "B.NC                                        5",
                             "x.txt                                     100", sep}));
    // The busy state was raised once for the whole test and is cleared at its end.
    EXPECT_EQ(view.busyCount, 1);
    EXPECT_FALSE(view.busy);
    // After the disconnect there is no reply: one empty line.
    EXPECT_EQ(view.lines.back(), "");
    EXPECT_EQ(view.lines[view.lines.size() - 2], std::string(45, '-'));

    // Fewer files the next time: only the new lines.
    fs::remove(root + "/x.txt");
    fs::remove_all(root + "/b");
    // The same test object runs again, so anything it kept from the first listing would show here.
    EXPECT_TRUE(run());
    EXPECT_EQ(listing(), (std::vector<std::string>{"Name                                     Size", sep,
                                                   "A/                                           ",
                                                   "B.NC                                        5", sep}));
}

TEST_F(FtpConnectTestTest, EmptyFolderRefusedLoginAndNoAddress) {
    serve();
    view.address = "127.0.0.1";
    // No user is set in the view, so this is an anonymous login. An empty folder still gives the
    // header and both separators.
    EXPECT_TRUE(run());
    const std::string sep(45, '-');
    EXPECT_EQ(listing(), (std::vector<std::string>{"Name                                     Size", sep, sep}));

    view.ftpUser = "op";
    view.ftpPassword = "wrong";
    EXPECT_FALSE(run());
    // An empty line, the title and the refusal: the test stops before it asks for a folder.
    ASSERT_EQ(view.lines.size(), 3u);
    EXPECT_EQ(view.lines[2].substr(0, 3), "530");

    view.address.clear();
    EXPECT_FALSE(run());
    // Without an address not even the title is written.
    EXPECT_TRUE(view.lines.empty());

    // Nothing listens: no reply at all.
    view.address = "127.0.0.1";
    server->stop();
    EXPECT_FALSE(run());
    EXPECT_EQ(view.lines.back(), "Cannot connect ...");
}

TEST_F(FtpConnectTestTest, AFailedListingSaysWhyAndFailsTheTest) {
    // A file is there to be listed, so the empty listings below come from the failure and not from
    // an empty folder.
    put("P1.NC", 3);
    struct Case {
        const char* what;
        std::string perm;          // the user's rights; empty: all
        std::string activeSource;  // the server's data connections come from there
        bool stop;                 // a stop signal once the listing runs
        std::string reason;        // in the line after the listing
    };
    // Each case breaks the listing at a different place: the server refuses the command, the
    // client refuses the data connection, or the user stops the transfer. The reason has to tell
    // them apart, by the server's reply code or by the number in brackets.
    const std::vector<Case> cases = {
        {"the server refuses LIST", "e", "", false, "550 "},
        {"a data connection from another address", "", "127.0.0.2", false, "[12203]"},
        {"a stop", "", "", true, "[12017]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServerOptions options;
        options.user = "op";
        options.password = kPassword;
        options.perm = c.perm;
        options.activeSource = c.activeSource;
        serve(options);
        view.address = "127.0.0.1";
        view.ftpUser = "op";
        view.ftpPassword = kPassword;
        // The stop case sets this flag, and it would end any later run as well.
        ctx.mEndRequest = false;
        // The folder's reply is the last line written before the listing starts.
        view.onEvents = [&] {
            if (c.stop && !view.lines.empty() && view.lines.back().rfind("257", 0) == 0)
                ctx.mEndRequest = true;
        };
        EXPECT_FALSE(run());
        // The hook refers to this round's case, so it must not outlive the round.
        view.onEvents = nullptr;
        const std::string sep(45, '-');
        const std::vector<std::string> empty{"Name                                     Size", sep, sep};
        EXPECT_EQ(listing(), empty);
        // Finds the three lines of the empty listing and steps past them, to the line that gives
        // the reason.
        const auto end =
            std::search(view.lines.begin(), view.lines.end(), empty.begin(), empty.end()) + 3;
        ASSERT_LT(end, view.lines.end());
        EXPECT_EQ(end->rfind("Cannot list the folder: ", 0), 0u) << *end;
        EXPECT_NE(end->find(c.reason), std::string::npos) << *end;
        EXPECT_FALSE(view.busy);
    }
    // An empty folder is a listing: the test passes.
    fs::remove(root + "/P1.NC");
    ctx.mEndRequest = false;
    serve();
    view.address = "127.0.0.1";
    EXPECT_TRUE(run());
    for (const auto& line : view.lines) EXPECT_EQ(line.find("Cannot list"), std::string::npos) << line;
}

TEST_F(FtpConnectTestTest, AFolderOfMoreThan32767EntriesIsListedWhole) {
    // Empty files, made directly: the listing is what is tested.
    constexpr int kFiles = 33000;
    for (int i = 0; i < kFiles; ++i) {
        char name[16];
        // 7919 is a prime that does not divide 33000, so the product modulo 33000 takes each
        // number once but in scattered order: i = 1 gives f07919 and i = 5 gives f06595. The
        // listing therefore has to be sorted. The largest product, about 261 million, still fits
        // an int.
        std::snprintf(name, sizeof name, "/f%05d", (i * 7919) % kFiles);
        const int fd = ::open((root + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    fs::create_directories(root + "/Sub");
    serve();
    view.address = "127.0.0.1";
    EXPECT_TRUE(run());
    // The folder is counted apart from the files, so the 33001 entries split into 1 and 33000.
    EXPECT_EQ(test.mDirCount, 1);
    ASSERT_EQ(test.mFileCount, kFiles);
    EXPECT_EQ(test.mFileLines[0], Form1_FormatFileLine("f00000", "0"));
    EXPECT_EQ(test.mFileLines[kFiles - 1], Form1_FormatFileLine("f32999", "0"));
    // The list ends with the last files in order, the separator and the disconnect's line.
    ASSERT_GE(view.lines.size(), 4u);
    const auto end = view.lines.end();
    EXPECT_EQ(std::vector<std::string>(end - 4, end),
              (std::vector<std::string>{Form1_FormatFileLine("f32998", "0"),
                                        Form1_FormatFileLine("f32999", "0"), std::string(45, '-'), ""}));
}

TEST(EthdiagFtpText, ResponseLinesAndSort) {
    FakeView view;
    Form1_AddResponseLines(view, "a\r\nb");
    // Only text closed by CR LF becomes a line; the unfinished "b" is dropped.
    EXPECT_EQ(view.lines, std::vector<std::string>{"a"});
    Form1_AddResponseLines(view, "");
    // An empty reply still adds one empty line, as after the disconnect in the tests above. Lines
    // are added to what the view already holds.
    EXPECT_EQ(view.lines, (std::vector<std::string>{"a", ""}));
    std::vector<std::string> items = {"d", "B", "a", "C", "b", "e", "A"};
    // The last index is inclusive, so 6 covers seven items. With case the order is that of the
    // bytes, capitals first.
    StrSort(items, 0, 6, false);
    EXPECT_EQ(items, (std::vector<std::string>{"A", "B", "C", "a", "b", "d", "e"}));
    items = {"d", "B", "a", "C", "e"};
    StrSort(items, 0, 4, true);
    EXPECT_EQ(items, (std::vector<std::string>{"a", "B", "C", "d", "e"}));
    // A name longer than its 35 characters is not cut: it pushes the size to the right, and the
    // size keeps its width of 10.
    EXPECT_EQ(Form1_FormatFileLine(std::string(40, 'n'), "1"), std::string(40, 'n') + "         1");
}

// The sort as it first was, recursing into both parts: the reference for its order.
void referenceSort(std::vector<std::string>& items, int32_t first, int32_t last, bool ignoreCase) {
    // Both ends are inclusive. This also stops on empty parts, such as last = -1 for an empty
    // table.
    if (first >= last) return;
    auto less = [ignoreCase](const std::string& a, const std::string& b) {
        return ignoreCase ? ::strcasecmp(a.c_str(), b.c_str()) < 0 : a < b;
    };
    const int32_t middle = (first + last) / 2;
    // The pivot is taken out and the first item fills its place, which leaves the first slot free
    // until the end. For {d, B, a} without case the pivot is B and the table becomes {d, d, a}.
    std::string pivot = items[static_cast<std::size_t>(middle)];
    items[static_cast<std::size_t>(middle)] = items[static_cast<std::size_t>(first)];
    int32_t i = first;
    // Items from first + 1 to i are less than the pivot, those from i + 1 up to j are not. In the
    // example only "a" is less; it is swapped to index 1, giving {d, a, d}.
    for (int32_t j = first + 1; j <= last; ++j)
        if (less(items[static_cast<std::size_t>(j)], pivot))
            std::swap(items[static_cast<std::size_t>(++i)], items[static_cast<std::size_t>(j)]);
    // The last smaller item moves to the free first slot and the pivot takes its place: {a, B, d}.
    // Equal keys can change their order in these swaps, so only the same steps give the same
    // result.
    items[static_cast<std::size_t>(first)] = items[static_cast<std::size_t>(i)];
    items[static_cast<std::size_t>(i)] = std::move(pivot);
    // The pivot is in its final place and belongs to neither part, so each call works on fewer
    // items.
    referenceSort(items, first, i - 1, ignoreCase);
    referenceSort(items, i + 1, last, ignoreCase);
}

TEST(EthdiagFtpText, TheSortKeepsItsOrderAlsoForEqualElements) {
    // Short names of few letters in both cases: many equal keys, in both modes, and parts
    // of a table as well as whole ones.
    std::mt19937 random(20261215);
    const std::string letters = "aAbBc_";
    for (int round = 0; round < 600; ++round) {
        // The size can be 0, which makes last -1; the sort must then do nothing.
        const std::size_t n = random() % 150;
        std::vector<std::string> items(n);
        // One to three letters out of six give 258 names, and only 84 different keys without case,
        // so tables of up to 149 names hold many equal ones.
        for (auto& item : items)
            for (std::size_t k = 1 + random() % 3; k > 0; --k)
                item += letters[random() % letters.size()];
        int32_t first = 0, last = static_cast<int32_t>(n) - 1;
        if (n > 2 && round % 3 == 0) {
            // The first index lies in the lower half and the last in the upper, so the part is
            // never empty and never runs past the table. For n = 3 this can only be 0 to 1.
            first = static_cast<int32_t>(random() % (n / 2));
            last = static_cast<int32_t>(n / 2 + random() % (n / 2));
        }
        for (bool ignoreCase : {true, false}) {
            SCOPED_TRACE("round " + std::to_string(round) +
                         (ignoreCase ? ", without case" : ", with case"));
            std::vector<std::string> expected = items;
            referenceSort(expected, first, last, ignoreCase);
            std::vector<std::string> sorted = items;
            StrSort(sorted, first, last, ignoreCase);
            // Whole tables are compared, so a change outside the sorted part would fail too.
            ASSERT_EQ(sorted, expected);
        }
    }
}

TEST(EthdiagFtpText, ThreeHundredThousandNamesEqualButForCaseAreSortedAndListed) {
    // Every name is the same 21 letters; the bits of its number choose the capitals.
    class ListView : public FakeView {
    public:
        void AddToList(const std::string& line) override { all.push_back(line); }
        std::vector<std::string> all;
    };
    constexpr uint32_t kNames = 300000;
    const std::string base = "programfromthecncside";
    ASSERT_EQ(base.size(), 21u);
    foundation::ScriptedResponder prompt;
    ProbeContext ctx{prompt};
    ListView view;
    FtpConnectTest test{ctx, view};
    // The callbacks are called directly, without client or server. The count given is 0, yet all
    // the entries that follow must be taken.
    test.BeginEnumFiles(0);
    const uint32_t kMask = (1u << 21) - 1;
    for (uint32_t i = 0; i < kNames; ++i) {
        // The product wraps at 32 bits and the mask keeps 21. An odd factor has an inverse modulo
        // 2^21, so different numbers below 2^21 stay different, and 300000 is far below 2097152.
        const uint32_t bits = (i * 2654435761u) & kMask;  // odd factor: all differ
        std::string name = base;
        for (std::size_t k = 0; k < name.size(); ++k)
            if (bits & (1u << k)) name[k] = static_cast<char>(name[k] - 'a' + 'A');
        test.EnumFile(name, 7, 0, {}, {}, {});
    }
    test.EndEnumFile(true);
    // Three lines come before the names, with the header as the second of them, and the closing
    // separator follows.
    ASSERT_EQ(view.all.size(), 3 + kNames + 1);
    EXPECT_EQ(view.all[1], Form1_FormatFileLine("Name", "Size"));
    EXPECT_EQ(view.all.back(), std::string(45, '-'));
    // Each name made is listed once: its capitals give back its number.
    const std::string tail = Form1_FormatFileLine(base, "7").substr(base.size());
    std::vector<bool> seen(kMask + 1);
    std::size_t bad = 0;
    for (std::size_t n = 3; n < 3 + kNames; ++n) {
        const std::string& line = view.all[n];
        uint32_t bits = 0;
        // The length is checked first, so the letters can be read by index below.
        bool ok = line.size() == base.size() + tail.size() &&
                  line.compare(base.size(), tail.size(), tail) == 0;
        for (std::size_t k = 0; ok && k < base.size(); ++k) {
            if (line[k] == base[k] - 'a' + 'A')
                bits |= 1u << k;
            else
                ok = line[k] == base[k];
        }
        // A line that is malformed or repeats an earlier spelling counts as bad. With none bad,
        // the 300000 lines are 300000 different names.
        if (!ok || seen[bits])
            ++bad;
        else
            seen[bits] = true;
    }
    EXPECT_EQ(bad, 0u);
}

}  // namespace
}  // namespace qel::ethdiag::test

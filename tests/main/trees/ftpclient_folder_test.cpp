// The FTP client's folder transfers with their result lines, and the removal of a server
// folder with everything in it.
#include "ftpfixture.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace qel::trees::test {
namespace {

using qel::test::FtpServerOptions;
using qel::test::fileExists;
using qel::test::makeDirs;
using qel::test::readFile;
using qel::test::writeFile;

std::vector<std::string> linesOf(const std::ostringstream& out) {
    std::vector<std::string> lines;
    std::string all = out.str();
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

class FolderTest : public FtpClientTest {
protected:
    void serverTree() {
        makeDirs(serverRoot + "/data/sub");
        writeFile(serverRoot + "/data/A.NC", "aaa");
        writeFile(serverRoot + "/data/B.NC", "bbb");
        writeFile(serverRoot + "/data/sub/C.NC", "ccc");
        makeDirs(serverRoot + "/empty");
    }
    void pcTree() {
        makeDirs(pc + "up/deep");
        writeFile(pc + "up/one.nc", "one");
        writeFile(pc + "up/two.nc", "two");
        writeFile(pc + "up/deep/three.nc", "three");
    }
    bool getFolder(const std::string& nc, const std::string& pcFolder, int32_t option = 0) {
        return client->GetFolder(out, nc, pcFolder, option, proc, result);
    }
    bool putFolder(const std::string& nc, const std::string& pcFolder, int32_t option = 0) {
        return client->PutFolder(out, nc, pcFolder, option, proc, result, true);
    }
    // The server sends the bytes of a listing file for every folder; connected.
    void serveListings() {
        FtpServerOptions o;
        o.listingFile = work() + "/listing";
        startServer(o);
        connected();
    }
    // "/lst/" downloaded into a new folder `into` while the server lists it as `listing`.
    bool getListed(const std::string& listing, const std::string& into) {
        writeFile(work() + "/listing", listing);
        makeDirs(into);
        out.str("");
        return getFolder("/lst/", into);
    }
    std::string ok(const std::string& path, int32_t procNo = 0) {
        return path + ";" + std::to_string(procNo) + ";0;226 Transfer complete.";
    }
    std::ostringstream out;
    int32_t proc = -1, result = -1;
};

class GetFolderTest : public FolderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GetFolderTest, FetchesTheTreeWithALinePerItem) {
    serverTree();
    startServer();
    connected(GetParam());
    ASSERT_TRUE(getFolder("/data/", pc)) << out.str();
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/data/;0;0;", ok("/data/A.NC"), ok("/data/B.NC"),
                                                      "/data/sub/;0;0;", ok("/data/sub/C.NC")}));
    EXPECT_EQ(readFile(pc + "data/A.NC"), "aaa");
    EXPECT_EQ(readFile(pc + "data/sub/C.NC"), "ccc");
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, GetFolderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_F(FolderTest, GetFolderArgumentsMustEndInASlash) {
    startServer();
    connected();
    EXPECT_FALSE(getFolder("/data", pc));
    EXPECT_EQ(result, 200);
    EXPECT_FALSE(getFolder("/data/", work() + "/pc"));
    EXPECT_EQ(result, 200);
    EXPECT_TRUE(out.str().empty());
    ASSERT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests()[0].text, "NC Folder is illegal. End character isn't '/'.\r\n/data");
    EXPECT_EQ(prompt.requests()[1].text, "PC Folder is illegal. End character isn't '/'.\r\n" + work() + "/pc");
}

TEST_F(FolderTest, GetFolderOfAnEmptyFolderOrIntoAnExistingOne) {
    serverTree();
    startServer();
    connected();
    EXPECT_TRUE(getFolder("/empty/", pc));
    EXPECT_EQ(linesOf(out), std::vector<std::string>{"/empty/;0;0;"});
    EXPECT_TRUE(fileExists(pc + "empty"));

    out.str("");
    makeDirs(pc + "data");
    EXPECT_TRUE(getFolder("/data/", pc, clsFtpClient::kOptNoSubfolders));
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/data/;2;0;", ok("/data/A.NC"), ok("/data/B.NC")}));
    EXPECT_FALSE(fileExists(pc + "data/sub"));
}

TEST_F(FolderTest, GetFolderOfAFolderTheServerWillNotEnter) {
    serverTree();
    FtpServerOptions o;
    o.refuseCwd = {"/data"};
    startServer(o);
    connected();
    EXPECT_FALSE(getFolder("/data/", pc));
    EXPECT_EQ(result, 4);
    EXPECT_EQ(linesOf(out),
              (std::vector<std::string>{"/data/;0;0;", "/data/;0;4;" + text(666) + " (550 Not allowed here.)"}));
}

TEST_F(FolderTest, GetFolderAfterAFailureGoesOnOrStops) {
    serverTree();
    startServer();
    connected();
    makeDirs(pc + "data/A.NC");  // a folder where a file comes
    EXPECT_FALSE(getFolder("/data/", pc));
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "/data/A.NC;0;100;" + text(667));
    EXPECT_EQ(lines[2], ok("/data/B.NC"));

    out.str("");
    EXPECT_FALSE(getFolder("/data/", pc, clsFtpClient::kOptStopOnFailure));
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/data/;2;0;", "/data/A.NC;0;100;" + text(667)}));
}

TEST_F(FolderTest, GetFolderStopsAtTheCancelBeforeTheNextItem) {
    serverTree();
    startServer();
    connected();
    client->SetCancel(false);
    // The user cancels once the first file is there; the next item is not begun.
    pump.onPump = [&](int) {
        if (fileExists(pc + "data/A.NC")) client->SetCancel(true);
    };
    EXPECT_FALSE(getFolder("/data/", pc));
    EXPECT_EQ(result, 300);
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/data/;0;0;", ok("/data/A.NC")}));
    EXPECT_TRUE(fileExists(pc + "data/A.NC"));
    EXPECT_FALSE(fileExists(pc + "data/B.NC"));
}

TEST_F(FolderTest, GetFolderNeverWritesAServerNameThePcCannotTake) {
    serverTree();
    FtpServerOptions o;
    o.rawNames = {"../evil", "a/b"};
    o.rawLines = {"drwxr-xr-x   1 owner    group           0 Jan 01  2020 ../up",
                  "drwxr-xr-x   1 owner    group           0 Jan 01  2020 .."};
    startServer(o);
    connected();
    EXPECT_FALSE(getFolder("/data/", pc, clsFtpClient::kOptNoSubfolders));
    const std::string refused = ";0;100;" + text(722);
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/data/;0;0;", ok("/data/A.NC"), ok("/data/B.NC"),
                                                      "/data/../evil" + refused, "/data/a/b" + refused}));
    out.str("");
    EXPECT_FALSE(getFolder("/data/sub/", pc));
    const std::vector<std::string> lines = linesOf(out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "/data/sub/../up/" + refused), lines.end());
    // Nothing lands outside the destination.
    EXPECT_FALSE(fileExists(work() + "/evil"));
    EXPECT_FALSE(fileExists(pc + "evil"));
    EXPECT_FALSE(fileExists(pc + "data/a"));
    EXPECT_FALSE(fileExists(pc + "up"));
    EXPECT_EQ(text(722), "The name sent by the server cannot be used on the PC.");
}

TEST_F(FolderTest, GetFolderSkipsNamesWithALineBreakAndMakesNothingForThem) {
    serverTree();
    FtpServerOptions o;
    // Each line goes out with CR LF after it: a CR or LF alone is the name's. The FTP
    // library hands all three over as LF.
    o.rawLines = {"-rw-r--r--   1 owner    group           3 Jan 01  2020 GH\nIJ.NC",
                  "-rw-r--r--   1 owner    group           3 Jan 01  2020 KL\r",
                  "drwxr-xr-x   1 owner    group           0 Jan 01  2020 AB\nCD",
                  "drwxr-xr-x   1 owner    group           0 Jan 01  2020 EF\r",
                  "drwxr-xr-x   1 owner    group           0 Jan 01  2020 \rX"};
    startServer(o);
    connected();
    EXPECT_FALSE(getFolder("/empty/", pc));
    EXPECT_EQ(result, 100);
    const std::string skipped = ";0;100;" + text(723);
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/empty/;0;0;", "/empty/GH IJ.NC" + skipped,
                                                      "/empty/KL " + skipped, "/empty/AB CD/" + skipped,
                                                      "/empty/EF /" + skipped, "/empty/ X/" + skipped}));
    // Nothing was made for them, not under the part before the line break either.
    ASSERT_TRUE(fileExists(pc + "empty"));
    EXPECT_TRUE(std::filesystem::is_empty(pc + "empty"));
    EXPECT_EQ(text(723),
              "The name holds a line break, which no command to the server can carry: it was skipped.");

    // The connection is as good as before: the next folder comes whole.
    out.str("");
    EXPECT_FALSE(getFolder("/data/", pc, clsFtpClient::kOptNoSubfolders));
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"/data/;0;0;", ok("/data/A.NC"), ok("/data/B.NC")}));
    EXPECT_EQ(readFile(pc + "data/B.NC"), "bbb");
}

// The server's listing as the bytes it sends: blank lines and lines of blanks between the
// entries and at the end, in CR LF and LF, Unix and DOS form. Each file is fetched whole by a
// folder download and found by its name, never taken for a name that ends in a line break.
TEST_F(FolderTest, BlankLinesInAListingHideNoFile) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A.NC", "aaa"}, {"B.NC", "bbbb"}, {"C.NC", "ccccc"}};
    makeDirs(serverRoot + "/lst");
    for (const auto& [name, data] : files) writeFile(serverRoot + "/lst/" + name, data);
    auto unix = [&](std::size_t i) {
        return "-rw-r--r--   1 owner    group    " + std::to_string(files[i].second.size()) +
               " Jan 01  2020 " + files[i].first;
    };
    auto dos = [&](std::size_t i) {
        return "01-15-24  09:30AM                    " + std::to_string(files[i].second.size()) + " " +
               files[i].first;
    };
    const std::string lineBreakName = "-rw-r--r--   1 owner    group    3 Jan 01  2020 GH\nIJ.NC";
    // The line of the one entry that fails, after A.NC's.
    const std::string lineBreakFails = "/lst/GH IJ.NC;0;100;" + text(723);
    struct Case {
        const char* what;
        std::string listing;
        std::string fails = {};
    } cases[] = {
        {"Unix, CR LF, a blank line between",
         "total 3\r\n" + unix(0) + "\r\n\r\n" + unix(1) + "\r\n" + unix(2) + "\r\n"},
        {"Unix, CR LF, an extra line end at the end",
         unix(0) + "\r\n" + unix(1) + "\r\n" + unix(2) + "\r\n\r\n"},
        {"Unix, LF, blank lines between and at the end",
         unix(0) + "\n\n" + unix(1) + "\n\n" + unix(2) + "\n\n"},
        {"Unix, CR LF, lines of blanks",
         unix(0) + "\r\n   \r\n" + unix(1) + "\r\n\t \r\n" + unix(2) + "\r\n  "},
        {"Unix, LF, lines of blanks", unix(0) + "\n   \n" + unix(1) + "\n \t\n" + unix(2) + "\n   \n"},
        {"DOS, CR LF, blank lines", dos(0) + "\r\n\r\n" + dos(1) + "\r\n" + dos(2) + "\r\n\r\n"},
        {"DOS, LF, a blank line and a line of blanks",
         dos(0) + "\n\n" + dos(1) + "\n  \n" + dos(2) + "\n"},
        {"CR LF, a blank line after a name that holds a LF",
         unix(0) + "\r\n" + lineBreakName + "\r\n\r\n" + unix(1) + "\r\n" + unix(2) + "\r\n",
         lineBreakFails},
    };
    serveListings();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string into = pc + std::to_string(++n) + "/";
        const bool all = getListed(c.listing, into);
        std::vector<std::string> lines = {"/lst/;0;0;", ok("/lst/A.NC")};
        if (!c.fails.empty()) lines.push_back(c.fails);
        lines.insert(lines.end(), {ok("/lst/B.NC"), ok("/lst/C.NC")});
        EXPECT_EQ(linesOf(out), lines);
        EXPECT_EQ(all, c.fails.empty());
        EXPECT_EQ(namesIn(into + "lst"), (std::vector<std::string>{"A.NC", "B.NC", "C.NC"}));
        for (const auto& [name, data] : files) {
            EXPECT_EQ(readFile(into + "lst/" + name), data) << name;
            EXPECT_EQ(client->FileSize("/lst/" + name), static_cast<int64_t>(data.size())) << name;
        }
    }
}

// The server's listing as the bytes it sends, its lines ended by LF, CR LF, LF CR or CR, or a
// mix of them: each plain name is fetched once, whole, whatever the line ends; a name that ends
// in a CR or holds an LF is read with it and skipped on its own line, and never fetches the
// file named by the part before its line break, which the server holds too.
TEST_F(FolderTest, EachRowFetchesTheFileItNamesWhateverTheLineEnds) {
    const std::map<std::string, std::string> files = {{"A.NC", "aaa"}, {"B.NC", "bbbb"}, {"C.NC", "ccccc"}};
    makeDirs(serverRoot + "/lst");
    for (const auto& [name, data] : files) writeFile(serverRoot + "/lst/" + name, data);
    // A name the server does not hold (one with a line break) is listed with a size of its
    // own, which tells it from the file before its break.
    const auto sizeOf = [&](const std::string& name) {
        return std::to_string(files.count(name) ? files.at(name).size() : 7);
    };
    const auto unix = [&](const std::string& name) {
        return "-rw-r--r--   1 owner    group    " + sizeOf(name) + " Jan 01  2020 " + name;
    };
    const auto dos = [&](const std::string& name) {
        return "01-15-24  09:30AM                    " + sizeOf(name) + " " + name;
    };
    // The result lines after the folder's: a file fetched, a name skipped (its line breaks
    // written as blanks).
    const auto got = [&](const std::string& name) { return ok("/lst/" + name); };
    const auto skipped = [&](const std::string& shown) { return "/lst/" + shown + ";0;100;" + text(723); };
    const std::vector<std::string> all = {got("A.NC"), got("B.NC"), got("C.NC")};
    const auto joined = [](const std::vector<std::string>& lines, const std::string& end) {
        std::string text;
        for (const std::string& line : lines) text += line + end;
        return text;
    };
    const auto each = [&](auto form, const std::string& end) {
        return joined({form("A.NC"), form("B.NC"), form("C.NC")}, end);
    };
    struct Case {
        const char* what;
        std::string listing;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF CR", each(unix, "\n\r"), all},
        {"CR", each(unix, "\r"), all},
        {"DOS, LF CR", each(dos, "\n\r"), all},
        {"DOS, CR", each(dos, "\r"), all},
        {"LF, one line begins with CR", unix("A.NC") + "\n\r" + unix("B.NC") + "\n" + unix("C.NC") + "\n", all},
        {"LF, a line of a lone CR", unix("A.NC") + "\n\r\n" + unix("B.NC") + "\n" + unix("C.NC") + "\n", all},
        {"CR LF, one line in LF", unix("A.NC") + "\r\n" + unix("B.NC") + "\n" + unix("C.NC") + "\r\n", all},
        {"LF, a name that ends in CR beside the plain one",
         joined({unix("A.NC"), unix("B.NC\r"), unix("B.NC"), unix("C.NC")}, "\n"),
         {got("A.NC"), skipped("B.NC "), got("B.NC"), got("C.NC")}},
        {"LF, a name that ends in CR", joined({unix("A.NC"), unix("B.NC\r"), unix("C.NC")}, "\n"),
         {got("A.NC"), skipped("B.NC "), got("C.NC")}},
        {"LF, the first line in CR LF", unix("A.NC\r") + "\n" + unix("B.NC") + "\n" + unix("C.NC") + "\n",
         {skipped("A.NC "), got("B.NC"), got("C.NC")}},
        {"LF, the last line in CR LF", unix("A.NC") + "\n" + unix("B.NC") + "\n" + unix("C.NC\r") + "\n",
         {got("A.NC"), got("B.NC"), skipped("C.NC ")}},
        {"CR, a name that holds an LF", joined({unix("A.NC"), unix("B.NC\nC.NC"), unix("C.NC")}, "\r"),
         {got("A.NC"), skipped("B.NC C.NC"), got("C.NC")}},
    };
    serveListings();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string into = pc + std::to_string(++n) + "/";
        const bool whole = getListed(c.listing, into);
        std::vector<std::string> lines = {"/lst/;0;0;"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(linesOf(out), lines);
        std::vector<std::string> fetched;
        for (const auto& [name, data] : files)
            if (std::find(c.lines.begin(), c.lines.end(), got(name)) != c.lines.end()) fetched.push_back(name);
        EXPECT_EQ(whole, fetched.size() == c.lines.size());
        EXPECT_EQ(namesIn(into + "lst"), fetched);
        for (const std::string& name : fetched) EXPECT_EQ(readFile(into + "lst/" + name), files.at(name)) << name;
    }
}

// LF listings whose rows end in CR LF where a name ends in CR, and a mixed server's: the
// listing alone cannot tell a CR before the LF from the line's end. Whatever the mix, no row
// fetches a file other than the one it lists (none twice, none unlisted), and each plain name
// is fetched with its own content: where the rest of the listing does not tell the row's
// name, the server's SIZE of the plain name against the row's size does; a row still open
// fails alone. The server holds the files named, each of its own size.
class ListedFolderTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        commandLog = work() + "/commands.txt";
        faultFile = work() + "/faults.txt";
        FtpServerOptions o;
        o.listingFile = work() + "/listing";
        o.extraArgs = {"--command-log", commandLog, "--fault-file", faultFile};
        startServer(o);
        connected();
    }
    // The server's /lst holds these files, each with content of its own size.
    void hold(const std::vector<std::string>& names, bool sameSize = false) {
        std::filesystem::remove_all(serverRoot + "/lst");
        makeDirs(serverRoot + "/lst");
        for (const std::string& name : names) {
            if (name.back() == '/')
                makeDirs(serverRoot + "/lst/" + name);
            else
                writeFile(serverRoot + "/lst/" + name, contentOf(name, sameSize));
        }
    }
    // Each file's own content, of a size of its own; sameSize: of one size for names of one
    // length, with or without a CR.
    static std::string contentOf(const std::string& name, bool sameSize = false) {
        const bool cr = name.back() == '\r';
        if (sameSize) return name.substr(0, name.size() - (cr ? 1 : 0)) + (cr ? "R" : "P");
        return cr ? "with its CR: " + name : name.substr(0, 1);
    }
    // A listing row of a file (or a folder, "name/") with the size the server holds it at.
    static std::string row(const std::string& name, bool sameSize = false) {
        if (name.back() == '/')
            return "drwxr-xr-x   1 owner    group    0 Jan 01  2020 " + name.substr(0, name.size() - 1);
        return "-rw-r--r--   1 owner    group    " + std::to_string(contentOf(name, sameSize).size()) +
               " Jan 01  2020 " + name;
    }
    // The SIZE commands the server got since mark.
    int questionsSince(std::size_t mark) const {
        std::istringstream in(qel::test::readFile(commandLog).substr(mark));
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line == "SIZE";
        return n;
    }
    std::size_t logMark() const { return qel::test::readFile(commandLog).size(); }

    std::string got(const std::string& name) { return ok("/lst/" + name); }
    // A name written with its line breaks as blanks, skipped: it holds one, or may.
    std::string skipped(const std::string& shown) { return "/lst/" + shown + ";0;100;" + text(723); }
    std::string unsure(const std::string& shown) { return "/lst/" + shown + ";0;100;" + text(770); }

    std::string commandLog, faultFile;
};

TEST_F(ListedFolderTest, NoRowFetchesAFileOtherThanItsOwnWhateverTheMixOfLineEnds) {
    struct Case {
        const char* what;
        std::vector<std::string> held;
        std::string listing;
        std::vector<std::string> lines;  // after the folder's
        int questions;                   // SIZE commands
        std::string faults = {};
        bool sameSize = false;  // the files named alike are of one size
    } cases[] = {
        {"LF: a.nc, a.nc CR",
         {"a.nc", "a.nc\r"},
         row("a.nc") + "\n" + row("a.nc\r") + "\n",
         {got("a.nc"), skipped("a.nc ")},
         0},
        {"LF: a.nc CR, b.nc CR, c.nc CR, a.nc, b.nc",
         {"a.nc", "b.nc", "c.nc", "a.nc\r", "b.nc\r", "c.nc\r"},
         row("a.nc\r") + "\n" + row("b.nc\r") + "\n" + row("c.nc\r") + "\n" + row("a.nc") + "\n" +
             row("b.nc") + "\n",
         {skipped("a.nc "), skipped("b.nc "), skipped("c.nc "), got("a.nc"), got("b.nc")},
         1},
        // The last row ends in a bare LF, which leaves one reading: b.nc, whatever the CR row of
        // its plain name and size does.
        {"the same, the server holding just these five, each of one size",
         {"a.nc\r", "b.nc\r", "c.nc\r", "a.nc", "b.nc"},
         row("a.nc\r", true) + "\n" + row("b.nc\r", true) + "\n" + row("c.nc\r", true) + "\n" +
             row("a.nc", true) + "\n" + row("b.nc", true) + "\n",
         {skipped("a.nc "), skipped("b.nc "), skipped("c.nc "), got("a.nc"), got("b.nc")},
         1,
         "",
         true},
        {"LF: a.nc, b.nc CR, c.nc CR, d.nc",
         {"a.nc", "b.nc", "c.nc", "d.nc", "b.nc\r", "c.nc\r"},
         row("a.nc") + "\n" + row("b.nc\r") + "\n" + row("c.nc\r") + "\n" + row("d.nc") + "\n",
         {got("a.nc"), skipped("b.nc "), skipped("c.nc "), got("d.nc")},
         2},
        // A line the server ended in CR LF among LF ones is no rest of the name before it.
        {"LF: a.nc, then a line that is no entry in CR LF",
         {"a.nc", "b.nc", "c.nc"},
         row("a.nc") + "\n" + "no entry here\r\n" + row("b.nc") + "\n" + row("c.nc") + "\n",
         {got("a.nc"), got("b.nc"), got("c.nc")},
         0},
        {"LF: a.nc in CR LF, then a line that is no entry in CR LF",
         {"a.nc", "b.nc", "c.nc", "d.nc"},
         row("a.nc") + "\r\n" + "no entry here\r\n" + row("b.nc") + "\n" + row("c.nc") + "\n" +
             row("d.nc") + "\n",
         {got("a.nc"), got("b.nc"), got("c.nc"), got("d.nc")},
         1},
        {"a.nc in CR LF, then b.nc, c.nc in LF",
         {"a.nc", "b.nc", "c.nc"},
         row("a.nc") + "\r\n" + row("b.nc") + "\n" + row("c.nc") + "\n",
         {got("a.nc"), got("b.nc"), got("c.nc")},
         1},
        {"the same, the server without SIZE: the row fails alone",
         {"a.nc", "b.nc", "c.nc"},
         row("a.nc") + "\r\n" + row("b.nc") + "\n" + row("c.nc") + "\n",
         {unsure("a.nc "), got("b.nc"), got("c.nc")},
         1,
         "refuse-size\n"},
        {"two rows of one plain name at its size: neither",
         {"x.nc", "y.nc"},
         row("x.nc") + "\r\n" + row("x.nc") + "\r\n" + row("y.nc") + "\n",
         {unsure("x.nc "), unsure("x.nc "), got("y.nc")},
         1},
        {"a name that leads out of the folder, in CR LF: not asked",
         {"a.nc", "../x.nc"},
         row("a.nc") + "\n" + row("../x.nc") + "\r\n",
         {got("a.nc"), skipped("../x.nc ")},
         0},
        {"a folder in CR LF: its size tells nothing",
         {"a.nc", "b.nc", "SUB/"},
         row("a.nc") + "\n" + row("SUB/") + "\r\n" + row("b.nc") + "\n",
         {got("a.nc"), got("b.nc"), unsure("SUB /")},
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hold(c.held, c.sameSize);
        writeFile(faultFile, c.faults);
        const std::size_t mark = logMark();
        const std::string into = pc + std::to_string(++n) + "/";
        const bool whole = getListed(c.listing, into);
        std::vector<std::string> lines = {"/lst/;0;0;"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(linesOf(out), lines);
        EXPECT_EQ(questionsSince(mark), c.questions);
        // The listing's own reply is what the log gives for it, whatever was asked after it.
        const std::vector<std::string> logged = logTexts();
        const auto listed = std::find(logged.rbegin(), logged.rend(), ">GetFolder:>Find First File: *");
        ASSERT_NE(listed, logged.rend());
        EXPECT_EQ((listed - 1)->substr(0, 4), "226 ");
        // Each plain name listed is there once, with its own content, and nothing else is.
        std::vector<std::string> fetched;
        for (const std::string& line : c.lines)
            for (const std::string& name : c.held)
                if (line == got(name)) fetched.push_back(name);
        std::sort(fetched.begin(), fetched.end());
        fetched.erase(std::unique(fetched.begin(), fetched.end()), fetched.end());
        EXPECT_EQ(whole, fetched.size() == c.lines.size());
        EXPECT_EQ(namesIn(into + "lst"), fetched);
        for (const std::string& name : fetched)
            EXPECT_EQ(readFile(into + "lst/" + name), contentOf(name, c.sameSize)) << name;
    }
}

// The questions a listing costs are bounded, and end at the first the server does not answer
// with a size or "no such file": every row left open then fails alone, none is guessed.
TEST_F(ListedFolderTest, TheServerIsAskedOfABoundedNumberOfNames) {
    const int rows = static_cast<int>(ftp::FtpSession::kMaxNameQuestions) + 8;
    // Two rows in LF, then rows in CR LF whose names the server does not hold.
    std::string listing = row("y.nc") + "\n" + row("z.nc") + "\n";
    std::vector<std::string> names;
    for (int i = 0; i < rows; ++i) {
        names.push_back("n" + std::to_string(100 + i) + ".nc");
        listing += row(names.back()) + "\r\n";
    }
    struct Case {
        const char* what;
        std::string faults;
        int questions;
        int told;  // rows the answers told: no such file, so the name with its CR
    } cases[] = {
        {"no such file for each", "", static_cast<int>(ftp::FtpSession::kMaxNameQuestions),
         static_cast<int>(ftp::FtpSession::kMaxNameQuestions)},
        {"no SIZE at all", "refuse-size\n", 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hold({"y.nc", "z.nc"});
        writeFile(faultFile, c.faults);
        const std::size_t mark = logMark();
        EXPECT_FALSE(getListed(listing, pc + std::to_string(++n) + "/"));
        EXPECT_EQ(questionsSince(mark), c.questions);
        std::vector<std::string> lines = {"/lst/;0;0;", got("y.nc"), got("z.nc")};
        for (int i = 0; i < rows; ++i)
            lines.push_back(i < c.told ? skipped(names[i] + " ") : unsure(names[i] + " "));
        EXPECT_EQ(linesOf(out), lines);
    }
}

// All the questions of one listing take one reply time-out together: a server that answers each
// just inside it is asked until that time is spent, and the rows still open then fail alone.
// The question cut short costs its control connection, not the command: the other files come.
TEST_F(ListedFolderTest, TheQuestionsOfAListingTakeOneReplyTimeOutTogether) {
    ftp::FtpGate command;
    gate = &command;
    // The client's goodbye passes the gate: the client goes before it.
    struct ClientGoesFirst {
        std::unique_ptr<clsFtpClient>& client;
        ~ClientGoesFirst() { client.reset(); }
    } clientGoesFirst{client};
    timeouts.reply = std::chrono::milliseconds(4000);
    connected();
    // Rows in CR LF whose plain names the server holds at their sizes, then two in LF.
    const std::vector<std::string> open = {"a.nc", "b.nc", "c.nc", "d.nc", "e.nc", "f.nc"};
    std::vector<std::string> held = open;
    std::string listing;
    for (const std::string& name : open) listing += row(name) + "\r\n";
    for (const char* name : {"y.nc", "z.nc"}) {
        listing += row(name) + "\n";
        held.push_back(name);
    }
    hold(held);
    writeFile(faultFile, "slow-size 2500\n");
    const std::size_t mark = logMark();
    command.begin();
    EXPECT_FALSE(getListed(listing, pc));
    EXPECT_FALSE(command.end().lost);
    // The first is answered in time, the second cut short when the time is spent.
    EXPECT_EQ(questionsSince(mark), 2);
    std::vector<std::string> lines = {"/lst/;0;0;", got("a.nc")};
    for (std::size_t i = 1; i < open.size(); ++i) lines.push_back(unsure(open[i] + " "));
    lines.insert(lines.end(), {got("y.nc"), got("z.nc")});
    EXPECT_EQ(linesOf(out), lines);
    EXPECT_EQ(namesIn(pc + "lst"), (std::vector<std::string>{"a.nc", "y.nc", "z.nc"}));
}

TEST_F(FolderTest, PutFolderSendsTheTreeWithALinePerItem) {
    pcTree();
    startServer();
    connected(true);
    ASSERT_TRUE(putFolder("/", pc + "up/")) << out.str();
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/up/;0;0;", ok("/up/one.nc"), ok("/up/two.nc"),
                                                      "/up/deep/;0;0;", ok("/up/deep/three.nc")}));
    EXPECT_EQ(readFile(serverRoot + "/up/deep/three.nc"), "three");

    // Again: the folders exist now.
    out.str("");
    ASSERT_TRUE(putFolder("/", pc + "up/", clsFtpClient::kOptNoSubfolders));
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/up/;2;0;", ok("/up/one.nc"), ok("/up/two.nc")}));
}

TEST_F(FolderTest, PutFolderMarksAHalfTransferAndGoesOnOrStops) {
    pcTree();
    FtpServerOptions o;
    o.fail426Data = "two";
    startServer(o);
    connected();
    EXPECT_FALSE(putFolder("/", pc + "up/"));
    std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 5u);
    std::string stopped = text(526);
    for (char& ch : stopped)
        if (ch == '\r' || ch == '\n') ch = ' ';
    const std::string halfway = "/up/two.nc;0;4;" + stopped + " (: ";
    EXPECT_EQ(lines[2].rfind(halfway, 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("426"), std::string::npos);
    EXPECT_EQ(lines[4], ok("/up/deep/three.nc"));

    out.str("");
    EXPECT_FALSE(putFolder("/", pc + "up/", clsFtpClient::kOptStopOnFailure));
    lines = linesOf(out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind(halfway, 0), 0u);
}

TEST_F(FolderTest, PutFolderOntoAServerFileOrCancelled) {
    pcTree();
    writeFile(serverRoot + "/up", "a file in the folder's place");
    startServer();
    connected();
    EXPECT_FALSE(putFolder("/", pc + "up/"));
    EXPECT_EQ(linesOf(out), std::vector<std::string>{"/up/;0;100;" + text(664)});
    EXPECT_EQ(result, 100);

    ::unlink((serverRoot + "/up").c_str());
    out.str("");
    client->SetCancel(false);
    // The user cancels once the folder's files are sent: the subfolder is not begun.
    pump.onPump = [&](int) {
        if (out.str().find("/up/two.nc") != std::string::npos) client->SetCancel(true);
    };
    EXPECT_FALSE(putFolder("/", pc + "up/"));
    EXPECT_EQ(result, 300);
    EXPECT_EQ(linesOf(out), (std::vector<std::string>{"/up/;0;0;", ok("/up/one.nc"), ok("/up/two.nc")}));
    EXPECT_FALSE(fileExists(serverRoot + "/up/deep"));
}

// A Cancel inside a file of a folder put: that file's line is the cancel, nothing follows, and
// the server has neither a cut file under its name nor the temporary; the file that was there
// stays as it was.
TEST_F(FolderTest, PutFolderCancelledInsideAFileLeavesNoCutFile) {
    pcTree();
    writeFile(pc + "up/two.nc", std::string(1 << 20, 'x'));
    makeDirs(serverRoot + "/up");
    writeFile(serverRoot + "/up/two.nc", "was there");
    FtpServerOptions o;
    o.throttle = 128 << 10;
    startServer(o);
    connected();
    pump.onPump = [&](int) {
        if (values.gFtpFileBytes == 1 << 20 && values.gFtpTransBytes > 0) client->SetCancel(true);
    };
    EXPECT_FALSE(putFolder("/", pc + "up/"));
    EXPECT_EQ(result, 300);
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 3u) << out.str();
    EXPECT_EQ(lines[2].rfind("/up/two.nc;0;300;", 0), 0u) << lines[2];
    EXPECT_EQ(namesIn(serverRoot + "/up"), (std::vector<std::string>{"one.nc", "two.nc"}));
    EXPECT_EQ(readFile(serverRoot + "/up/two.nc"), "was there");
}

TEST_F(FolderTest, RemoveDirectoryAllEmptiesDepthFirst) {
    makeDirs(serverRoot + "/x/y/z");
    writeFile(serverRoot + "/x/f1", "1");
    writeFile(serverRoot + "/x/y/f2", "2");
    makeDirs(serverRoot + "/x/y/z");
    startServer();
    clsFtpClient& c = connected();
    EXPECT_TRUE(c.RemoveDirectoryAll("/x/"));
    EXPECT_FALSE(fileExists(serverRoot + "/x"));
    EXPECT_EQ(c.CurrentDir(), "/");
    const std::vector<std::string> log = logTexts();
    auto at = [&](const std::string& t) { return std::find(log.begin(), log.end(), t) - log.begin(); };
    EXPECT_LT(at(">Delete File: /x/y/f2"), at(">Remove Dir: /x/y/z"));
    EXPECT_LT(at(">Remove Dir: /x/y/z"), at(">Remove Dir: /x/y"));
    EXPECT_LT(at(">Remove Dir: /x/y"), at(">Remove Dir: /x"));
    EXPECT_LT(at(">Remove Dir: /x"), static_cast<long>(log.size()));
}

TEST_F(FolderTest, RemoveDirectoryAllStopsAtARefusedDelete) {
    makeDirs(serverRoot + "/x");
    writeFile(serverRoot + "/x/f1", "1");
    FtpServerOptions o;
    o.perm = "elrafmwMT";  // no delete
    startServer(o);
    EXPECT_FALSE(connected().RemoveDirectoryAll("/x"));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "Failed to Delete File.\r\n/x/f1");
    EXPECT_EQ(prompt.requests()[0].title, "Conrirmation");
    EXPECT_TRUE(fileExists(serverRoot + "/x/f1"));
}

TEST_F(FolderTest, RemoveDirectoryAllNeverFollowsAListedNameElsewhere) {
    makeDirs(serverRoot + "/x");
    writeFile(serverRoot + "/x/f1", "1");
    writeFile(serverRoot + "/victim", "keep");
    FtpServerOptions o;
    o.rawNames = {"../victim"};
    startServer(o);
    EXPECT_FALSE(connected().RemoveDirectoryAll("/x"));
    EXPECT_TRUE(fileExists(serverRoot + "/victim"));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "Failed to Delete File.\r\n/x/../victim");
}

}  // namespace
}  // namespace qel::trees::test

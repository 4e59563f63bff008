#pragma once
// The FTP client tests' fixture: a private environment with the message files, an open
// FTP log, a scripted prompt, a fake clock, a recording progress sink, a scripted event
// pump and the loopback FTP server. Every test ends with a check that the FTP log does not
// hold the password.
#include "comm/eventpump.h"
#include "comm/progresssink.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "testsupport/ftpserver.h"
#include "testsupport/loopbackport.h"
#include "testsupport/testenv.h"
#include "trees/clsftpclient.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qel::trees::test {

inline constexpr const char* kUser = "qel";
inline constexpr const char* kPassword = "Pw-7f3Kq9zX";
// A server user's rights (--perm) with all but "f", the rename.
inline constexpr const char* kNoRenamesPerm = "elradmwMT";

class RecordingSink : public comm::ProgressSink {
public:
    std::vector<std::pair<int64_t, int64_t>> reports;
    void progress(int64_t done, int64_t total) override { reports.emplace_back(done, total); }
};

// Counts the pumps and runs a step at each; the pumps of a wait outside a transfer (the
// user's input refused) are counted apart and run their own step.
class ScriptedPump : public comm::EventPump {
public:
    int pumps = 0;
    std::function<void(int)> onPump;
    int pumpsWithoutInput = 0;
    std::function<void(int)> onPumpWithoutInput;
    void pump() override {
        ++pumps;
        if (onPump) onPump(pumps);
    }
    void pumpWithoutInput() override {
        ++pumpsWithoutInput;
        if (onPumpWithoutInput) onPumpWithoutInput(pumpsWithoutInput);
    }
    void wait(int32_t ms) override { pump(); }
};

// Records every event as one line of text.
class RecordingObserver : public clsFtpClientEvents {
public:
    std::vector<std::string> events;
    int64_t sent = 0, received = 0;
    int sends = 0, receives = 0;
    void Send(int32_t Bytes, const std::string&) override {
        sent += Bytes;
        ++sends;
    }
    void Receive(int32_t Bytes, const std::string&) override {
        received += Bytes;
        ++receives;
    }
    void BeginEnumFiles(int32_t& FileCnt) override { events.push_back("Begin " + std::to_string(FileCnt)); }
    void EnumFile2(std::string& name, int64_t& size, int32_t& attr, std::string&, std::string& written,
                   std::string&) override {
        events.push_back("Entry " + name + " " + std::to_string(size) + " " + std::to_string(attr) + " " + written);
    }
    void EndEnumFile(bool& listed) override { events.push_back(std::string("End ") + (listed ? "1" : "0")); }
    void SetCurrentDirectories(std::string& path, std::vector<std::string>& names) override {
        std::string line = "Dirs " + path;
        for (const std::string& n : names) line += " " + n;
        events.push_back(line);
    }
};

class FtpClientTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server on serverRoot with the test user (options may add to it).
    void startServer(qel::test::FtpServerOptions options = {});
    // Starts it playing the faults of the file faults (written with firstFaults first), and logging the
    // commands it gets to the file commands.
    void startScriptedServer(const std::string& faults, const std::string& commands,
                             const std::string& firstFaults = "");
    // A new client with the fixture's environment (short time-outs, limits()).
    clsFtpClient& newClient(bool passive = false);
    // The default limits on a simulated file system where a download stops 64 MB on.
    ftp::FtpLimits limits() const;
    // A new client logged in to the server.
    clsFtpClient& connected(bool passive = false);

    // The journal's records of names the puts made on a server (see clsFtpClient::PutFile).
    std::vector<std::string> leftoverRecords() const;
    // The copies the puts keep in the journal beside those records (a copy the user is told of
    // with kept), by their paths.
    std::vector<std::string> journalCopies(bool kept = false) const;
    // The journal's folder.
    std::string journalFolder() const;
    // The journal's folder of the sites' records, ending in "/".
    std::string sitesFolder() const;
    // The path of the journal's copy a note names; "" where it names none.
    std::string copyNamedIn(const std::string& note) const;
    // What the journal's note of a server (127.0.0.1 on port, the fixture's server's where 0, and
    // user) keeps of a folder; nothing where it keeps no note or one that does not read.
    ServerWays lessonsOf(const std::string& folder, uint16_t port = 0, const std::string& user = kUser) const;

    // The texts of the FTP log's lines.
    std::vector<std::string> logTexts() const;
    // True when an entry holds text, also one the log wrote in pieces.
    bool logHas(const std::string& text) const;
    std::string text(int32_t n);
    // Text n with its '#' marks filled with names, in order.
    std::string text(int32_t n, const std::vector<std::string>& names);

    std::string serverRoot;  // the server's "/"
    std::string pc;          // a PC folder, ending in "/"
    std::string logPath;
    foundation::ScriptedResponder prompt;
    foundation::MainContext ctx{prompt};
    FtpClientValues values;
    RecordingSink sink;
    comm::ProgressSinks sinks;
    ScriptedPump pump;
    int64_t nowMs = 1000;
    // Short enough that a fault ends a test soon, long enough for a busy machine.
    ftp::FtpTimeouts timeouts{std::chrono::milliseconds(10000), std::chrono::milliseconds(10000),
                              std::chrono::milliseconds(10000)};
    // The gate a new client's calls pass; none: every call goes out.
    ftp::FtpGate* gate = nullptr;
    std::unique_ptr<qel::test::FtpServer> server;
    std::unique_ptr<clsFtpClient> client;
    RecordingObserver observer;

private:
    std::unique_ptr<comm::ProgressSinks::Scope> scope_;
};

// A free-space call for FtpLimits::space: a file system of size bytes that has free bytes
// free less what the file being written holds.
std::function<bool(int, int64_t&, int64_t&)> simulatedSpace(int64_t size, int64_t free);

// The number of this process's established TCP connections whose far end is the loopback port.
int establishedTo(uint16_t port);
// The number of this process's open network (IPv4, IPv6) socket descriptors, in any state:
// one shut down but not closed too.
int openNetSockets();

// size bytes of a fixed pattern (no text).
std::string pattern(std::size_t size);
// For EXPECT_PRED_FORMAT2: equal bytes, else a failure that gives both sizes and the first
// offset where they differ with a few bytes around it. Large texts are compared so: the
// framework's own message diffs them line by line, which takes memory by the square of the
// line count.
::testing::AssertionResult sameBytes(const char* gotText, const char* wantText, const std::string& got,
                                     const std::string& want);
// The names in a folder, sorted.
std::vector<std::string> namesIn(const std::string& folder);
// A case's description as the name of a test of its own: each word capitalised, all but letters and
// digits dropped ("a link, cut" gives "ALinkCut").
std::string caseName(const std::string& what);

using qel::test::LoopbackPort;
using qel::test::RefusingPort;
using qel::test::SilentListener;

}  // namespace qel::trees::test

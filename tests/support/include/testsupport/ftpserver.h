#pragma once
// The loopback FTP server of the tests and benchmarks (ftp_server.py beside this folder,
// run by /usr/bin/python3 with python3-pyftpdlib). It binds 127.0.0.1 (or an address of a
// network namespace the test made) on a free port and
// ends with this object, or with the process that started it. Its port is then held for the rest
// of the test (heldports.h): a server the test starts later never gets it, so what the test's
// journal learnt of this one's site is never taken for a later one's.
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::test {

struct FtpServerOptions {
    std::string root;                     // folder served as "/"
    std::string user;                     // empty: no named user
    std::string password;
    bool anonymous = false;               // anonymous login allowed
    std::string banner;                   // greeting text ("\n" starts a new line)
    std::string loginReply;               // text of the 230 reply ("\n" starts a new line)
    std::string bindAddress;              // empty: 127.0.0.1 (else an address the test made)
    uint16_t portFrom = 0;                // the lowest free port from this one up; 0: any free one
    std::string fail426Data;              // "426" after the data of a STOR whose data starts so
    std::vector<std::string> refuseCwd;   // server paths CWD refuses
    int dropAfter = 0;                    // the first control connection ends after n commands
    bool dosList = false;                 // LIST in the DOS form
    std::vector<std::string> rawNames;    // names added to every folder listing as they stand
    std::vector<std::string> rawLines;    // lines added to every folder listing as they stand
    std::string listingFile;              // every folder listing sends this file's bytes as they are
    std::string perm;                     // the user's rights (pyftpdlib letters); empty: all
    int throttle = 0;                     // data at about this many bytes per second; 0: at once
    std::string endlessPattern;           // a RETR of a matching name sends data without end
    std::string activeSource;             // active-mode data connections come from this address
    bool bareListOnly = false;            // a LIST with an argument lists nothing
    std::vector<std::string> extraArgs;   // further options of the script
};

class FtpServer {
public:
    // Starts the script with an argument vector and waits (at most 15 s) for its ready
    // line; throws std::runtime_error when it does not come up.
    explicit FtpServer(FtpServerOptions options);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    // Sends sig to the server's process; false when there is none (stopped, never started).
    // Every signal of a test goes through here: a kill() of the pid a stopped server leaves
    // (-1) would reach every process of the user, other tests' servers too.
    bool signal(int sig) const;
    // Ends the server (SIGTERM, SIGKILL when it has not ended within 5 s) and waits for it.
    void stop();
    // Away and back without letting the port go, so no other process can take it meanwhile:
    // takeDown() closes every connection and has the system refuse new ones, as for a killed
    // server; bringUp() listens again. Each returns once the server says it is done, false
    // when it has not within 10 s.
    bool takeDown();
    bool bringUp();

    static std::string scriptPath();

private:
    // Waits for a line of the server's output.
    bool awaitLine(const std::string& line, std::chrono::milliseconds bound);

    std::string address_;  // where it listens
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;  // what the server wrote that no wait has taken yet
    uint16_t port_ = 0;
};

// A fault-file line by which the server answers a STOR of name with a refusal of lines lines (a
// quota used up, one line each, and what to do), about 4 KB at 65.
std::string longRefusalOfStore(const std::string& name, int lines = 65);

}  // namespace qel::test

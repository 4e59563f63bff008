#pragma once
// A real FTP server that Debian ships (pure-ftpd, which scripts/setup.sh installs without
// letting it run as a service), started by the test itself: on 127.0.0.1 at a free port, in
// the foreground as this process's child, with a temporary root folder and one virtual user
// that the server maps to the user "nobody". It ends with this object, or with the process
// that started it; its port is then held for the rest of the test, as an FtpServer's is.
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::test {

class RealFtpServer {
public:
    static constexpr const char* kUser = "qel";
    static constexpr const char* kPassword = "Pw-real-7Q";

    // Empty when the server can run here; otherwise why not, for the test's skip message.
    static std::string unavailable();
    // Empty when a server's root can lie on a small disk of its own (see Setup::diskBytes);
    // otherwise why not. The first call gives this process a mount namespace of its own, so
    // call it before this process starts a thread.
    static std::string smallDiskUnavailable();

    struct Setup {
        // On the server's command line after the test's own ("-x": no file of the user's may
        // have a name that starts with a dot).
        std::vector<std::string> options;
        // The user's size quota in its entry of the user database (the server enforces it with
        // "-n"); 0: none.
        int64_t quotaBytes = 0;
        // The root lies on a file system of this size (a tmpfs in this process's own mount
        // namespace, see smallDiskUnavailable); 0: in the temporary folder.
        int64_t diskBytes = 0;
    };

    // Throws std::runtime_error when it does not come up.
    explicit RealFtpServer(std::vector<std::string> options = {});
    explicit RealFtpServer(Setup setup);
    ~RealFtpServer();
    RealFtpServer(const RealFtpServer&) = delete;
    RealFtpServer& operator=(const RealFtpServer&) = delete;

    uint16_t port() const { return port_; }
    // The folder the user sees as "/".
    const std::string& root() const { return root_; }
    // Gives everything under root() to the server's user; call it after putting files there.
    void handOver() const;
    // Kills the server's sessions (its child processes), as a line lost: the server goes on
    // taking new ones. False when there was none.
    bool cutSessions() const;

private:
    bool start(uint16_t port);
    void stop();

    std::vector<std::string> options_;
    std::string folder_;  // private to this object: root, user list, log
    bool mounted_ = false;  // a small disk holds the root
    std::string root_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace qel::test

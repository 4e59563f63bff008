/*
 * Runs the Python FTP server script as a child process for as long as an FtpServer object lives.
 * The constructor turns the options into arguments, spawns the script with its standard output on
 * a pipe and returns once the script has named its port. awaitLine() gathers that output in
 * output_, and takeDown() and bringUp() use it again to wait for the answer to a signal. stop()
 * ends the child and closes the pipe.
 */
#include "testsupport/ftpserver.h"

#include "heldports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qel::test {
namespace {

constexpr auto kReadyWait = std::chrono::seconds(15);
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr auto kSwitchWait = std::chrono::seconds(10);

// An option left empty, zero or false adds no argument of its own; a list repeats its flag for
// each entry. Each string reaches the script as one argument without a shell, so blanks need no
// quoting.
std::vector<std::string> argumentsOf(const FtpServerOptions& o) {
    std::vector<std::string> a = {"/usr/bin/python3", FtpServer::scriptPath(), "--root", o.root,
                                  "--exit-with-parent"};
    if (!o.user.empty()) a.insert(a.end(), {"--user", o.user, "--password", o.password});
    if (o.anonymous) a.push_back("--anonymous");
    if (!o.banner.empty()) a.insert(a.end(), {"--banner", o.banner});
    if (!o.loginReply.empty()) a.insert(a.end(), {"--login-reply", o.loginReply});
    if (!o.bindAddress.empty()) a.insert(a.end(), {"--bind", o.bindAddress});
    if (!o.fail426Data.empty()) a.insert(a.end(), {"--fail-426", o.fail426Data});
    for (const std::string& p : o.refuseCwd) a.insert(a.end(), {"--refuse-cwd", p});
    if (o.dropAfter > 0) a.insert(a.end(), {"--drop-after", std::to_string(o.dropAfter)});
    if (o.dosList) a.push_back("--dos-list");
    for (const std::string& n : o.rawNames) a.insert(a.end(), {"--raw-name", n});
    for (const std::string& l : o.rawLines) a.insert(a.end(), {"--raw-line", l});
    if (!o.listingFile.empty()) a.insert(a.end(), {"--listing", o.listingFile});
    if (!o.perm.empty()) a.insert(a.end(), {"--perm", o.perm});
    if (o.throttle > 0) a.insert(a.end(), {"--throttle", std::to_string(o.throttle)});
    if (!o.endlessPattern.empty()) a.insert(a.end(), {"--endless", o.endlessPattern});
    if (!o.activeSource.empty()) a.insert(a.end(), {"--active-source", o.activeSource});
    if (o.bareListOnly) a.push_back("--bare-list-only");
    a.insert(a.end(), o.extraArgs.begin(), o.extraArgs.end());
    return a;
}

// A socket of its own bound to address at the lowest free port from "from" up (by its number,
// so that it keeps the port when it stops listening), for the server to listen on; -1 where
// there is none.
int boundFrom(const std::string& address, uint16_t from) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The counter is wider than a port: a uint16_t would wrap from 65535 to 0 and never end the
    // loop.
    for (unsigned port = from; port <= 65535; ++port) {
        a.sin_port = htons(static_cast<uint16_t>(port));
        // Without address reuse while it looks, so the port is no other socket's at all.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            return fd;
        }
        if (errno != EADDRINUSE && errno != EACCES) break;
    }
    ::close(fd);
    return -1;
}

// The descriptor the server finds its listening socket under.
constexpr int kListenFd = 3;

}  // namespace

std::string FtpServer::scriptPath() { return QEL_FTP_SERVER_SCRIPT; }

FtpServer::FtpServer(FtpServerOptions options)
    : address_(options.bindAddress.empty() ? std::string("127.0.0.1") : options.bindAddress) {
    releasePortsOfEarlierJournals();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // A listening socket the server is handed: above the numbers it gets, so that its copy under
    // kListenFd is a dup2's, which the server inherits.
    int listener = -1;
    if (options.portFrom != 0) {
        const int bound = boundFrom(address_, options.portFrom);
        // Takes the lowest free number from 10 up. A listener that was itself 3 would be copied
        // onto itself, which in a plain dup2 leaves close-on-exec set.
        listener = bound < 0 ? -1 : ::fcntl(bound, F_DUPFD_CLOEXEC, 10);
        if (bound >= 0) ::close(bound);
        if (listener < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw std::runtime_error("no free port from " + std::to_string(options.portFrom) + " up");
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies lack close-on-exec, unlike their originals. Standard output comes first: the
    // pipe's end might itself be number 3, which the next copy overwrites.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (listener >= 0) posix_spawn_file_actions_adddup2(&actions, listener, kListenFd);
    std::vector<std::string> args = argumentsOf(options);
    if (listener >= 0) args.insert(args.end(), {"--listen-fd", std::to_string(kListenFd)});
    std::vector<char*> argv;
    // argv points into the strings of args, so args must be complete before this and outlive the
    // spawn.
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (listener >= 0) ::close(listener);
    out_ = fds[0];
    if (rc != 0) {
        ::close(out_);
        out_ = -1;
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start the FTP server: ") + std::strerror(rc));
    }

    const std::string kReadyPrefix = "ftp listening on " + address_ + ":";
    if (awaitLine(kReadyPrefix, kReadyWait)) {
        const std::size_t at = output_.find(kReadyPrefix);
        port_ = static_cast<uint16_t>(std::stoi(output_.substr(at + kReadyPrefix.size())));
        output_.erase(0, output_.find('\n', at) + 1);
    }
    // A constructor that throws runs no destructor, so stop() has to end the child and close the
    // pipe here.
    if (port_ == 0) {
        const std::string text = output_;
        stop();
        throw std::runtime_error("the FTP server did not come up: " + text);
    }
}

// Looks first in what has already arrived, then reads on until the text and a newline after it are
// there. False means the time ran out, the pipe ended or a call failed. The text stays in output_
// for the caller to remove.
bool FtpServer::awaitLine(const std::string& line, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const std::size_t at = output_.find(line);
        if (at != std::string::npos && output_.find('\n', at) != std::string::npos) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (out_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buf[256];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<std::size_t>(n));
    }
}

// kill with 0 or -1 would reach a whole set of processes, so only a positive pid gets through.
bool FtpServer::signal(int sig) const { return pid_ > 0 && ::kill(pid_, sig) == 0; }

bool FtpServer::takeDown() {
    if (pid_ <= 0 || ::kill(pid_, SIGUSR1) != 0) return false;
    const bool done = awaitLine("ftp down\n", kSwitchWait);
    // Otherwise the next takeDown() would find this line and return before the server has acted.
    output_.clear();
    return done;
}

bool FtpServer::bringUp() {
    if (pid_ <= 0 || ::kill(pid_, SIGUSR2) != 0) return false;
    const bool done = awaitLine("ftp up\n", kSwitchWait);
    output_.clear();
    return done;
}

FtpServer::~FtpServer() { stop(); }

// Asks with SIGTERM, looks every 10 ms for up to 5 seconds, then kills. Setting pid_ and out_ to
// -1 makes a second call do nothing.
void FtpServer::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + kStopWait;
        int status = 0;
        pid_t r = 0;
        while ((r = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        holdEndedServersPort(address_, port_);
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
}

// For lines = 3 the reply has two lines that begin with "552-" and a last one with "552 ", which
// ends an FTP reply; 1 or less leaves just the last. The "\\n" between them is a backslash and an
// n, so the command itself stays on one line.
std::string longRefusalOfStore(const std::string& name, int lines) {
    std::string reply;
    for (int i = 1; i < lines; ++i)
        reply += "552-The quota of user qel on this server is used up (line " + std::to_string(i) + ").\\n";
    reply += "552 Ask the administrator of the server for more room.";
    return "answer STOR " + name + " 0 " + reply + "\n";
}

}  // namespace qel::test

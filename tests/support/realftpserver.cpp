/*
 * Runs a pure-ftpd process on loopback for tests, with one virtual user whose home is a temporary
 * folder. The constructor makes the folder, mounts a small tmpfs on its root if asked, hands the
 * root to the server's user and builds the user database. It then tries free ports until start()
 * finds its own child listening and greeting. pid_ is the running child or -1, and port_ stays 0
 * until a start succeeds. The destructor stops the server before it unmounts and deletes the
 * folder.
 */
#include "testsupport/realftpserver.h"

#include "heldports.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <crypt.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServer = "/usr/sbin/pure-ftpd";
constexpr const char* kUserTool = "/usr/bin/pure-pw";
constexpr uid_t kServerUid = 65534;  // nobody
constexpr gid_t kServerGid = 65534;  // nogroup
// Limits one start attempt; the constructor may make five.
constexpr auto kReadyWait = std::chrono::seconds(10);

// A loopback port nobody listens on just now.
uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    // The address is bound with port 0, so the kernel picks a free port and getsockname tells
    // which. Closing the socket gives it up again, so it can be lost before the server binds it. 0
    // means failure.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

// True once a connection to the port is greeted with "220".
bool greets(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        pollfd p{fd, POLLIN, 0};
        char buf[4] = {};
        // Waits up to two seconds for the greeting; fewer than three bytes in the first read count
        // as no greeting.
        ok = ::poll(&p, 1, 2000) > 0 && ::read(fd, buf, 3) == 3 && std::strncmp(buf, "220", 3) == 0;
    }
    ::close(fd);
    return ok;
}

// Whether the process pid listens on 127.0.0.1:port itself. A port looked up free can be taken
// by another process before the server binds it (another test's server, which greets as well):
// only a listening socket of the server's own says it came up.
bool listensIn(pid_t pid, uint16_t port) {
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::string inode;
    {
        std::FILE* in = std::fopen("/proc/net/tcp", "re");
        if (!in) return false;
        char line[512];
        while (inode.empty() && std::fgets(line, sizeof line, in)) {
            char address[64], state[8];
            unsigned long number = 0;
            // Takes the local address, the state and, after five skipped fields, the socket's
            // inode. State 0A is listening; without that test a mere connection from the same port
            // could match.
            if (std::sscanf(line, " %*[^:]: %63s %*s %7s %*s %*s %*s %*s %*s %lu", address, state,
                            &number) == 3 &&
                std::strcmp(address, local) == 0 && std::strcmp(state, "0A") == 0)
                inode = "socket:[" + std::to_string(number) + "]";
        }
        std::fclose(in);
    }
    if (inode.empty()) return false;
    std::error_code ec;
    // An open socket shows up here as a link to "socket:[inode]", so a match proves that this
    // process holds the listener. A folder that cannot be read, as when the process has gone,
    // gives false.
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError).string() == inode) return true;
    }
    return false;
}

// Starts a program with an argument vector, its output appended to log; it ends with this
// process, however that ends. Its pid, or -1.
pid_t startLogged(const std::vector<std::string>& args, const std::string& log) {
    // Made before the fork: in a process with threads the child must not allocate.
    std::vector<char*> argv;
    // The pointers lead into args, which has to stay unchanged until the exec.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // Returns in the parent with the child's pid, and also with -1 when the fork failed.
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before the death signal was set, none will come; a changed parent pid
    // shows that, and the child ends itself.
    if (::getppid() != parent) ::_exit(1);
    // The copies on 1 and 2 do not inherit close-on-exec, so they outlive the exec while this
    // descriptor does not. If the log cannot be opened, the program runs with the inherited
    // output.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Runs a program to its end, its output appended to log; its exit status.
int run(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = startLogged(args, log);
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program that could not be executed gives 127, one ended by SIGTERM (15) gives 128 + 15 =
    // 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads until the end instead of asking for the size, which files in /proc report as 0. A file
// that cannot be opened gives an empty text.
std::string readAll(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

// An empty text means that the server can be used; otherwise it is the reason why not.
std::string RealFtpServer::unavailable() {
    if (::access(kServer, X_OK) != 0 || ::access(kUserTool, X_OK) != 0)
        return "pure-ftpd is not installed (scripts/setup.sh installs it)";
    if (::geteuid() != 0) return "the real FTP server needs root to give its user a folder of its own";
    return {};
}

std::string RealFtpServer::smallDiskUnavailable() {
    // Worked out once per process and then kept. It is more than a question: on success the caller
    // is left in a mount namespace of its own, in which the constructor then mounts.
    static const std::string why = [] {
        if (::geteuid() != 0) return std::string("a disk of its own for the server needs root");
        // A new namespace still passes mounts on to the old one where they are shared. Making
        // everything below / private keeps the test's mounts out of the rest of the system.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "no mount namespace of this test's own: " + std::string(std::strerror(errno));
        // A tmpfs can be had there.
        char probe[] = "/tmp/qel-realftp-disk-XXXXXX";
        if (!::mkdtemp(probe))
            return "no folder for a trial mount: " + std::string(std::strerror(errno));
        std::string error;
        // Tried for real, since a namespace may be granted where mounting a tmpfs is still
        // refused.
        if (::mount("tmpfs", probe, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            error = "no tmpfs can be mounted: " + std::string(std::strerror(errno));
        else
            ::umount2(probe, MNT_DETACH);
        ::rmdir(probe);
        return error;
    }();
    return why;
}

RealFtpServer::RealFtpServer(std::vector<std::string> options)
    : RealFtpServer(Setup{std::move(options)}) {}

RealFtpServer::RealFtpServer(Setup setup) : options_(std::move(setup.options)) {
    releasePortsOfEarlierJournals();
    // Its own folder, open to the server's user on the way to the root.
    char folder[] = "/tmp/qel-realftp-XXXXXX";
    // mkdtemp fills in the X's in place and gives the folder mode 0700, so without the chmod below
    // the server's user could not pass through it.
    if (!::mkdtemp(folder)) throw std::runtime_error("cannot make the real FTP server's folder");
    folder_ = folder;
    ::chmod(folder_.c_str(), 0755);
    root_ = folder_ + "/root";
    fs::create_directories(root_);
    if (setup.diskBytes > 0) {
        // Has to come before the mount, because this call also sets up the private namespace. When
        // it gives a reason, the mount is not tried.
        const std::string why = smallDiskUnavailable();
        const std::string size = "size=" + std::to_string(setup.diskBytes) + ",mode=0755";
        if (!why.empty() ||
            ::mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) {
            std::error_code ec;
            fs::remove_all(folder_, ec);
            throw std::runtime_error("cannot give the real FTP server a small disk: " +
                                     (why.empty() ? std::string(std::strerror(errno)) : why));
        }
        mounted_ = true;
    }
    // After the mount, which covers the folder beneath: an owner set earlier would not be seen on
    // the new disk.
    handOver();

    // One virtual user; a quick hash, so a login costs no noticeable time.
    std::random_device random;
    const std::string salt = "$6$" + std::to_string(random() % 1000000000u) + "$";
    const char* hash = ::crypt(kPassword, salt.c_str());
    // On failure crypt may return a text beginning with "*" instead of null, so both are tested.
    if (!hash || hash[0] != '$') throw std::runtime_error("cannot hash the real FTP server's password");
    const std::string users = folder_ + "/users.txt";
    {
        // After the folder: bandwidths, ratios, connections, the files' and the size's quota,
        // addresses, times.
        const std::string quota = setup.quotaBytes > 0 ? std::to_string(setup.quotaBytes) : "";
        // The quota is found by counting colons, so the empty fields matter. A quota of 1000 ends
        // the line in "/./:::::::1000:::::"; without one the field stays empty.
        const std::string line = std::string(kUser) + ":" + hash + ":" + std::to_string(kServerUid) +
                                 ":" + std::to_string(kServerGid) + "::" + root_ + "/./:::::::" + quota +
                                 ":::::\n";
        const int fd = ::open(users.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot write the real FTP server's user list");
        ::close(fd);
    }
    // Turns the text list into the database that start() names to the server, so it has to be done
    // before the first start.
    if (run({kUserTool, "mkdb", folder_ + "/users.pdb", "-f", users}, folder_ + "/server.log") != 0)
        throw std::runtime_error("pure-pw mkdb failed: " + readAll(folder_ + "/server.log"));

    // A port taken by someone else between the look and the start: another one.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const uint16_t port = freePort();
        if (port != 0 && start(port)) port_ = port;
    }
    if (port_ == 0) {
        // The log lies in the folder, so it is read before the folder is deleted.
        const std::string log = readAll(folder_ + "/server.log");
        std::error_code ec;
        fs::remove_all(folder_, ec);
        throw std::runtime_error("the real FTP server did not come up: " + log);
    }
}

bool RealFtpServer::start(uint16_t port) {
    std::vector<std::string> args = {
        kServer,
        "-S",
        "127.0.0.1," + std::to_string(port),  // loopback only
        "-l",
        "puredb:" + folder_ + "/users.pdb",  // the one virtual user
        "-E",                                // no anonymous login
        "-A",                                // every user in their own folder
        "-H",                                // no name look-ups
        "-f",
        "none",  // no system log
    };
    // The test's own options follow the fixed ones. None may send the server to the background:
    // pid_ has to remain the process that listens.
    args.insert(args.end(), options_.begin(), options_.end());
    pid_ = startLogged(args, folder_ + "/server.log");
    if (pid_ < 0) return false;
    const auto end = std::chrono::steady_clock::now() + kReadyWait;
    while (std::chrono::steady_clock::now() < end) {
        // A server that ended early, for instance because its port was taken, is reaped here. pid_
        // is cleared so that stop() cannot signal a pid that may since belong to another process.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // The owner of the port is looked at first, so a greeting from another test's server does
        // not count.
        if (listensIn(pid_, port) && greets(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Running but not ready in time: it is ended before another attempt overwrites pid_.
    stop();
    return false;
}

void RealFtpServer::handOver() const {
    std::error_code ec;
    ::chown(root_.c_str(), kServerUid, kServerGid);
    // lchown changes a link itself, not its target, which may lie outside the root. Files that
    // root adds later keep root as owner until this runs again; errors are ignored.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        ::lchown(it->path().c_str(), kServerUid, kServerGid);
}

// Kills the server's direct children, the processes that serve its sessions, and leaves the server
// itself running. True if at least one was killed.
bool RealFtpServer::cutSessions() const {
    if (pid_ <= 0) return false;
    bool cut = false;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
        const std::string stat = readAll(it->path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        // A process that ended during the walk gives an empty text, which has no parenthesis and
        // is passed over.
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != pid_)
            continue;
        // kill stands on the left of the || so that it is still called once cut is true.
        cut = ::kill(static_cast<pid_t>(std::stoi(name)), SIGKILL) == 0 || cut;
    }
    return cut;
}

void RealFtpServer::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        pid_t r = 0;
        // 0 means still running, the pid that it has ended and been reaped, -1 that there is
        // nothing to wait for. Only the first goes on to SIGKILL after five seconds.
        while ((r = ::waitpid(pid_, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Makes a further call do nothing.
    pid_ = -1;
}

RealFtpServer::~RealFtpServer() {
    stop();
    holdEndedServersPort("127.0.0.1", port_);
    // Comes before the deletion, since a mount point cannot be removed; the lazy unmount also
    // works while something still uses the disk.
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

}  // namespace qel::test

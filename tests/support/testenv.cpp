/*
 * Builds the surroundings a test runs in and the tools it uses on them: scratch folders, changed
 * environment variables, child processes, namespaces, locks and capabilities. QelEnvTest makes one
 * TempDir, points the environment into it through ScopedEnv objects and undoes both after the
 * test; instanceScope, processRoot and machineRoot read some of those variables back. Children
 * started by spawn inherit the changed environment and are collected by waitExit or
 * waitExitWithin, which report an end by signal as 128 plus its number. A change a process cannot
 * take back, such as giving up its user, belongs in the fork that runInChild makes.
 */
#include "testsupport/testenv.h"

#include "platform/tempfiles.h"
#include "platform/userfolders.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qel::test {

namespace {

// The tests of every program start as CTest starts each test's process, whatever started the
// program: every signal at its default disposition and none blocked. A script's background job
// is started with SIGINT and SIGQUIT ignored (under nohup SIGHUP too), and a runner's thread may
// block signals; a program a test starts inherits both, and keeps a stop signal ignored at its
// start ignored, as a program should, so a test that signals it would fail.
class SignalsAsCTestGivesThem : public ::testing::Environment {
public:
    void SetUp() override {
        // SIGKILL and SIGSTOP cannot be changed, and a number sigaction refuses is passed over. A
        // signal that already has a handler keeps it, as just the ignored ones are reset.
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction now {};
            if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &now) != 0 ||
                now.sa_handler != SIG_IGN)
                continue;
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            ::sigaction(sig, &dfl, nullptr);
        }
        // SIG_SETMASK with an empty set replaces the whole mask of this thread; threads and
        // programs it starts later inherit that.
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    }
};

// Registering during static initialization puts the environment in place before main runs the
// tests. GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const gSignals =
    ::testing::AddGlobalTestEnvironment(new SignalsAsCTestGivesThem);

}  // namespace

TempDir::TempDir(const std::string& base) {
    const char* tmp = std::getenv("TMPDIR");
    // A base given by the caller wins, then a TMPDIR that is set and not empty, then /tmp.
    const std::string folder = !base.empty() ? base : tmp && *tmp ? tmp : "/tmp";
    std::string tmpl = folder + "/qeltest-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer with
    // its own terminating null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. An
    // empty old_ means the variable was unset, which the destructor restores as unset and not as
    // an empty string.
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

void QelEnvTest::SetUp() {
    // The folder is made before TMPDIR is redirected below, so it lies in the outer temporary
    // folder and not inside itself.
    tmp_ = std::make_unique<TempDir>();
    for (const char* sub : {"appdata", "config", "data", "runtime", "state", "tmp", "work",
                            "machine/run/user", "machine/tmp"})
        makeDirs(root() + "/" + sub);
    ::chmod(runtimeDir().c_str(), 0700);
    env_.push_back(std::make_unique<ScopedEnv>("QEL_COMMON_APPDATA", appData()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configHome()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", root() + "/data"));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", root() + "/state"));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtimeDir()));
    env_.push_back(std::make_unique<ScopedEnv>("TMPDIR", root() + "/tmp"));
    // The counter gives each test of this process its own scope and the process id separates
    // processes running side by side: process 4242 uses t4242-1, then t4242-2.
    static int tests = 0;
    env_.push_back(std::make_unique<ScopedEnv>(
        kInstanceScopeVariable, "t" + std::to_string(::getpid()) + "-" + std::to_string(++tests)));
    env_.push_back(std::make_unique<ScopedEnv>(kProcessRootVariable, root()));
    env_.push_back(std::make_unique<ScopedEnv>(kMachineRootVariable, root() + "/machine"));
}

void QelEnvTest::TearDown() {
    // The variables go back first, so the environment does not name a folder that is already
    // removed.
    env_.clear();
    tmp_.reset();
}

std::string instanceScope() {
    const char* v = std::getenv(kInstanceScopeVariable);
    // Outside the fixture the scope is the process id alone, so it is the same for the whole
    // process.
    return v && *v ? v : "t" + std::to_string(::getpid());
}

std::string processRoot() {
    const char* v = std::getenv(kProcessRootVariable);
    return v && *v ? v : binaryFolder() + "/no-programs-here";
}

std::string machineRoot() {
    const char* v = std::getenv(kMachineRootVariable);
    // Unlike the two functions above, this one has no fallback: unset and empty both give an empty
    // string.
    return v ? v : "";
}

userfolders::Roots lockRoots() { return userfolders::rootsBelow(machineRoot()); }

// A file that is missing or cannot be opened reads as empty, without an error. spawnUntilReady
// relies on this while its child has not yet created the output file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // An open that failed leaves the stream in a failed state, so this check catches that as well
    // as a failed write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing.
    return ::lstat(path.c_str(), &st) == 0;
}

void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

bool makeTestMachine(const std::string& root, const std::string& uid, bool runtime) {
    // Whatever an earlier call left below root is deleted, so root must be a folder the test owns.
    std::filesystem::remove_all(root);
    makeDirs(root + "/run/user");
    makeDirs(root + "/tmp");
    return !runtime || makeRuntimeFolder(root, uid);
}

bool makeRuntimeFolder(const std::string& root, const std::string& uid) {
    const std::string folder = root + "/run/user/" + uid;
    makeDirs(folder);
    // The mode is set explicitly because create_directories leaves it to the umask. A folder that
    // cannot be created throws; false means that the chmod failed.
    return ::chmod(folder.c_str(), 0700) == 0;
}

unsigned fileMode(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600
    // becomes 0600. A result of 0 can also mean that stat failed.
    return st.st_mode & 07777;
}

std::string binaryFolder() {
    char buf[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, static_cast<std::size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv) {
    return spawn(argv, extraEnv, SpawnOptions{});
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
            const SpawnOptions& options) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // A variable named in extraEnv is left out here and added once below, so the child does
        // not see two entries for it.
        std::string key = kv.substr(0, kv.find('='));
        if (!extraEnv.count(key)) envStrings.push_back(kv);
    }
    for (const auto& [k, v] : extraEnv) envStrings.push_back(k + "=" + v);
    std::vector<char*> args, envs;
    // args and envs hold pointers into argv and envStrings. Both must stay unchanged until
    // posix_spawn returns, which is why the pointers are taken after envStrings is complete.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings) envs.push_back(e.data());
    envs.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.outputFile.empty()) {
        // Standard error is made a copy of standard output, so both share one file. It is appended
        // to, and text from an earlier run stays.
        posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (options.newProcessGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child leader of a new group numbered like its pid, so a signal to the
        // negative pid reaches it and the descendants that stay in the group.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = 0;
    // The program is not searched for in PATH, so argv[0] must be a path; an empty argv throws.
    // The error comes back as the return value and not in errno.
    int rc = ::posix_spawn(&pid, argv.at(0).c_str(), &actions, &attr, args.data(), envs.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGTERM, number 15, gives 143, the value a shell would show.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int waitExitWithin(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0 && errno != EINTR) return -1;
        // The time is checked after waitpid, so even a timeout of 0 notices a child that has
        // already ended. A late child is killed and then reaped, so no zombie stays behind.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            waitExit(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Returns what follows "ready " on its line. An empty result with pid -1 means the child ended and
// is already reaped; with pid still set the time ran out and the caller has to stop it. As spawn
// appends, outputFile should hold no ready line from before.
std::string spawnUntilReady(const std::vector<std::string>& argv, const std::string& outputFile,
                            pid_t& pid, const std::map<std::string, std::string>& extraEnv) {
    pid = spawn(argv, extraEnv, SpawnOptions{.outputFile = outputFile});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        const std::string out = readFile(outputFile);
        const std::size_t at = out.find("ready ");
        // The newline is awaited so that a half-written line is not taken. For "ready 5901" and a
        // newline, at is 0 and nl is 10, which leaves the four characters 5901.
        const std::size_t nl = at == std::string::npos ? at : out.find('\n', at);
        if (nl != std::string::npos) return out.substr(at + 6, nl - at - 6);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

std::vector<pid_t> childProcesses() {
    // Every process whose parent is this one (the field after the name in its stat line).
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // A process may end between the listing and this read; it is then skipped.
        if (!std::getline(in, line)) continue;
        // The name in parentheses may itself hold spaces or a closing parenthesis, so the fields
        // are counted from the last one: "12 (a) b) S 7" gives state S and parent 7.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == self) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool canChangeUser() { return ::geteuid() == 0; }

// The child leaves through _exit, so it never returns into the test framework or runs its exit
// handlers. 127 means the user could not be changed, 126 that fn threw, and 142 (128 plus SIGALRM)
// that the alarm ended it.
int runInChild(const std::function<int()>& fn, std::optional<uid_t> uid, gid_t gid,
               unsigned alarmSeconds) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (alarmSeconds > 0) ::alarm(alarmSeconds);
        // The groups must change before the user: after setuid the process no longer has the right
        // to change them.
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(*uid) != 0))
            ::_exit(127);
        int rc = 1;
        try {
            rc = fn();
        } catch (...) {
            rc = 126;
        }
        ::_exit(rc);
    }
    return waitExit(pid);
}

bool readOnlyHere(const std::string& folder) {
    // The steps build on each other: a mount namespace of its own, no propagation back to the
    // outer one, the folder bound onto itself to make it a mount, then that mount turned
    // read-only. The caller keeps this view afterwards, so it is best called inside runInChild.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool reachableBy(const std::string& folder, uid_t uid, gid_t gid) {
    // access checks the real user, which setuid has changed by then. A failed fork or user change
    // also counts as not reachable.
    return runInChild([&] { return ::access(folder.c_str(), X_OK) == 0 ? 0 : 1; }, uid, gid) == 0;
}

std::string unshareTool() {
    for (const char* path : {"/usr/bin/unshare", "/bin/unshare"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

namespace {

// The prefix when it runs /bin/true here, else empty.
std::vector<std::string> working(std::vector<std::string> prefix) {
    std::vector<std::string> argv = prefix;
    argv.push_back("/bin/true");
    // unshare may be installed while the system refuses new namespaces, so a trial run decides and
    // not the file's presence.
    if (prefix.empty() || waitExit(spawn(argv)) != 0) return {};
    return prefix;
}

}  // namespace

std::vector<std::string> inOtherNetwork() {
    const std::string unshare = unshareTool();
    if (unshare.empty()) return {};
    // Root may make a network namespace directly; another user first needs a user namespace in
    // which it is mapped to root, hence -r.
    return working(::geteuid() == 0 ? std::vector<std::string>{unshare, "-n"}
                                    : std::vector<std::string>{unshare, "-rn"});
}

std::vector<std::string> twoUserNamespacesDeep() {
    const std::string unshare = unshareTool();
    if (unshare.empty()) return {};
    if (::geteuid() == 0)
        return working({unshare, "--map-user=4242", "--map-group=4242", unshare, "-rn"});
    return working({unshare, "-r", unshare, "-rn"});
}

// Returns the pid of a child that holds the lock. The byte is written after flock succeeds, so a
// returned pid means the lock is already taken. The child then sleeps for good: the caller must
// kill and reap it, which also frees the lock.
pid_t holdFlock(const std::string& file) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    char c = 0;
    bool held = pid > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    if (!held && pid > 0) waitExit(pid);
    return held ? pid : -1;
}

namespace {

// The calling thread's capabilities, or their change; false where that fails.
bool threadCaps(__user_cap_data_struct (&data)[2], bool set) {
    // Version 3 of the interface passes 64 capability bits as two 32-bit blocks, hence the array
    // of two; pid 0 means the calling thread.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &head, data) == 0;
}

// Both capabilities have numbers below 32, so their bits lie in the first block, data[0].
constexpr uint32_t kFileOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

FileModesHold::FileModesHold() {
    __user_cap_data_struct data[2]{};
    if (!threadCaps(data, false) || (data[0].effective & kFileOverrides) == 0) return;
    // Without these capabilities file modes bind root too. They leave the effective set but stay
    // in the permitted one, from which the destructor can raise them again. This concerns the
    // calling thread, so both ends must run on the same one.
    data[0].effective &= ~kFileOverrides;
    dropped_ = threadCaps(data, true);
}

FileModesHold::~FileModesHold() {
    __user_cap_data_struct data[2]{};
    if (!dropped_ || !threadCaps(data, false)) return;
    // The kernel refuses an effective capability that is not permitted, and a refused call would
    // change nothing, hence the mask.
    data[0].effective |= kFileOverrides & data[0].permitted;
    threadCaps(data, true);
}

void recordUnusableDownloads(const std::string& site, int count) {
    // The number makes the records differ: O1000.NC, O1001.NC and so on. A failed assertion
    // returns from this function alone, so the calling test goes on.
    for (int i = 0; i < count; ++i)
        ASSERT_NE(qel::tempfiles::recordElsewhere(site, "temporary\n/NC/" + std::string(100, 'P') + "/O" +
                                                       std::to_string(1000 + i) + ".NC\n/NC/O0001.NC"),
                  "");
}

}  // namespace qel::test

#pragma once
// Test helpers: private temporary folders, environment overrides, small file and process
// utilities. Every test that touches the suite's folders uses QelEnvTest, so nothing
// reaches the real home folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::userfolders {
struct Roots;
}

namespace qel::test {

// A fresh folder under base (default: $TMPDIR, or /tmp), removed with everything in it at
// the end.
class TempDir {
public:
    explicit TempDir(const std::string& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable and restores it at the end.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The variables through which the test builds of the programs (and of the demo setup) keep
// their start rules to one test: the instance names get the scope as suffix (see
// InstanceGuard), the process search sees only programs below the process root, and the
// instance locks lie below the machine root, whose "run/user" and "tmp" stand for the
// machine's (userfolders::rootsBelow), never in the machine's own folders.
inline constexpr const char* kInstanceScopeVariable = "QEL_TEST_INSTANCE_SCOPE";
inline constexpr const char* kProcessRootVariable = "QEL_TEST_PROCESS_ROOT";
inline constexpr const char* kMachineRootVariable = "QEL_TEST_MACHINE_ROOT";

// Points QEL_COMMON_APPDATA, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and TMPDIR at
// subfolders of a private temporary folder for the duration of a test, and gives the test
// an instance-name scope, a process-search root (the private folder) and a machine root (its
// subfolder "machine", without the user's runtime folder) of its own, which every program it
// starts inherits.
class QelEnvTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string root() const { return tmp_->path(); }
    std::string appData() const { return root() + "/appdata"; }    // QEL_COMMON_APPDATA
    std::string configHome() const { return root() + "/config"; }  // XDG_CONFIG_HOME
    std::string runtimeDir() const { return root() + "/runtime"; }  // XDG_RUNTIME_DIR
    std::string work() const { return root() + "/work"; }          // free for the test

private:
    std::unique_ptr<TempDir> tmp_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// The current test's instance-name scope, process-search root and machine root, for the
// start rules run in this process; outside a QelEnvTest a scope of this process, a folder that
// holds no program and the machine's folders (empty).
std::string instanceScope();
std::string processRoot();
std::string machineRoot();
// The folders of the instance locks below the machine root (userfolders::rootsBelow), for an
// instance claimed in this process.
userfolders::Roots lockRoots();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
// Whether an entry of that name is there: a file, a folder, or a link whatever it leads to
// (never followed), so a link left behind counts.
bool fileExists(const std::string& path);
void makeDirs(const std::string& path);
unsigned fileMode(const std::string& path);  // permission bits

// Folder of the test executables (and the suite's programs and libraries).
std::string binaryFolder();

// How many times longer the work around a wait takes where everything runs instrumented for
// the sanitizers (several times slower, with twice as many tests at once as processors) than in
// the plain build. A bound that tells one time-out waited out from two gives that work this
// much more room there; the plain build holds the bounds as they are.
#ifdef __SANITIZE_ADDRESS__
inline constexpr int kInstrumentedSlowdown = 3;
#else
inline constexpr int kInstrumentedSlowdown = 1;
#endif

// Starts a program with an argument vector (no shell); returns its pid.
pid_t spawn(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& extraEnv = {});
struct SpawnOptions {
    std::string outputFile;        // standard output and error appended here (empty: inherited)
    bool newProcessGroup = false;  // its own group, to be signalled as a terminal would
};
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
            const SpawnOptions& options);
// Waits for a child; returns its exit status, or 128 + signal.
int waitExit(pid_t pid);
// Waits at most timeoutMs for a child, as waitExit; -1 when it has not ended by then (it is
// then killed and reaped).
int waitExitWithin(pid_t pid, int timeoutMs);
// Starts argv with its output appended to outputFile and waits (20 s at most) for a line
// "ready TEXT" there; returns TEXT ("" when it never came) and sets pid (-1 when it ended).
std::string spawnUntilReady(const std::vector<std::string>& argv, const std::string& outputFile,
                            pid_t& pid, const std::map<std::string, std::string>& extraEnv = {});
// The children of this process (every thread's), running or not yet reaped.
std::vector<pid_t> childProcesses();

// A TCP connection (close-on-exec) to 127.0.0.1:port, or -1.
int connectLoopback(uint16_t port);

// The user and group "nobody", for tests of what another user may do.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

// Whether this process may act as another user (the tests run as root in CI).
bool canChangeUser();

// Runs fn in a forked child that first becomes the given user and group (and, with alarm
// seconds above 0, is ended by SIGALRM should it hang). Returns fn's result, 128 + the
// signal that ended the child, or 127 when the user could not be changed.
int runInChild(const std::function<int()>& fn, std::optional<uid_t> uid = std::nullopt,
               gid_t gid = kNoGroup, unsigned alarmSeconds = 0);

// In a child (see runInChild): makes folder read-only for this process alone, by a mount namespace of
// its own (which needs root); false where none can be had.
bool readOnlyHere(const std::string& folder);

// Whether the user may reach the folder: its path, every folder above it included, can be
// searched by that user (a private temporary folder above a test's closes it to others).
bool reachableBy(const std::string& folder, uid_t uid, gid_t gid = kNoGroup);

// unshare(1) by its full path; empty where it is missing.
std::string unshareTool();
// Command prefixes that run a program in a network namespace of its own (unshare(1); as root
// without a user namespace, else in one of its own), and in one two user namespaces deep whose
// id one namespace up is not the user's (as root: 4242 in the middle; else 0). Empty where
// unshare is missing or cannot make them here.
std::vector<std::string> inOtherNetwork();
std::vector<std::string> twoUserNamespacesDeep();

// A test machine's /run/user and /tmp below root (what was there goes), with the user's
// runtime folder or without; and that runtime folder made (mode 0700) later. False when it
// could not be made.
bool makeTestMachine(const std::string& root, const std::string& uid, bool runtime);
bool makeRuntimeFolder(const std::string& root, const std::string& uid);

// Another process that takes an exclusive flock on the file (created when missing) and
// holds it until it is killed; returns once the lock is held, or -1.
pid_t holdFlock(const std::string& file);

// Records count earlier downloads to site in the journal of temporaries that a start cannot use
// (each names a temporary in a folder of a long name, so its note is several lines long).
void recordUnusableDownloads(const std::string& site, int count);

// While it lives, the calling thread is held to the files' modes as any user is: a root
// thread gives up overriding them (it cannot read a file of mode 0 then). Elsewhere nothing
// changes.
class FileModesHold {
public:
    FileModesHold();
    ~FileModesHold();
    FileModesHold(const FileModesHold&) = delete;
    FileModesHold& operator=(const FileModesHold&) = delete;

private:
    bool dropped_ = false;
};

}  // namespace qel::test

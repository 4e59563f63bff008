#pragma once
// Start and shut-down of the main program: the process-wide objects, the start rules (own
// name, one instance, not while the configuration program runs) and the release in a
// fixed order with the closing lines of both logs.
#include <cstdint>
#include <string>
#include <vector>

namespace qel::foundation {

class ConfIOExportSource;
class InstanceGuard;
class RtError;
class ScreenLock;
struct MainContext;

// What the start needs besides the context.
struct ComMainEnv {
    // The hourglass of the start (may be null).
    ScreenLock* screen = nullptr;
    // Claims the "QelMain" instance name and keeps it for the life of the program; also
    // asks whether the configuration program runs. Null: the process list alone decides.
    InstanceGuard* guard = nullptr;
    // Where the process search looks: empty in the programs (every process of this user);
    // a test build gives its own folder, so that programs of these names run by anything
    // else never count (see processes::list).
    std::string processRoot;
    // The program's own name; empty: the file name behind /proc/self/exe.
    std::string ownName;
    // The configuration store's exports; null for the library.
    ConfIOExportSource* confSource = nullptr;
    // How long a refused start keeps trying to bring the running instance forward.
    int32_t activateWaitMs = 1000;
};

inline constexpr const char* kMainProgramName = "QelMain";
inline constexpr const char* kConfProgramName = "QelConf";

// Creates the objects, opens the logs and applies the start rules. False after a refusal
// or failure, when the exit sequence (boxes, release, normal pointer) has run; the caller
// then ends the process with code 1.
bool comMain_Preprocessing(MainContext& ctx, ComMainEnv& env);

// Releases everything in order; the logs get their closing lines when they were opened.
void comMain_Postprocessing(MainContext& ctx);

// gPendingErrMsg = text (with the configuration store's code and message unless
// bNoConfErr), logged when the main log is open. Returns an empty text.
std::string comMain_AddConfErrMsg(MainContext& ctx, const std::string& text, bool bNoConfErr);

// Shows (and logs) the current run-time error and the pending error text, each as
// "comMain:" + routine + CR LF + text. The pending text stays.
void comMain_ShowError(MainContext& ctx, const std::string& routine, const RtError* current);

// The refusal of a start of program inside a user namespace that has no instance lock: the
// process list cannot stand in there, as it sees none of the user's processes outside.
std::string instanceUnseen(const std::string& program);

// The log lines of program's instance claim (both programs write them): what the claim met on
// its way to the locks, and the lock that showed the program running already.
std::vector<std::string> instanceClaimLines(const InstanceGuard& guard, const std::string& program);

// The file name behind /proc/self/exe (empty when it cannot be read).
std::string comMain_OwnProgramName();

}  // namespace qel::foundation

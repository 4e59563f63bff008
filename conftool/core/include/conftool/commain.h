#pragma once
// Start and shut-down of the configuration program: the process-wide objects, the command
// line, the start rules (own name, one instance, not beside the main program), the error
// reports and two small text routines.
#include <cstdint>
#include <functional>
#include <string>

namespace qel::foundation {
class ConfIOExportSource;
class InstanceGuard;
class RtError;
}  // namespace qel::foundation

namespace qel::conftool {

struct ConfContext;

inline constexpr const char* kConfProgramName = "QelConf";
inline constexpr const char* kConfMessageName = "QelConf.exe";
inline constexpr const char* kMainProgramName = "QelMain";

// What the start needs besides the context.
struct ConfStartEnv {
    // The configuration store's exports (also its data-folder call); null for the library.
    foundation::ConfIOExportSource* confSource = nullptr;
    // Takes the "QelConf" lock for the life of the program (null: no lock is taken).
    foundation::InstanceGuard* guard = nullptr;
    // Where the process search looks: empty in the program (every process of this user);
    // a test build gives its own folder (see processes::list).
    std::string processRoot;
    // The program's own file name; empty: the name behind /proc/self/exe.
    std::string ownName;
    // The command line after the program's name.
    std::string commandLine;
    // The busy pointer on (true) or off.
    std::function<void(bool)> busyPointer;
    // Creates the folder picker (hidden).
    std::function<void()> createPicker;
    // Builds the component version list.
    std::function<void()> createVersionList;
    // How long a refused start keeps trying to bring the running instance forward.
    int32_t activateWaitMs = 1000;
};

// Start-up up to the configuration window: false after a refusal or failure, when the
// exit path (report, release, normal pointer) has run; the process then ends.
bool comMain_Main(ConfContext& ctx, ConfStartEnv& env);

// Releases the process-wide objects; the log gets its closing line. Safe to call twice.
void comMain_TerminateApp(ConfContext& ctx);

// gPendingErrMsg = text (with the store's code and message unless withoutStoreError), then
// logged under machine 0.
void comMain_LogConfIOError(ConfContext& ctx, const std::string& text, bool withoutStoreError);

// Shows and logs the run-time error and the pending text, each as "comMain:" + routine +
// CR LF + text. The pending text stays.
void comMain_ErrorReport(ConfContext& ctx, const std::string& routine, const foundation::RtError* current);

void comMain_ParseCommandLine(ConfContext& ctx, const std::string& commandLine);

// The text before the first NUL; a text without one is a run-time error.
std::string comMain_TrimNull(const std::string& text);

// The folder with a trailing "/" (empty stays empty).
std::string comMain_AddLastYen(const std::string& folder);

// The window's error report: "frmMain:" + label + CR LF + the run-time error, then the
// same with gPendingErrMsg; each shown and logged under the machine shown.
void frmMain_ErrorReport(ConfContext& ctx, const std::string& label, const foundation::RtError* current = nullptr);

// A command-line number: an optional sign and decimal digits that fill the whole value,
// within 32 bits; else a conversion error (RtError).
int32_t comMain_ParseOptionNumber(const std::string& value);

}  // namespace qel::conftool

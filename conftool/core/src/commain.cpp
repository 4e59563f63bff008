/*
 * Starts and ends the program around one ConfContext, with the helpers for text, options and error
 * reports that this takes. comMain_Main fills the context in an order set by dependence: the data
 * folder, then the store, whose install data gives the log's folder and the language, then
 * options, texts, the check for other instances, and the type lists. A step that stops the start
 * goes through one exit, which reports what is pending in gPendingErrMsg, calls
 * comMain_TerminateApp and returns false. comMain_TerminateApp copes with a context that is filled
 * only in part.
 */
#include "conftool/commain.h"

#include "conftool/confcontext.h"
#include "conftool/linkcheck.h"

#include "foundation/cmdlineopt.h"
#include "foundation/commain.h"
#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/processlist.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/syserr.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>
#include <unistd.h>

namespace qel::conftool {

using namespace foundation;

namespace {

constexpr int32_t kTextTitle = 0;
constexpr int32_t kTextAlreadyRunning = 1;
constexpr int32_t kTextMainRunning = 306;
constexpr int32_t kTextNameChanged = 312;

using GetCommonDataFolder2Fn = int32_t (*)(char*, int32_t);

// The name a read-only instance listens on.
std::string readOnlyInstanceName(int32_t pid) {
    // Pid 412 gives the program's name with ".412" behind it. The claim of a read-only start and
    // the search of a normal one both build the name here, so the two agree.
    return std::string(kConfProgramName) + "." + std::to_string(pid);
}

// The running instance comes forward: the first of holders that takes the request; a
// request none can take now is repeated for a while.
void activateRunningInstance(ConfContext& ctx, const ConfStartEnv& env,
                             const std::vector<std::string>& holders) {
    InstanceGuard fallback;
    const InstanceGuard& guard = env.guard ? *env.guard : fallback;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(env.activateWaitMs);
    int rc = 0;
    for (;;) {
        for (const std::string& holder : holders)
            if ((rc = guard.notifyRunning(holder)) == 0) return;
        // The time is looked at after a round, so one full round is made even with a wait of 0. A
        // failure ends in the log line below, with the code of the last request.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ctx.log(0,
            std::string("Cannot activate the running ") + kConfProgramName + ": " + systemErrorText(rc));
}

// Step 2: the store's data folder.
int32_t commonDataFolder(ConfStartEnv& env, std::string& folder) {
    ConfIOExportSource& source = env.confSource ? *env.confSource : confIOLibrarySource();
    // The cast fixes the signature by hand: a char buffer and its length in, int32_t back. The
    // compiler would not notice a changed export.
    auto fn = reinterpret_cast<GetCommonDataFolder2Fn>(source.lookup("GetCommonDataFolder2"));
    if (!fn)
        throw RtError(kErrEntryPoint, "Can't find DLL entry point GetCommonDataFolder2 in " + source.libraryName());
    // The export must put a NUL into the 260 bytes, since comMain_TrimNull throws without one. On
    // a non-zero result folder stays untouched.
    std::string buf(260, ' ');
    const int32_t rc = fn(buf.data(), 260);
    if (rc == 0) folder = comMain_TrimNull(buf);
    return rc;
}

}  // namespace

// Cuts at the first NUL: "ab", a NUL and blanks give "ab". Empty text is returned empty, but text
// without a NUL is an error.
std::string comMain_TrimNull(const std::string& text) {
    if (text.empty()) return {};
    const std::size_t nul = text.find('\0');
    if (nul == std::string::npos) throw makeRtError(kErrInvalidArgument);
    return text.substr(0, nul);
}

std::string comMain_AddLastYen(const std::string& folder) {
    // An empty folder stays empty; adding "/" would make it the root.
    if (folder.empty()) return {};
    return folder.back() == '/' ? folder : folder + "/";
}

// Takes a decimal whole number with an optional sign and nothing around it. "-12" is read as 12
// after the sign is skipped, then negated; "12a", "-" and "" give a type mismatch, "3000000000" an
// overflow.
int32_t comMain_ParseOptionNumber(const std::string& value) {
    const char* b = value.data();
    const char* e = value.data() + value.size();
    const bool negative = b != e && *b == '-';
    if (b != e && (*b == '+' || *b == '-')) ++b;
    if (b == e) throw makeRtError(kErrTypeMismatch);
    for (const char* p = b; p != e; ++p)
        if (*p < '0' || *p > '9') throw makeRtError(kErrTypeMismatch);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    // The characters are known to be digits here, so a failure means more than int64_t holds.
    if (ec != std::errc() || p != e) throw makeRtError(kErrOverflow);
    if (negative) v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw makeRtError(kErrOverflow);
    return static_cast<int32_t>(v);
}

// Replaces the pending text and logs it at once; the box comes later, when comMain_ErrorReport
// shows what is pending. withoutStoreError leaves out the store's last code, for failures that did
// not come from the store.
void comMain_LogConfIOError(ConfContext& ctx, const std::string& text, bool withoutStoreError) {
    ctx.gPendingErrMsg = text;
    if (!withoutStoreError) {
        const int32_t code = ctx.gConfIO ? ctx.gConfIO->pConfErrCode() : 0;
        const std::string msg = ctx.gConfIO ? ctx.gConfIO->pConfErrMsg() : std::string();
        ctx.gPendingErrMsg += " gConfIO Err=" + std::to_string(code) + "\r\nMsg=" + msg;
    }
    ctx.log(0, ctx.gPendingErrMsg);
}

// Shows up to two boxes, one for the error in hand and one for the pending text. The pending text
// is not cleared here, so a caller that has already told the user clears it first.
void comMain_ErrorReport(ConfContext& ctx, const std::string& routine, const RtError* current) {
    if (current) {
        const std::string text = "comMain:" + routine + "\r\n" + current->description;
        ctx.prompt.show(text, "", kPromptOk);
        ctx.log(0, text);
    }
    if (!ctx.gPendingErrMsg.empty()) {
        const std::string text = "comMain:" + routine + "\r\n" + ctx.gPendingErrMsg;
        ctx.prompt.show(text, "", kPromptOk);
        ctx.log(0, text);
    }
}

// Logs before it shows, so the entry is made before the box waits for an answer. The entry goes
// under the number from shownMcnNo, or 0 when that is not set.
void frmMain_ErrorReport(ConfContext& ctx, const std::string& label, const RtError* current) {
    const int32_t mcnNo = ctx.shownMcnNo ? ctx.shownMcnNo() : 0;
    if (current) {
        const std::string text = "frmMain:" + label + "\r\n" + current->description;
        ctx.log(mcnNo, text);
        ctx.prompt.show(text, "", kPromptOk);
    }
    if (!ctx.gPendingErrMsg.empty()) {
        const std::string text = "frmMain:" + label + "\r\n" + ctx.gPendingErrMsg;
        ctx.log(mcnNo, text);
        ctx.prompt.show(text, "", kPromptOk);
    }
}

void comMain_ParseCommandLine(ConfContext& ctx, const std::string& commandLine) {
    // Made before the parsing, so that comMain_Main can read the options even after a failed
    // parse.
    ctx.gCmdLineOptions = std::make_unique<CmdLineOptions>();
    ctx.gCmdLineOptions->Initialize();
    CmdLineOpt parser;
    parser.Initialize();
    parser.KeyValConnecter = "=";
    // One try covers both options: with OPTMASK=abc the type mismatch is reported and LANGID is
    // not read. The start goes on with what was set so far.
    try {
        parser.Parse(commandLine);
        std::string value;
        if (parser.Value("OPTMASK", value) && !value.empty())
            ctx.gCmdLineOptions->pSetOptionMask1(comMain_ParseOptionNumber(value));
        if (parser.Value("LANGID", value) && !value.empty())
            ctx.gCmdLineOptions->pLangID(comMain_ParseOptionNumber(value));
    } catch (const RtError& e) {
        comMain_ErrorReport(ctx, "ParseCommandLine", &e);
    }
    parser.Terminate();
}

bool comMain_Main(ConfContext& ctx, ConfStartEnv& env) {
    std::unique_ptr<ProcessList> processes;
    auto busy = [&](bool on) {
        if (env.busyPointer) env.busyPointer(on);
    };
    auto exitPath = [&](const RtError* current) {
        // The report comes first because it writes to the log, which comMain_TerminateApp closes.
        // With nullptr just the pending text is shown, if there is one.
        comMain_ErrorReport(ctx, "Main", current);
        processes.reset();
        comMain_TerminateApp(ctx);
        busy(false);
        return false;
    };
    // Boxes before the texts are read carry the program's name.
    ctx.prompt.setProgramTitle(kConfProgramName);
    try {
        busy(true);
        std::string dataFolder;
        if (commonDataFolder(env, dataFolder) != 0) {
            comMain_LogConfIOError(ctx, "Cannot Get Data Folder", true);
            return exitPath(nullptr);
        }
        ctx.gCommonDataFolder = dataFolder;
        // Paths are built later as folder + "/Name", so "/data//" becomes "/data"; a lone "/" is
        // kept.
        while (ctx.gCommonDataFolder.size() > 1 && ctx.gCommonDataFolder.back() == '/')
            ctx.gCommonDataFolder.pop_back();
        if (ctx.gCommonDataFolder.empty()) {
            comMain_LogConfIOError(ctx, "gCommonDataFolder length=0", true);
            return exitPath(nullptr);
        }
        const folders::FolderResult appData = folders::commonAppData();
        if (!appData.ok()) {
            ctx.gPendingErrMsg = "SHGetFolderPath(CSIDL_COMMON_APPDATA)=" + std::to_string(appData.error);
            return exitPath(nullptr);
        }
        ctx.gCommonAppData = appData.path;
        if (ctx.gCommonAppData.empty()) {
            ctx.gPendingErrMsg = "SHGetFolderPath(CSIDL_COMMON_APPDATA) length=0";
            return exitPath(nullptr);
        }

        ctx.gConfIO = std::make_unique<clsConfIO>(ctx.prompt, env.confSource);
        ctx.gConfInstall = std::make_unique<clsConfIO_Install>();
        ctx.gConfPosition = std::make_unique<clsConfIO_ComQelPosition>();
        ctx.gConfMcn = std::make_unique<clsConfIO_Mcn>();
        if (ctx.gConfIO->mInitialize() != 0) {
            comMain_LogConfIOError(ctx, "Cannot Initialize QelConfIO.DLL", false);
            return exitPath(nullptr);
        }
        if (ctx.gConfIO->mGetInstallData(*ctx.gConfInstall) != 0) {
            comMain_LogConfIOError(ctx, "Cannot Get Installation information", false);
            return exitPath(nullptr);
        }
        ctx.gAppFolder = ctx.gConfInstall->AppFolder;
        if (ctx.gAppFolder.empty()) {
            comMain_LogConfIOError(ctx, "Cannot Get Install folder", false);
            return exitPath(nullptr);
        }

        ctx.gLogConf = std::make_unique<LogLib>();
        // The log lies below the install folder, so it cannot be opened before the store has been
        // read.
        const std::string logPath = ctx.gAppFolder + "/Log/QelConf.txt";
        if (ctx.gLogConf->OpenLog(logPath) != 0) {
            comMain_LogConfIOError(ctx, "Cannot OpenLog(" + logPath + ")", true);
            return exitPath(nullptr);
        }
        ctx.gLogConfOpened = true;
        ctx.log(1, "======= QelConf.exe is started ========");
        ctx.gConfIO->pSetLog(ctx.gLogConf.get());

        ctx.gLanguage = ctx.gConfInstall->Language;
        comMain_ParseCommandLine(ctx, env.commandLine);
        if (ctx.gCmdLineOptions->pReadOnly()) ctx.gReadOnly = true;

        ctx.gResource = std::make_unique<Resource>(&ctx.prompt);
        // A LANGID above 0 wins over the installed language; 0 or less leaves that in place.
        if (ctx.gCmdLineOptions->pLangID() > 0) ctx.gLanguage = ctx.gCmdLineOptions->pLangID();
        if (!ctx.gResource->Initialize(ctx.gLanguage, ctx.gCommonDataFolder, kConfMessageName))
            ctx.prompt.show("Loading language data is failed\r\n" + ctx.gResource->mErrorMessage, "", kPromptOk);
        ctx.prompt.setProgramTitle(ctx.text(kTextTitle));

        // A renamed copy does not run.
        const std::string own = env.ownName.empty() ? foundation::comMain_OwnProgramName() : env.ownName;
        if (own != kConfProgramName) {
            ctx.prompt.show(ctx.text(kTextNameChanged), "", kPromptOk);
            return exitPath(nullptr);
        }

        // Read-only starts skip both the search for another instance and the one for the main
        // program.
        if (!ctx.gReadOnly) {
            // One instance per user. A normal instance holds the program's name; a read-only
            // one holds a name of its own, so the name search finds it as well.
            processes = std::make_unique<ProcessList>(env.processRoot);
            const InstanceClaim claim = env.guard ? env.guard->claim(kConfProgramName) : InstanceClaim::Failed;
            // The process list below is asked in any case; it stands in for the lock too, but
            // not inside a user namespace.
            if (env.guard)
                for (const std::string& line :
                     foundation::instanceClaimLines(*env.guard, kConfProgramName))
                    ctx.log(0, line);
            // The lock is not held here and, inside a user namespace, the process list cannot
            // stand in for it: another instance could go unseen, so the start is refused.
            if (claim != InstanceClaim::Running && env.guard && !env.guard->lockHeld() &&
                qel::processes::inUserNamespace()) {
                ctx.gPendingErrMsg = foundation::instanceUnseen(kConfProgramName);
                return exitPath(nullptr);
            }
            std::vector<std::string> holders;
            if (claim == InstanceClaim::Running) holders.push_back(kConfProgramName);
            int32_t pid = 0;
            // The list is searched only when the claim met no running instance. With claim Failed
            // and pid 412 the holders are the name with ".412" first, then the plain name.
            if (holders.empty() && processes->FindSameNameProcess(kConfProgramName, pid) == 0 &&
                pid > 0) {
                holders.push_back(readOnlyInstanceName(pid));
                // Without the name of its own, the one found may be the normal instance.
                if (claim == InstanceClaim::Failed) holders.push_back(kConfProgramName);
            }
            if (!holders.empty()) {
                ctx.prompt.show(ctx.text(kTextAlreadyRunning), "", kPromptOk);
                // The user has had the box; with no pending text exitPath shows no second one.
                ctx.gPendingErrMsg.clear();
                activateRunningInstance(ctx, env, holders);
                return exitPath(nullptr);
            }
            int32_t mainPid = 0;
            const bool mainByName = processes->FindProcess(kMainProgramName, mainPid) == 0 && mainPid > 0;
            const InstanceGuard probe;
            if (mainByName || (env.guard ? *env.guard : probe).isRunning(kMainProgramName)) {
                ctx.prompt.show(ctx.text(kTextMainRunning), "", kPromptOk);
                ctx.gPendingErrMsg.clear();
                return exitPath(nullptr);
            }
            processes.reset();
        } else if (env.guard) {
            // Read-only use never holds the program's name, only one of its own: a normal
            // start finds it by name and brings its window forward through that one.
            env.guard->claim(readOnlyInstanceName(::getpid()));
        }

        ctx.gCncTypeCol = std::make_unique<CncTypeCol>(ctx.prompt);
        ctx.gCncTypeCol->pInitialize(ctx.gLogConf.get());
        ctx.gEthernetType = std::make_unique<EthernetType>(ctx.prompt);
        ctx.gEthernetType->pInitialize(ctx.gLogConf.get());
        if (env.createPicker) env.createPicker();
        ctx.gVersionList.clear();
        if (env.createVersionList) env.createVersionList();
        // On success the busy pointer is left on; exitPath is what turns it off.
        return true;
    } catch (const RtError& e) {
        return exitPath(&e);
    } catch (const std::exception& e) {
        // Wrapped so that the report can take it; the report uses the description and not the
        // number.
        RtError err(kErrInvalidArgument, e.what());
        return exitPath(&err);
    }
}

// Objects that need an ending call are tested for null first, so this also serves a start that
// stopped halfway, or a second call. What it frees must not be used afterwards.
void comMain_TerminateApp(ConfContext& ctx) {
    // Checks still running go on by themselves; those that ended leave no zombie.
    LinkCheck_ReapEnded(ctx);
    if (ctx.gResource) {
        ctx.gResource->Terminate();
        ctx.gResource.reset();
    }
    if (ctx.gCmdLineOptions) {
        ctx.gCmdLineOptions->Terminate();
        ctx.gCmdLineOptions.reset();
    }
    if (ctx.gConfIO) {
        // The store was given a plain pointer to the log; it is taken back before the log is
        // destroyed below.
        ctx.gConfIO->pSetLog(nullptr);
        ctx.gConfIO->mTerminate();
        ctx.gConfIO.reset();
    }
    if (ctx.gLogConf) {
        if (ctx.gLogConfOpened) {
            ctx.log(1, "======= QelConf.exe is terminated ========");
            // A failed close is swallowed so that the rest is still released.
            try {
                ctx.gLogConf->CloseLog();
            } catch (const std::exception&) {
            }
        }
        ctx.gLogConfOpened = false;
        ctx.gLogConf.reset();
    }
    ctx.gVersionList.clear();
    ctx.gConfInstall.reset();
    ctx.gConfPosition.reset();
    ctx.gConfMcn.reset();
    if (ctx.gCncTypeCol) {
        ctx.gCncTypeCol->pTerminate();
        ctx.gCncTypeCol.reset();
    }
    if (ctx.gEthernetType) {
        ctx.gEthernetType->pTerminate();
        ctx.gEthernetType.reset();
    }
}

}  // namespace qel::conftool

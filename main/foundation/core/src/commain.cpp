/*
 * Starts the program and takes it down again. comMain_Preprocessing opens the configuration store,
 * reads the install data, loads the texts, opens two logs, checks the program name and that
 * neither this program nor the configuration program runs already, then makes the CNC type
 * collection. What it builds sits in MainContext. Failures share one exit path: comMain_ShowError
 * shows and logs, comMain_Postprocessing releases, and false is returned. Store and log failures
 * leave their text in gPendingErrMsg for it.
 */
#include "foundation/commain.h"

#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/processlist.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/screenlock.h"
#include "platform/processes.h"
#include "platform/syserr.h"

#include <chrono>
#include <climits>
#include <exception>
#include <thread>
#include <unistd.h>

namespace qel::foundation {
namespace {

constexpr int32_t kTextTitle = 0;
constexpr int32_t kTextConfRunning = 659;
constexpr int32_t kTextNameChanged = 682;
constexpr int32_t kTextAlreadyRunning = 684;

void writeMainLog(MainContext& ctx, const std::string& text) {
    // Before the log is open the text is dropped without a sign. The pointer alone does not tell,
    // as the LogLib object exists before OpenLog has succeeded.
    if (!ctx.gLogMain || !ctx.gLogMainOpened) return;
    try {
        ctx.gLogMain->WriteLog(0, text);
    } catch (const std::exception&) {
        // The box has told the user.
    }
}

void writeLog(LogLib& log, const std::string& text) {
    try {
        log.WriteLog(0, text);
    } catch (const std::exception&) {
        // Nothing more to do at this point.
    }
}

std::string withoutLineBreaks(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\n' && c != '\r') out += c;
    return out;
}

// The running instance comes forward. It takes requests from the moment it holds its name
// (they wait in its queue while it starts); a request it cannot take now is repeated for a
// while, and one that never arrives is only logged.
void activateRunningInstance(MainContext& ctx, const ComMainEnv& env) {
    // Stands in when the caller has no guard; declared first so that the reference below stays
    // valid to the end.
    InstanceGuard fallback;
    const InstanceGuard& guard = env.guard ? *env.guard : fallback;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(env.activateWaitMs);
    int rc = 0;
    // Tries at least once, even with a wait of 0. With activateWaitMs at 120 the tries fall at
    // about 0, 50, 100 and 150 ms, and the last one ends the loop. The steady clock keeps a
    // changed system time out of it.
    for (;;) {
        rc = guard.notifyRunning(kMainProgramName);
        if (rc == 0 || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (rc != 0)
        writeMainLog(ctx, std::string("Cannot activate the running ") + kMainProgramName + ": " + systemErrorText(rc));
}

}  // namespace

std::string instanceUnseen(const std::string& program) {
    // The process list shows none of the user's processes outside this user namespace.
    return "Without its instance lock, " + program +
           " cannot tell inside a user namespace whether it runs already, and does not start.";
}

std::vector<std::string> instanceClaimLines(const InstanceGuard& guard, const std::string& program) {
    std::vector<std::string> lines;
    if (!guard.lockProblem().empty())
        lines.push_back("Instance lock of " + program + ": " + guard.lockProblem());
    if (!guard.runningLock().empty())
        lines.push_back(program + " runs already: its instance lock " + guard.runningLock() +
                        " is held");
    return lines;
}

std::string comMain_OwnProgramName() {
    char buf[PATH_MAX];
    // readlink adds no NUL, so the path is built from the length n. Linux appends " (deleted)"
    // when the running file was removed or replaced: "/opt/a/prog (deleted)" gives "prog". A
    // failed read gives an empty name.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces the pending text and logs it if the log is open. bNoConfErr is true for failures
// outside the store, where the store's code and message would mislead. The result is an empty
// string in every case; the text travels in gPendingErrMsg.
std::string comMain_AddConfErrMsg(MainContext& ctx, const std::string& text, bool bNoConfErr) {
    ctx.gPendingErrMsg = text;
    if (!bNoConfErr) {
        const int32_t code = ctx.gConfIO ? ctx.gConfIO->pConfErrCode() : 0;
        const std::string msg = ctx.gConfIO ? ctx.gConfIO->pConfErrMsg() : std::string();
        ctx.gPendingErrMsg += " gConfIO Err=" + std::to_string(code) + "\r\nMsg=" + msg;
    }
    writeMainLog(ctx, ctx.gPendingErrMsg);
    return {};
}

// Up to two boxes: the caught error first, then the pending text. With neither it shows nothing,
// which suits the exits that have already shown their own box.
void comMain_ShowError(MainContext& ctx, const std::string& routine, const RtError* current) {
    if (current) {
        const std::string text = "comMain:" + routine + "\r\n" + current->description;
        ctx.prompt.show(text, "", kPromptOk);
        writeMainLog(ctx, text);
    }
    if (!ctx.gPendingErrMsg.empty()) {
        const std::string text = "comMain:" + routine + "\r\n" + ctx.gPendingErrMsg;
        ctx.prompt.show(text, "", kPromptOk);
        writeMainLog(ctx, text);
    }
}

bool comMain_Preprocessing(MainContext& ctx, ComMainEnv& env) {
    // Declared outside the try block so that exitSequence, called from the catch handlers too, can
    // release it.
    std::unique_ptr<ProcessList> processes;
    // The order counts: errors are shown and logged while the log is still open, and only then
    // does comMain_Postprocessing close it. Returns false so that each exit can return its result.
    auto exitSequence = [&](const RtError* current) {
        comMain_ShowError(ctx, "Preprocessing", current);
        processes.reset();
        comMain_Postprocessing(ctx);
        if (env.screen) env.screen->restorePointer();
        return false;
    };
    try {
        if (env.screen) env.screen->setHourglass();
        ctx.gLogMainOpened = false;
        ctx.gConfIO = std::make_unique<clsConfIO>(ctx.prompt, env.confSource);
        ctx.gConfInstall = std::make_unique<clsConfIO_Install>();
        ctx.gConfMcn = std::make_unique<clsConfIO_Mcn>();

        // The store comes before the language and the logs: failures up to the main log
        // reach no log.
        if (ctx.gConfIO->mInitialize() != 0) {
            comMain_AddConfErrMsg(ctx, "Cannot Initialize QelConfIO.DLL", false);
            return exitSequence(nullptr);
        }
        if (ctx.gConfIO->mGetInstallData(*ctx.gConfInstall) != 0) {
            comMain_AddConfErrMsg(ctx, "Cannot Get Installation information", false);
            return exitSequence(nullptr);
        }

        // The texts need the language and folder from the install data, and the title needs the
        // texts; from here on the prompt service has the title.
        ctx.gLanguage = ctx.gConfInstall->Language;
        Resource2_InitResource(ctx, ctx.gLanguage, ctx.gConfInstall->UserCommonDataFolder, "QelMain.exe");
        const std::string title = Resource2_GetResString(ctx, kTextTitle);
        ctx.prompt.setProgramTitle(title);

        ctx.gAppFolder = ctx.gConfInstall->AppFolder;
        // An empty folder would put the logs under "/Log" at the root of the file system.
        if (ctx.gAppFolder.empty()) {
            comMain_AddConfErrMsg(ctx, "Cannot Get Install folder", false);
            return exitSequence(nullptr);
        }

        ctx.gLogMain = std::make_unique<LogLib>();
        const std::string mainLog = ctx.gAppFolder + "/Log/QelMain.txt";
        if (ctx.gLogMain->OpenLog(mainLog) != 0) {
            comMain_AddConfErrMsg(ctx, "Cannot OpenLog(" + mainLog + ")", true);
            return exitSequence(nullptr);
        }
        ctx.gLogMainOpened = true;
        ctx.gLogMain->WriteLog(0, "======= QelMain.exe is started ========");
        // From here on the store's errors reach the log as well as the box; comMain_Postprocessing
        // takes the pointer back before the log goes.
        ctx.gConfIO->pSetLog(ctx.gLogMain.get());

        ctx.gLogFtp = std::make_unique<LogLib>();
        const std::string ftpLog = ctx.gAppFolder + "/Log/FtpClient.txt";
        if (ctx.gLogFtp->OpenLog(ftpLog) != 0) {
            comMain_AddConfErrMsg(ctx, "Cannot OpenLog(" + ftpLog + ")", true);
            return exitSequence(nullptr);
        }
        ctx.gLogFtpOpened = true;
        ctx.gLogFtp->WriteLog(0, "======= FtpClient Log is started ========");

        // The program's own file name: a renamed copy does not run.
        const std::string own = env.ownName.empty() ? comMain_OwnProgramName() : env.ownName;
        if (own != kMainProgramName) {
            const std::string text = Resource2_GetResString(ctx, kTextNameChanged);
            ctx.prompt.show(text, title, kPromptOk);
            writeMainLog(ctx, text);
            return exitSequence(nullptr);
        }

        // One instance per user: the instance lock and name decide; the process list stands
        // in when the name cannot be had, and when the lock cannot be had in every folder
        // where starts meet (the name alone reaches no instance in another network
        // namespace, and an instance that had no lock there is met nowhere else).
        processes = std::make_unique<ProcessList>(env.processRoot);
        // Without a guard the claim counts as failed, so the process list decides.
        const InstanceClaim claim = env.guard ? env.guard->claim(kMainProgramName) : InstanceClaim::Failed;
        bool running = claim == InstanceClaim::Running;
        if (env.guard)
            for (const std::string& line : instanceClaimLines(*env.guard, kMainProgramName))
                writeMainLog(ctx, line);
        if (claim == InstanceClaim::Failed && env.guard)
            writeMainLog(ctx, std::string("Cannot hold the instance name of ") + kMainProgramName +
                                  ": " + systemErrorText(env.guard->error()));
        // Has to come before the process search: in a user namespace an empty search result would
        // read as not running.
        if (!running && env.guard && !env.guard->lockHeld() && qel::processes::inUserNamespace()) {
            ctx.gPendingErrMsg = instanceUnseen(kMainProgramName);
            return exitSequence(nullptr);
        }
        // Taken can only come from a guard, so env.guard is not null in the second test. The
        // search replaces running, and one that fails counts as no other instance.
        if (claim == InstanceClaim::Failed ||
            (claim == InstanceClaim::Taken && !env.guard->lockInEveryFolder())) {
            int32_t pid = 0;
            running = processes->FindSameNameProcess(kMainProgramName, pid) == 0 && pid >= 1;
        }
        if (running) {
            const std::string text = Resource2_GetResString(ctx, kTextAlreadyRunning);
            ctx.prompt.show(text, title, kPromptOk);
            writeMainLog(ctx, text);
            if (env.guard) env.guard->release();  // else the request below would reach this start
            activateRunningInstance(ctx, env);
            return exitSequence(nullptr);
        }

        // Not while the configuration program runs (a search that fails counts as none).
        int32_t confPid = 0;
        const bool confByName = processes->FindProcess(kConfProgramName, confPid) == 0 && confPid >= 1;
        // Either sign is enough: a process of that name, or an instance that env.guard reports.
        if (confByName || (env.guard && env.guard->isRunning(kConfProgramName))) {
            const std::string text = Resource2_GetResString(ctx, kTextConfRunning);
            ctx.prompt.show(text, title, kPromptOk);
            writeMainLog(ctx, withoutLineBreaks(text));
            return exitSequence(nullptr);
        }

        processes.reset();
        ctx.gCncTypeCol = std::make_unique<CncTypeCol>(ctx.prompt);
        ctx.gCncTypeCol->pInitialize(ctx.gLogMain.get());
        // The hourglass stays until the main window unlocks its screen.
        return true;
    } catch (const RtError& e) {
        return exitSequence(&e);
    } catch (const std::exception& e) {
        // comMain_ShowError takes an RtError, so other exceptions are wrapped and keep their text.
        RtError err(kErrInvalidArgument, e.what());
        return exitSequence(&err);
    }
}

void comMain_Postprocessing(MainContext& ctx) {
    // The store goes first and lets go of the log before the log is closed. mTerminate is called
    // even after a failed mInitialize. Objects are tested before use, so after a start that
    // stopped half way only what exists is taken down.
    if (ctx.gConfIO) {
        ctx.gConfIO->pSetLog(nullptr);
        ctx.gConfIO->mTerminate();
        ctx.gConfIO.reset();
    }
    if (ctx.gLogMain && ctx.gLogMainOpened) {
        writeLog(*ctx.gLogMain, "======= QelMain.exe is terminated ========");
        // A log that fails to close must not stop the rest of the teardown.
        try {
            ctx.gLogMain->CloseLog();
        } catch (const std::exception&) {
        }
        ctx.gLogMain.reset();
    }
    if (ctx.gLogFtp && ctx.gLogFtpOpened) {
        writeLog(*ctx.gLogFtp, "======= FptClient Log is terminated ========");
        try {
            ctx.gLogFtp->CloseLog();
        } catch (const std::exception&) {
        }
        ctx.gLogFtp.reset();
    }
    ctx.gConfInstall.reset();
    ctx.gConfMcn.reset();
    if (ctx.gCncTypeCol) {
        ctx.gCncTypeCol->pTerminate();
        ctx.gCncTypeCol.reset();
    }
    if (ctx.gCncDataCol) {
        ctx.gCncDataCol->pTerminate();
        ctx.gCncDataCol.reset();
    }
    Resource2_TermResource(ctx);
    ctx.gEnableMcnList.clear();
}

}  // namespace qel::foundation

/*
 * Starts the external Ethprobe program to check a CNC or data server link with the values of a
 * settings page. Each click handler encodes its secret, builds the argument vector and hands both
 * to one shared starter, which writes the secret to the child's standard input so that it does not
 * appear among the arguments. The handlers do not wait for a result: the process ids collect in
 * ctx.startedProbes, and ended children are reaped from there later.
 */
#include "conftool/linkcheck.h"

#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/inputrules.h"
#include "conftool/textcoder.h"

#include "foundation/process.h"
#include "foundation/rterror.h"
#include "platform/folders.h"
#include "platform/syserr.h"
#include "platform/wipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qel::conftool {

using namespace foundation;

namespace {

// The typed text goes through int32_t, so the program receives a plain decimal integer and not the
// user's spelling.
std::string number(const std::string& text) { return std::to_string(static_cast<int32_t>(Rules_NumberValue(text))); }

std::string probePath(const ConfContext& ctx) {
    // A configured path wins; when the application folder cannot be found, the current folder is
    // used.
    if (!ctx.ethprobePath.empty()) return ctx.ethprobePath;
    const auto app = folders::applicationFolder();
    return (app.ok() ? app.path : std::string(".")) + "/Ethprobe";
}

// Starts the program with secrets on its standard input; a start failure is reported under
// label with the argument vector.
void startProbe(ConfContext& ctx, const std::string& label, const std::vector<std::string>& argv,
                std::string secrets) {
    LinkCheck_ReapEnded(ctx);
    // A program that ends before reading must not end us with it.
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2] = {-1, -1};
    int err = 0;
    pid_t pid = 0;
    // Close-on-exec keeps the write end out of the child; with a copy of its own it would never
    // see the end of its input.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        err = errno;
    } else {
        pid = Process_StartProcess(argv, "", &err, fds[0]);
        ::close(fds[0]);
        if (pid != 0) {
            // Far below the pipe's size: the write never waits for the reader.
            ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
            std::size_t done = 0;
            // A partial write continues at done and EINTR retries; any other failure ends the
            // loop. The pid is kept even then, because the child still has to be reaped.
            while (done < secrets.size()) {
                const ssize_t n = ::write(fds[1], secrets.data() + done, secrets.size() - done);
                if (n > 0) done += static_cast<std::size_t>(n);
                else if (n < 0 && errno == EINTR) continue;
                else break;
            }
            ctx.startedProbes.push_back(pid);
        }
        ::close(fds[1]);
    }
    wipe(secrets);
    // pid is 0 after a failed pipe as well as a failed start, and err belongs to whichever failed.
    if (pid == 0) {
        const RtError e(err, systemErrorText(err));
        frmMain_ErrorReport(ctx, label + "\r\n[" + LinkCheck_ShowArgv(argv) + "]", &e);
    }
}

}  // namespace

// Joins the arguments for display, quoting an empty one or one with a blank or tab: p, an empty
// argument and a b become p "" "a b". Inner quotes are not escaped, so the line cannot be split
// back reliably.
std::string LinkCheck_ShowArgv(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += ' ';
        line += a.empty() || a.find_first_of(" \t") != std::string::npos ? "\"" + a + "\"" : a;
    }
    return line;
}

void LinkCheck_ReapEnded(ConfContext& ctx) {
    std::vector<pid_t> running;
    for (pid_t pid : ctx.startedProbes) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        // 0 means still running. An ended child, or one that can no longer be waited for, drops
        // out of the list.
        if (r == 0) running.push_back(pid);
    }
    ctx.startedProbes = std::move(running);
}

void frmMain_cmdConfirmNoxapi2Comm_Click(ConfContext& ctx, const CncLinkValues& page) {
    const std::string label = "cmdConfirmNoxapi2Comm_Click";
    try {
        // An empty code has to be refused here, since the encoder accepts empty text as a success.
        if (page.useAccessCode && (page.accessCode.empty() || Rules_NumberValue(page.accessCode) == 0)) {
            ctx.gPendingErrMsg = ctx.text(315);
            frmMain_ErrorReport(ctx, label);
            return;
        }
        ctx.gPendingErrMsg.clear();
        std::string encoded;
        if (page.useAccessCode && !frmMain_TextEncoder(ctx, page.accessCode, encoded)) {
            // The encoder can fail without leaving a message; one that it did leave is kept.
            if (ctx.gPendingErrMsg.empty()) ctx.gPendingErrMsg = ctx.text(316);
            frmMain_ErrorReport(ctx, label);
            return;
        }
        std::vector<std::string> argv = {probePath(ctx),          "/TCP_PORT",  number(page.portText),
                                         "/NOXLIB_TMOUT",         number(page.timeoutText),
                                         "/LOCALEID",             std::to_string(ctx.gLanguage),
                                         "/X",                    "35"};
        std::string secrets;
        if (page.useAccessCode) {
            argv.insert(argv.end(), {"/SECRETS_FD", "0"});
            secrets = "ACCESS_CODE=" + encoded + "\n";
        }
        // secrets holds its own copy by now, which startProbe wipes after writing it.
        wipe(encoded);
        argv.push_back(page.host + ";");
        startProbe(ctx, label + ":Failed to Shell ", argv, std::move(secrets));
    } catch (const RtError& e) {
        frmMain_ErrorReport(ctx, label, &e);
    }
}

void frmMain_cmdConfirmDataServerComm_Click(ConfContext& ctx, const FtpLinkValues& page) {
    const std::string label = "cmdConfirmDataServerComm_Click";
    try {
        ctx.gPendingErrMsg.clear();
        std::string encoded;
        // An empty password passes and encodes to empty text; the child then reads FTP_PASSWD=
        // with nothing behind it.
        if (!frmMain_TextEncoder(ctx, page.password, encoded)) {
            if (ctx.gPendingErrMsg.empty()) ctx.gPendingErrMsg = ctx.text(318);
            frmMain_ErrorReport(ctx, label);
            return;
        }
        const std::vector<std::string> argv = {probePath(ctx), "/FTP_USER",  page.user,
                                               "/FTP_PORT",    number(page.portText),
                                               "/LOCALEID",    std::to_string(ctx.gLanguage),
                                               "/X",           "41",
                                               "/SECRETS_FD",  "0",
                                               page.host};
        std::string secrets = "FTP_PASSWD=" + encoded + "\n";
        wipe(encoded);
        startProbe(ctx, label + ":Failed to Shell", argv, std::move(secrets));
    } catch (const RtError& e) {
        frmMain_ErrorReport(ctx, label, &e);
    }
}

}  // namespace qel::conftool

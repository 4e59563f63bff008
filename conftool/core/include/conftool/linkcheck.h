#pragma once
// The link checks of the two link pages: each starts the diagnosis program Ethprobe with the
// page's values as typed and does not wait for it. A secret (the encoded access code or FTP
// password) never goes on the command line, which any local user can read: it is written to
// a pipe that becomes the program's standard input, and "/SECRETS_FD 0" tells it so.
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::conftool {

struct ConfContext;

// The CNC-library page as typed.
struct CncLinkValues {
    std::string host;         // txtCncHostName
    std::string portText;     // txtNoxlibPortNo
    std::string timeoutText;  // txtNoxlibTimeout
    bool useAccessCode = false;
    std::string accessCode;   // txtAccessCode, plain
};

// The FTP page as typed.
struct FtpLinkValues {
    std::string host;      // txtFtpHostName
    std::string user;      // txtFtpUserName
    std::string password;  // txtFtpPassword, plain
    std::string portText;  // txtFtpPortNo
};

void frmMain_cmdConfirmNoxapi2Comm_Click(ConfContext& ctx, const CncLinkValues& page);
void frmMain_cmdConfirmDataServerComm_Click(ConfContext& ctx, const FtpLinkValues& page);

// Reaps the checks that have ended, without waiting for the others.
void LinkCheck_ReapEnded(ConfContext& ctx);

// The argument vector as one line for a report: arguments holding blanks (or nothing) quoted.
std::string LinkCheck_ShowArgv(const std::vector<std::string>& argv);

}  // namespace qel::conftool

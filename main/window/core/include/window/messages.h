#pragma once
// The main window's status line and its numbered error boxes, as texts: a status code gives
// the text of the message panel (code 11 reads the CNC's memory use on a CNC-memory
// connection), an error code, an error number and an item give a titled warning box.
#include "foundation/ncservices.h"
#include "ftp/ftpgate.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qel::window {

using TextFn = std::function<std::string(int32_t)>;

// The memory figures code 11 asks the CNC for; each reports its own failure (log line and
// box) and then gives false.
class CncMemoryReader {
public:
    virtual ~CncMemoryReader() = default;
    virtual bool ReadProgNumA(int32_t mcnNo, int32_t pathNo, int32_t& selected, int32_t& second) = 0;
    // Used programs, free programs, used characters, free characters.
    virtual bool ReadProgInfo(int32_t mcnNo, int32_t pathNo, int32_t& usedProgs, int32_t& freeProgs,
                              int32_t& usedChars, int32_t& freeChars) = 0;
    virtual bool ReadProgNumB(int32_t mcnNo, int32_t pathNo, std::string& programPath) = 0;
    // Used size, total size, used files, total files, in unit.
    virtual bool ReadDriveInfo(int32_t mcnNo, const std::string& drive, int32_t unit, int32_t& usedSize,
                               int32_t& totalSize, int32_t& usedFiles, int32_t& totalFiles) = 0;
};

// What the status texts read of the window.
struct StatusInputs {
    int32_t ncItemCount = 0;      // items of the CNC list
    bool ncListUnread = false;    // the CNC list's last listing failed: it holds nothing read
    int32_t pcPageFileCount = 0;  // files shown on the PC list's page
    int32_t pcFileCount = 0;      // files of the PC folder
    int32_t sourceNo = 0;
    int16_t oNumberDispType = 0;
    int32_t cncMemUnit = 2;
};

// The panel text of a status code; code 11 may read the CNC through reader. Codes 11 and 12
// over a CNC list whose listing failed claim no count and read nothing: the list could not
// be read (text 753).
std::string StatusMessageText(int32_t code, const StatusInputs& in, const foundation::SessionState& state,
                              const TextFn& text, CncMemoryReader* reader);

// Whether a panel text is one that says the program is busy: the texts of the codes 1-6 and
// 20-27 ("... Please wait a moment.").
bool StatusSaysBusy(const std::string& line, const TextFn& text);

struct ErrorBox {
    std::string title;
    std::string text;
    int32_t flags = 0;  // buttons and icon of the prompt service
};

// The box of an error code. describe gives the platform's text of a run-time error number.
ErrorBox ErrorMessageBox(int32_t code, int32_t errNo, const std::string& item, const TextFn& text,
                         const TextFn& describe);

// The text that says in plain words what happened to a data server lost on the line (its "#"
// the seconds of the time-out that ran out, or the server's replies that fell out of step); 0 for
// FtpFailure::None.
int32_t FtpFailureTextNumber(ftp::FtpFailure::Kind kind);
// The reason a box gives for a lost data server: the failure's text, else the session's words.
std::string FtpLossReason(const ftp::FtpGate::Loss& loss, const TextFn& text);

}  // namespace qel::window

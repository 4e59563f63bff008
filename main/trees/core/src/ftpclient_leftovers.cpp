// What earlier puts left on the server (their temporaries, probes of the server's ways, files set
// aside, program names a plain STOR left cut), settled at the start of the connection to that
// server by a SettleDriver, and what the server taught, which the journal keeps for it.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"
#include "ftpclient_ports.h"
#include "ftpclient_putnames.h"
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"

namespace qel::trees {
namespace {

// What the user is told where settling changes nothing: what the name holds, then where the older
// program lies.
constexpr int32_t kTextLiesAside = 775;
constexpr int32_t kTextCopyKept = 776;
constexpr int32_t kTextCopyUnreadable = 795;
constexpr int32_t kTextCopyNotPlain = 796;
constexpr int32_t kTextCopyMissing = 797;
constexpr int32_t kTextCopyMismatch = 798;
constexpr int32_t kTextCopyUnchecked = 799;
constexpr int32_t kTextRecordAside = 801;
constexpr int32_t kTextRecordStays = 802;
constexpr int32_t kTextCopiesKept = 803;

}  // namespace

std::string clsFtpClient::filled(int32_t n, const std::vector<std::string>& values) const {
    return foundation::StrUty_FillSharps(text(n), values);
}

void clsFtpClient::keepLessons(const SiteLessons& before) {
    const std::string note = lessons_.text();
    if (site_.empty() || note == before.text()) return;
    if (!tempfiles::keepSiteNote(site_, note))
        writeLog(">FTP: what the server taught cannot be kept: " + foundation::StrUty_ReplaceAll(note, "\n", " | "));
}

std::string clsFtpClient::settleNote(const SettleDriver::Note& note) const {
    using N = SettlePlan::NameHolds;
    using L = SettlePlan::OlderLies;
    if (note.unusable) {
        std::string told =
            note.record.empty() ? filled(kTextRecordStays, {}) : filled(kTextRecordAside, {note.record});
        for (const std::string& copy : note.keptCopies) told += "\r\n" + filled(kTextCopiesKept, {copy});
        return told;
    }
    const int32_t holds = note.told.holds == N::Nothing  ? kTextHoldsNothing
                          : note.told.holds == N::Older  ? kTextHoldsOlder
                          : note.told.holds == N::Sent   ? kTextHoldsSent
                          : note.told.holds == N::Cut    ? kTextHoldsCut
                          : note.told.holds == N::Folder ? kTextHoldsFolder
                                                         : kTextHoldsOther;
    const std::string first = filled(holds, {note.target});
    switch (note.told.lies) {
    case L::None: return first;
    case L::Aside: return first + "\r\n" + filled(kTextLiesAside, {note.target, note.aside});
    case L::CopyKept: return first + "\r\n" + filled(kTextCopyKept, {note.target, note.copy});
    case L::CopyUnreadable: return first + "\r\n" + filled(kTextCopyUnreadable, {note.target, note.copy});
    case L::CopyNotPlain: return first + "\r\n" + filled(kTextCopyNotPlain, {note.target, note.copy});
    case L::CopyMissing: return first + "\r\n" + filled(kTextCopyMissing, {note.target, note.copy});
    case L::CopyMismatch: return first + "\r\n" + filled(kTextCopyMismatch, {note.target, note.copy});
    case L::CopyUnchecked: return first + "\r\n" + filled(kTextCopyUnchecked, {note.target, note.copy});
    }
    return first;
}

void clsFtpClient::settleLeftovers() {
    if (site_.empty() || !session_) return;
    const SiteLessons before = lessons_;
    std::vector<SettleDriver::Note> notes;
    {
        // Together they wait at most one reply time-out; what is left waits for the next start.
        const ftp::FtpSession::SharedWait wait(*session_, env_.timeouts.reply);
        SessionPort port(*this, &wait);
        SiteJournal journal(*this);
        SettleDriver settling(port, journal, lessons_.earlier);
        settling.run();
        notes = settling.notes();
    }
    keepLessons(before);
    if (notes.empty()) return;
    // One box for the start, whatever it found.
    std::string told;
    for (const SettleDriver::Note& note : notes) told += (told.empty() ? "" : "\r\n\r\n") + settleNote(note);
    writeLog(">Connect: told the user: " + foundation::StrUty_ReplaceAll(told, "\r\n", " "));
    serverBox(told, "", foundation::kPromptOk | foundation::kPromptWarning);
}

}  // namespace qel::trees

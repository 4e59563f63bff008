// What earlier puts left on the server (their temporaries, probes of the server's ways, files set
// aside, program names a plain STOR left cut), settled at the start of the connection to that
// server by a SettleDriver, and what the server taught, which the journal keeps for it.
#include "foundation/loglib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"
#include "ftpclient_ports.h"
#include "ftpclient_putnames.h"
#include "platform/syserr.h"
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"

#include <cerrno>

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
// A record that cannot be used: set aside or where it stays, which program it is of, which copy
// is which, what the server may hold.
constexpr int32_t kTextRecordAside = 801;
constexpr int32_t kTextRecordStays = 802;
constexpr int32_t kTextCopiesKept = 803;
constexpr int32_t kTextDamagedAside = 783;
constexpr int32_t kTextDamagedStays = 784;
constexpr int32_t kTextRecordOf = 785;
constexpr int32_t kTextOlderKept = 786;
constexpr int32_t kTextSentKept = 787;
constexpr int32_t kTextOlderKeptUnnamed = 744;
constexpr int32_t kTextSentKeptUnnamed = 745;
constexpr int32_t kTextMayHoldCut = 788;
constexpr int32_t kTextMayHoldCutUnnamed = 746;
constexpr int32_t kTextRecordUnread = 742;
// What an earlier connection did not tell: its heading, and one that cannot be read.
constexpr int32_t kTextNotReadBefore = 747;
constexpr int32_t kTextUntoldUnread = 748;
// A copy's name without its form's suffix (".copy", or ".kept" once kept).
std::string copyStem(const std::string& path) {
    std::string leaf = path.substr(path.rfind('/') + 1);
    for (const char* suffix : {".copy", ".kept"})
        if (leaf.ends_with(suffix)) return leaf.substr(0, leaf.size() - 5);
    return leaf;
}

// The server as the user knows it: user@host:port (never a password).
std::string serverName(const std::string& site) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = site.find('\n', from)) != std::string::npos; from = at + 1)
        parts.push_back(site.substr(from, at - from));
    parts.push_back(site.substr(from));
    if (parts.size() != 4) return site;
    const std::string host = parts[1].find(':') != std::string::npos ? "[" + parts[1] + "]" : parts[1];
    return (parts[3].empty() ? "" : parts[3] + "@") + host + ":" + parts[2];
}

}  // namespace

std::string clsFtpClient::filled(int32_t n, const std::vector<std::string>& values) const {
    return foundation::StrUty_FillSharps(text(n), values);
}

void clsFtpClient::keepLessons(const SiteLessons& before) {
    // Against the note as it reads: one of an earlier form may say what this text no longer does.
    const std::string note = lessons_.text();
    if (site_.empty() || lessons_ == before || note == noteText_) return;
    if (tempfiles::keepSiteNote(site_, note))
        noteText_ = note;
    else
        writeLog(">FTP: what the server taught cannot be kept: " + foundation::StrUty_ReplaceAll(note, "\n", " | "));
}

std::string clsFtpClient::settleNote(const SettleDriver::Note& note) const {
    using N = SettlePlan::NameHolds;
    using L = SettlePlan::OlderLies;
    if (note.unusable) {
        const int32_t first = note.damaged ? (note.setAside ? kTextDamagedAside : kTextDamagedStays)
                                           : (note.setAside ? kTextRecordAside : kTextRecordStays);
        const Leftover& seen = note.seen;
        std::string told = filled(first, {serverName(site_), note.record});
        if (!seen.target.empty()) told += "\r\n" + filled(kTextRecordOf, {seen.target});
        if (seen.target.empty() && seen.sent.empty() && seen.older.empty())
            told += "\r\n" + filled(kTextRecordUnread, {});
        // Which copy is the older program and which the program sent, the older program first:
        // where the record says, else where the copy's own name says and the process that made the
        // record made it too (whatever is left of the record).
        const bool named = !seen.target.empty();
        const auto is = [](const std::string& copy, const std::string& recorded) {
            return !recorded.empty() && copyStem(copy) == copyStem(recorded);
        };
        const auto holds = [&](const std::string& copy) {
            if (is(copy, seen.older)) return tempfiles::CopyOf::Older;
            if (is(copy, seen.sent)) return tempfiles::CopyOf::Sent;
            return tempfiles::sameMaker(copy, note.record) ? tempfiles::copyOf(copy) : tempfiles::CopyOf::Unsaid;
        };
        std::string older, sent, others, cut;
        for (const std::string& copy : note.keptCopies) {
            switch (holds(copy)) {
            case tempfiles::CopyOf::Older:
                older += "\r\n" + (named ? filled(kTextOlderKept, {seen.target, copy})
                                          : filled(kTextOlderKeptUnnamed, {copy}));
                break;
            case tempfiles::CopyOf::Sent:
                sent += "\r\n" + (named ? filled(kTextSentKept, {seen.target, copy})
                                         : filled(kTextSentKeptUnnamed, {copy}));
                // Its download was under way, to a name the damaged record no longer tells.
                if (!named && note.damaged) cut += "\r\n" + filled(kTextMayHoldCutUnnamed, {copy});
                break;
            case tempfiles::CopyOf::Unsaid: others += "\r\n" + filled(kTextCopiesKept, {copy}); break;
            }
        }
        told += older + sent + others + cut;
        // A plain store writes under the program's own name (the name its record makes is the
        // program's): a cut of it may be there.
        if (!seen.target.empty() && (seen.kind == kLeftPlain || seen.path == seen.target))
            told += "\r\n" + filled(kTextMayHoldCut, {seen.target});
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
    // What an earlier connection to this server was to tell and the user never read (its program
    // ended under the box) is told too: each text taken for this start first, so that no other start
    // at once tells it as well.
    const std::vector<tempfiles::Untold> earlier = tempfiles::untoldOf(site_);
    if (notes.empty() && earlier.empty()) return;
    std::string again, unread;
    for (const tempfiles::Untold& u : earlier) {
        const std::string text =
            u.damaged ? filled(kTextUntoldUnread, {serverName(site_), u.path}) : u.text;
        writeLog(">Connect: telling the user again what an earlier connection did not: " +
                 foundation::StrUty_ReplaceAll(text, "\r\n", " "));
        again += (again.empty() ? "" : "\r\n\r\n") + text;
        if (u.damaged) unread += (unread.empty() ? "" : "\r\n\r\n") + text;
    }
    // One box for the start with every note, whatever became of the line meanwhile: they tell of the
    // journal and the PC (a record set aside is never read again). The prompt service fits the box to
    // the screen. The FTP log gets every one too, before the box: a program killed under it leaves them
    // there.
    std::string told;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::string text = settleNote(notes[i]);
        writeLog(">Connect: telling the user (" + std::to_string(i + 1) + " of " +
                 std::to_string(notes.size()) +
                 "): " + foundation::StrUty_ReplaceAll(text, "\r\n", " "));
        told += (told.empty() ? "" : "\r\n\r\n") + text;
    }
    // Kept until the box is answered: this connection's own notes, with what it found of the earlier
    // ones that cannot be read (set aside, read by no one again), in a text of its own; each earlier
    // text stays as this start took it. A program that ends under the box leaves each of them, once,
    // to the next connection.
    const std::string own = told + (told.empty() || unread.empty() ? "" : "\r\n\r\n") + unread;
    const std::string kept = own.empty() ? std::string() : tempfiles::keepUntold(site_, own);
    if (!own.empty() && kept.empty())
        writeLog(">Connect: what the user is told cannot be kept until it is read: " +
                 systemErrorText(errno));
    // This connection's own first; what an earlier one did not tell follows its heading, to the end.
    const std::string shown = again.empty()
                                  ? told
                                  : told + (told.empty() ? "" : "\r\n\r\n") +
                                        filled(kTextNotReadBefore, {serverName(site_)}) + "\r\n" + again;
    // An OK box has no other answer: anything else is a box that went without one (the program ended
    // it), and the log says so rather than that the user knows.
    const int32_t answer = box(shown, "", foundation::kPromptOk | foundation::kPromptWarning);
    if (answer != foundation::kResultOk) {
        writeLog(
            !own.empty() && kept.empty()
                ? ">Connect: the box with these notes went unanswered; the user was not told"
                : ">Connect: the box with these notes went unanswered; the user was not told, and is "
                  "told at the next connection to this server");
        return;
    }
    writeLog(">Connect: told the user");
    tempfiles::dropUntold(kept);
    for (const tempfiles::Untold& u : earlier)
        if (!u.damaged) tempfiles::dropUntold(u.path);
}

}  // namespace qel::trees

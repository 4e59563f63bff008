// What a put may leave on the server (its temporary, a probe of the server's ways, a file it set
// aside, a program's name a plain STOR left cut) and the copies it keeps on the PC, in the journal
// beside its records: recorded before the name is made, and settled at the next start of the
// connection to that server by a SettlePlan each.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/struty.h"
#include "ftp/ftppath.h"
#include "ftp/textlines.h"
#include "ftpclient_putnames.h"
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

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

// A record's first line in its present form, "key=value" lines after it. The earlier forms: three
// lines (kind, path, program), and "put" with seven (kind, path, program, type, the copies).
constexpr const char* kRecordForm = "put 2";
constexpr const char* kEarlierForm = "put";

std::vector<std::string> splitLines(const std::string& data) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = data.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(data.substr(from, at - from));
    lines.push_back(data.substr(from));
    return lines;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string leafOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// An absolute server path of plain components: no empty one, no "." or "..", no control
// characters, no "/" at its end.
bool plainServerPath(const std::string& path) {
    if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
    for (char ch : path)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
    for (std::size_t from = 1; from <= path.size();) {
        std::size_t at = path.find('/', from);
        if (at == std::string::npos) at = path.size();
        const std::string part = path.substr(from, at - from);
        if (part.empty() || part == "." || part == "..") return false;
        from = at + 1;
    }
    return true;
}

void removeCopy(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

std::string proofText(const Proof& proof) {
    return proof.known() ? std::to_string(proof.size) + " " + proof.digest : std::string();
}

bool parseProof(const std::string& text, Proof& proof) {
    proof = {};
    if (text.empty()) return true;
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos || blank == 0 || blank > 19) return false;
    const std::string size = text.substr(0, blank);
    if (size.find_first_not_of("0123456789") != std::string::npos) return false;
    proof = {std::stoll(size), text.substr(blank + 1)};
    return proof.known() && proof.digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The present form's fields, each once.
bool parseFields(const std::vector<std::string>& lines, std::map<std::string, std::string>& fields) {
    static const char* const keys[] = {"kind",       "path",  "target",      "type", "sent",
                                       "sent-proof", "older", "older-proof", "ways"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t eq = lines[i].find('=');
        if (eq == std::string::npos) return false;
        const std::string key = lines[i].substr(0, eq);
        if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys) ||
            !fields.emplace(key, lines[i].substr(eq + 1)).second)
            return false;
    }
    return true;
}

bool answered550(const ftp::FtpSession& s) {
    return s.lastError() == ftp::kFtpExtendedError && s.lastReplyCode() == 550;
}

}  // namespace

std::string clsFtpClient::parseLeftover(const std::string& data, Leftover& left) const {
    const std::vector<std::string> lines = splitLines(data);
    left = {};
    if (lines.size() == 3) {
        left.kind = lines[0];
        left.path = lines[1];
        left.target = lines[2];
    } else if (lines.size() == 7 && lines[0] == kEarlierForm &&
               (lines[4] == "text" || lines[4] == "binary")) {
        left = {lines[1], lines[2], lines[3], lines[4] == "text", lines[5], lines[6], {}, {}, {}};
    } else if (!lines.empty() && lines[0] == kRecordForm) {
        std::map<std::string, std::string> f;
        if (!parseFields(lines, f) || (f["type"] != "text" && f["type"] != "binary") ||
            !parseProof(f["sent-proof"], left.sentProof) ||
            !parseProof(f["older-proof"], left.olderProof))
            return "not a record of a put";
        left.kind = f["kind"];
        left.path = f["path"];
        left.target = f["target"];
        left.text = f["type"] == "text";
        left.sent = f["sent"];
        left.older = f["older"];
        left.ways = f["ways"];
    } else {
        return "not a record of a put";
    }
    if (!plainServerPath(left.path) || !plainServerPath(left.target)) return "not a plain server path";
    if (folderOf(left.path) != folderOf(left.target)) return "not in its program's folder";
    const std::string leaf = leafOf(left.path);
    if (left.kind == kLeftTemporary || left.kind == kLeftProbe) {
        if (!putnames::isTemp(leaf)) return "not a temporary name of the suite's";
    } else if (left.kind == kLeftAside) {
        if (!putnames::isAside(leaf)) return "not a name the suite sets a file aside under";
    } else if (left.kind == kLeftPlain) {
        if (left.path != left.target || left.sent.empty()) return "not a program's own name";
    } else {
        return "of no kind a put makes";
    }
    // Only copies of this server's folder of the journal, whatever they are now: what is no plain
    // file of the user's own is never opened, but the user is told of it.
    for (const std::string* copy : {&left.sent, &left.older})
        if (!copy->empty() && tempfiles::siteCopyState(site_, *copy) == tempfiles::SiteCopy::Foreign)
            return "a copy that is not one of this server's in the journal";
    return {};
}

std::string clsFtpClient::waysText(const ServerWays& ways) {
    if (ways.renames == ServerWays::Renames::Unknown) return {};
    return std::string(ways.dotNames ? "dot" : "nodot") +
           (ways.renames == ServerWays::Renames::Yes ? " renames" : " norenames");
}

bool clsFtpClient::parseWays(const std::string& text, ServerWays& ways) {
    for (const bool dot : {true, false}) {
        for (const ServerWays::Renames renames : {ServerWays::Renames::Yes, ServerWays::Renames::No}) {
            if (text != waysText({dot, renames})) continue;
            ways = {dot, renames};
            return true;
        }
    }
    return false;
}

std::string clsFtpClient::recordPut(Leftover left) {
    if (site_.empty() || !session_) return {};
    const std::string folder = session_->keptDirectory();
    left.path = ftp::absolutePath(folder, left.path);
    left.target = ftp::absolutePath(folder, left.target);
    std::string data = std::string(kRecordForm) + "\nkind=" + left.kind + "\npath=" + left.path +
                       "\ntarget=" + left.target + "\ntype=" + (ascii() ? "text" : "binary");
    if (!left.sent.empty()) data += "\nsent=" + left.sent + "\nsent-proof=" + proofText(left.sentProof);
    if (!left.older.empty())
        data += "\nolder=" + left.older + "\nolder-proof=" + proofText(left.olderProof);
    if (!left.ways.empty()) data += "\nways=" + left.ways;
    return tempfiles::recordElsewhere(site_, data);
}

void clsFtpClient::dropLeftover(std::string& record) {
    tempfiles::dropElsewhere(record);
    record.clear();
}

std::optional<Listed> clsFtpClient::lookUp(const std::string& path, int64_t& size) {
    const std::string absolute = ftp::absolutePath(session_->keptDirectory(), path);
    const std::string leaf = leafOf(absolute);
    std::vector<ftp::FindData> entries;
    // The folder's listing, not a look-up by name: a listing never takes a name for a pattern.
    // It shows a name missing only where it ended with its final reply (some servers answer an
    // empty listing with "450 No files found") and read every row.
    const bool listed = session_->find(folderOf(absolute), entries);
    if (!listed && session_->lastError() != ftp::kFtpNoMoreFiles) return std::nullopt;
    if (!listed && session_->lastReplyCode() / 100 != 2) return Listed::Unproved;
    bool open = !session_->skippedLines().empty();
    for (const ftp::FindData& e : entries) {
        open = open || e.nameUnsure;
        if (e.name != leaf) continue;
        if (e.attributes & ftp::kAttrDirectory) return Listed::Folder;
        size = e.size;
        return Listed::File;
    }
    return open ? Listed::Unproved : Listed::Absent;
}

bool clsFtpClient::readBack(const std::string& path, int64_t bound, std::string& bytes, bool& tooLarge) {
    bytes.clear();
    tooLarge = false;
    std::string name;
    const std::string folder = tempfiles::privateFolder();
    const int fd = folder.empty() ? -1 : tempfiles::createUnique(folder, "qelread-", name);
    if (fd < 0) return false;
    ::unlink(name.c_str());
    bool ok = session_->getFile(path, fd, false, bound);
    tooLarge = !ok && session_->lastError() == ftp::kFtpFileTooLarge;
    if (ok) {
        ok = ::lseek(fd, 0, SEEK_SET) == 0;
        char buf[65536];
        for (ssize_t n; ok && (n = ::read(fd, buf, sizeof buf)) != 0;) {
            if (n < 0)
                ok = false;
            else
                bytes.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

bool clsFtpClient::readJudged(const std::string& path, const Expected& e, Held& held) {
    std::string bytes;
    bool tooLarge = false;
    if (!readBack(path, readBound(e), bytes, tooLarge) && !tooLarge) return false;
    held = judge(bytes, tooLarge, e);
    return true;
}

CopyState clsFtpClient::checkCopy(const std::string& path, const Proof& proof,
                                  std::string& bytes) const {
    bytes.clear();
    if (path.empty()) return CopyState::None;
    tempfiles::SiteCopy state = tempfiles::SiteCopy::Foreign;
    const int fd = tempfiles::openSiteCopy(site_, path, state);
    switch (state) {
    case tempfiles::SiteCopy::Plain: break;
    case tempfiles::SiteCopy::Missing: return CopyState::Missing;
    case tempfiles::SiteCopy::Unreadable: return CopyState::Unreadable;
    default: return CopyState::NotPlain;
    }
    const int err = tempfiles::readAll(fd, bytes);
    ::close(fd);
    if (err != 0) return CopyState::Unreadable;
    if (!proof.known()) return CopyState::Unchecked;
    return proofOf(bytes) == proof ? CopyState::Good : CopyState::Mismatch;
}

void clsFtpClient::settleLeftovers() {
    if (site_.empty() || !session_) return;
    // Together they wait at most one reply time-out; what is left waits for the next start.
    const ftp::FtpSession::SharedWait wait(*session_, env_.timeouts.reply);
    for (const tempfiles::SiteRecord& record : tempfiles::recordedElsewhere(site_)) {
        Leftover left;
        if (const std::string wrong = parseLeftover(record.data, left); !wrong.empty()) {
            writeLog(">Connect: a record of an earlier download is dropped, " + wrong + ": " +
                     foundation::StrUty_ReplaceAll(record.data, "\n", " | "));
            tempfiles::dropElsewhere(record.path);
            continue;
        }
        // The time is up, or the server lost (a call cut for the time looks so too): nothing
        // more goes to it.
        if (!wait.timeLeft() || lineFailed() || serverLost()) {
            writeLog(">Connect: what earlier downloads left is settled at the next start");
            return;
        }
        if (settle(left) == Settled::Done) {
            tempfiles::dropElsewhere(record.path);
            continue;
        }
        writeLog(">Connect: " + left.path + " stays until the next start\r\n" + Response());
        // A probe the server keeps told what it refuses: no second one is made meanwhile.
        if (left.kind == kLeftProbe && ways_.renames == ServerWays::Renames::Unknown)
            parseWays(left.ways, ways_);
    }
}

// One record's settling as its plan runs it.
struct clsFtpClient::Settling {
    Settling(clsFtpClient& client, const Leftover& record) : c(client), left(record) {}

    using Action = SettlePlan::Action;
    SettlePlan::Result run(Action action, const SettlePlan& plan);
    Outcome outcome(bool done) const {
        return classifyReply(done, c.session_->lastReplyCode(), c.session_->lastReply(), c.lineFailed(),
                             false);
    }
    // A command on a file: 550 to it says there is no such file (or none it will give).
    Outcome onFile(bool done) const {
        const Outcome o = outcome(done);
        return o == Outcome::Refused && answered550(*c.session_) ? Outcome::NoSuchFile : o;
    }
    SettlePlan::Result readTarget();
    Outcome askName();
    Outcome restore();
    std::string told(const SettlePlan::Told& t) const;

    clsFtpClient& c;
    const Leftover& left;
    Expected expected;
    std::string kept;  // the older program's copy once it is renamed out of the clean-ups' reach
};

SettlePlan::Result clsFtpClient::Settling::readTarget() {
    Held held = Held::Unread;
    if (c.readJudged(left.target, expected, held)) return {Outcome::Ok, held};
    return {onFile(false)};
}

Outcome clsFtpClient::Settling::askName() {
    ftp::FtpSession& s = *c.session_;
    int64_t size = 0;
    if (s.fileSize(left.path, size)) return Outcome::Ok;
    if (answered550(s)) return Outcome::NoSuchFile;
    if (c.lineFailed()) return Outcome::LineLost;
    // A server that does not know SIZE: a RETR that takes no byte.
    std::string bytes;
    bool tooLarge = false;
    if (c.readBack(left.path, 0, bytes, tooLarge) || tooLarge) return Outcome::Ok;
    return onFile(false);
}

Outcome clsFtpClient::Settling::restore() {
    tempfiles::SiteCopy state = tempfiles::SiteCopy::Foreign;
    const int fd = tempfiles::openSiteCopy(c.site_, left.older, state);
    if (fd < 0) return Outcome::Local;
    const bool ok = c.session_->putFile(fd, left.olderProof.size, left.target, false);
    ::close(fd);
    return outcome(ok);
}

std::string clsFtpClient::Settling::told(const SettlePlan::Told& t) const {
    using N = SettlePlan::NameHolds;
    using L = SettlePlan::OlderLies;
    const int32_t holds = t.holds == N::Nothing ? kTextHoldsNothing
                          : t.holds == N::Older ? kTextHoldsOlder
                          : t.holds == N::Sent  ? kTextHoldsSent
                          : t.holds == N::Cut   ? kTextHoldsCut
                                                : kTextHoldsOther;
    std::string first = c.text(holds);
    foundation::StrUty_ReplaceSharp(first, left.target);
    int32_t lies = kTextLiesAside;
    std::string where = left.older;
    switch (t.lies) {
    case L::Aside: where = left.path; break;
    case L::CopyKept:
        lies = kTextCopyKept;
        where = kept;
        break;
    case L::CopyUnreadable: lies = kTextCopyUnreadable; break;
    case L::CopyNotPlain: lies = kTextCopyNotPlain; break;
    case L::CopyMissing: lies = kTextCopyMissing; break;
    case L::CopyMismatch:
        lies = kTextCopyMismatch;
        where = kept;
        break;
    case L::CopyUnchecked:
        lies = kTextCopyUnchecked;
        where = kept;
        break;
    }
    std::string second = c.text(lies);
    foundation::StrUty_ReplaceSharp(second, left.target);
    foundation::StrUty_ReplaceSharp(second, where);
    return first + "\r\n" + second;
}

SettlePlan::Result clsFtpClient::Settling::run(Action action, const SettlePlan& plan) {
    ftp::FtpSession& s = *c.session_;
    switch (action) {
    case Action::DeleteName: {
        const bool ok = s.deleteFile(left.path);
        if (ok) c.writeLog(">Connect: deleted " + left.path + ", left by an earlier download");
        return {outcome(ok)};
    }
    case Action::AskName: return {askName()};
    case Action::ReadTarget: return readTarget();
    case Action::ListFolder: {
        int64_t size = 0;
        if (const std::optional<Listed> listed = c.lookUp(left.target, size))
            return {Outcome::Ok, Held::Unread, *listed};
        return {outcome(false)};
    }
    case Action::PutBack: {
        const bool ok = s.renameFile(left.path, left.target);
        if (ok) c.writeLog(">Connect: put back " + left.path + " -> " + left.target);
        return {outcome(ok)};
    }
    case Action::RestoreOlder: {
        const Outcome o = restore();
        if (o == Outcome::Ok)
            c.writeLog(">Connect: put back the older program under " + left.target + " from " +
                       left.older);
        return {o};
    }
    case Action::DeleteTarget: {
        const bool ok = s.deleteFile(left.target);
        if (ok) c.writeLog(">Connect: deleted " + left.target + ", cut by an earlier download");
        return {outcome(ok)};
    }
    case Action::KeepCopy:
        kept = tempfiles::keepSiteCopy(left.older);
        return {kept.empty() ? Outcome::Local : Outcome::Ok};
    case Action::Tell: {
        const std::string note = told(plan.told());
        c.writeLog(">Connect: " + left.target +
                   " is left as it is: " + foundation::StrUty_ReplaceAll(note, "\r\n", " "));
        c.serverBox(note, "", foundation::kPromptOk | foundation::kPromptWarning);
        return {};
    }
    case Action::Done:
    case Action::Stays: break;
    }
    return {};
}

clsFtpClient::Settled clsFtpClient::settle(const Leftover& left) {
    Settling run(*this, left);
    std::string sent, older;
    const CopyState sentState = checkCopy(left.sent, left.sentProof, sent);
    const CopyState olderState = checkCopy(left.older, left.olderProof, older);
    if (usable(sentState)) run.expected.sent = storedForms(sent, left.text);
    run.expected.olderProof = left.olderProof;
    if (usable(olderState)) run.expected.older = std::move(older);
    const SettlePlan::Kind kind = left.kind == kLeftAside   ? SettlePlan::Kind::Aside
                                  : left.kind == kLeftPlain ? SettlePlan::Kind::Plain
                                                            : SettlePlan::Kind::Temporary;
    SettlePlan plan(kind, sentState, olderState);
    for (SettlePlan::Action a;
         (a = plan.next()) != SettlePlan::Action::Done && a != SettlePlan::Action::Stays;)
        plan.feed(run.run(a, plan));
    if (plan.next() == SettlePlan::Action::Stays) return Settled::Stays;
    if (plan.removeSent()) removeCopy(left.sent);
    if (plan.removeOlder()) removeCopy(left.older);
    return Settled::Done;
}

}  // namespace qel::trees

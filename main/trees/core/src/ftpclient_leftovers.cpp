// What a put may leave on the server (its temporary, a file it set aside, a program's name a plain
// STOR left cut) and the copies it keeps on the PC, in the journal beside its records: recorded
// before the name is made, and settled at the next start of the connection to that server.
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
#include <unistd.h>
#include <vector>

namespace qel::trees {
namespace {

constexpr int32_t kTextAsideNotProven = 775;
constexpr int32_t kTextCopyNotProven = 776;

// A record's first line in the form that names the put's copies; the earlier form has three
// lines: kind, path, program.
constexpr const char* kRecordForm = "put";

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

// The forms a put's bytes take on the server: as sent in binary; in text type the wire's form
// (each bare LF as CR LF), which a server keeps as it came or with its line ends as LF.
std::vector<std::string> storedForms(const std::string& sent, bool text) {
    if (!text) return {sent};
    const std::string wire = ftp::textToWire(sent);
    return {wire, ftp::textFromWire(wire)};
}

bool beginningOf(const std::string& part, const std::string& whole) {
    return part.size() < whole.size() && whole.compare(0, part.size(), part) == 0;
}

}  // namespace

// A record's data (see recordPut).
struct clsFtpClient::Leftover {
    std::string kind, path, target;
    bool text = false;        // the put was in text type
    std::string sent, older;  // its copies on the PC ("" for none)
};

std::string clsFtpClient::parseLeftover(const std::string& data, Leftover& left) const {
    const std::vector<std::string> lines = splitLines(data);
    if (lines.size() == 3) {
        left = {lines[0], lines[1], lines[2], false, {}, {}};
    } else if (lines.size() == 7 && lines[0] == kRecordForm &&
               (lines[4] == "text" || lines[4] == "binary")) {
        left = {lines[1], lines[2], lines[3], lines[4] == "text", lines[5], lines[6]};
    } else {
        return "not a record of a put";
    }
    if (!plainServerPath(left.path) || !plainServerPath(left.target)) return "not a plain server path";
    if (folderOf(left.path) != folderOf(left.target)) return "not in its program's folder";
    const std::string leaf = leafOf(left.path);
    if (left.kind == clsFtpClient::kLeftTemporary) {
        if (!putnames::isTemp(leaf)) return "not a temporary name of the suite's";
    } else if (left.kind == clsFtpClient::kLeftAside) {
        if (!putnames::isAside(leaf)) return "not a name the suite sets a file aside under";
    } else if (left.kind == clsFtpClient::kLeftPlain) {
        if (left.path != left.target || left.sent.empty()) return "not a program's own name";
    } else {
        return "of no kind a put makes";
    }
    for (const std::string* copy : {&left.sent, &left.older})
        if (!copy->empty() && !tempfiles::isSiteCopy(site_, *copy))
            return "a copy that is not one of this server's in the journal";
    return {};
}

std::string clsFtpClient::recordPut(const char* kind, const std::string& path, const std::string& target,
                                    const std::string& sent, const std::string& older) {
    if (site_.empty() || !session_) return {};
    const std::string folder = session_->keptDirectory();
    return tempfiles::recordElsewhere(
        site_, std::string(kRecordForm) + "\n" + kind + "\n" + ftp::absolutePath(folder, path) + "\n" +
                   ftp::absolutePath(folder, target) + "\n" + (ascii() ? "text" : "binary") + "\n" +
                   sent + "\n" + older);
}

void clsFtpClient::dropLeftover(std::string& record) {
    tempfiles::dropElsewhere(record);
    record.clear();
}

clsFtpClient::Found clsFtpClient::lookUp(const std::string& path, int64_t& size) {
    const std::string absolute = ftp::absolutePath(session_->keptDirectory(), path);
    const std::string leaf = leafOf(absolute);
    std::vector<ftp::FindData> entries;
    // The folder's listing, not a look-up by name: a listing never takes a name for a pattern,
    // and a name it leaves out is not there.
    if (!session_->find(folderOf(absolute), entries))
        return session_->lastError() == ftp::kFtpNoMoreFiles ? Found::Nothing : Found::Unknown;
    for (const ftp::FindData& e : entries) {
        if (e.name != leaf) continue;
        if (e.attributes & ftp::kAttrDirectory) return Found::Folder;
        size = e.size;
        return Found::File;
    }
    return Found::Nothing;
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
        const Settled settled = left.kind == kLeftTemporary ? settleLeftover(left)
                                : left.kind == kLeftAside   ? settleAside(left)
                                                            : settlePlain(left);
        if (settled == Settled::Done) {
            tempfiles::dropElsewhere(record.path);
        } else {
            writeLog(">Connect: " + left.path + " stays until the next start\r\n" + Response());
        }
    }
}

namespace {

bool answered550(const ftp::FtpSession& s) {
    return s.lastError() == ftp::kFtpExtendedError && s.lastReplyCode() == 550;
}

}  // namespace

clsFtpClient::Settled clsFtpClient::settleLeftover(const Leftover& left) {
    if (session_->deleteFile(left.path)) {
        writeLog(">Connect: deleted " + left.path + ", left by an earlier download");
        return Settled::Done;
    }
    // Never made, or gone since.
    int64_t size = 0;
    return !lineFailed() && !session_->fileSize(left.path, size) && answered550(*session_)
               ? Settled::Done
               : Settled::Stays;
}

clsFtpClient::Settled clsFtpClient::settleAside(const Leftover& left) {
    int64_t size = 0;
    // Gone: put back or deleted since.
    if (!session_->fileSize(left.path, size))
        return answered550(*session_) ? Settled::Done : Settled::Stays;
    int64_t held = 0;
    switch (lookUp(left.target, held)) {
    case Found::Unknown: return Settled::Stays;
    case Found::Nothing:
        if (!session_->renameFile(left.path, left.target)) return Settled::Stays;
        writeLog(">Connect: put back " + left.path + " -> " + left.target);
        removeCopy(left.sent);
        return Settled::Done;
    case Found::File: {
        // Deleted only where the name holds exactly what the put sent.
        std::string sent;
        if (left.sent.empty() || tempfiles::readFile(left.sent, sent) != 0) break;
        const std::vector<std::string> forms = storedForms(sent, left.text);
        int64_t bound = 0;
        for (const std::string& f : forms) bound = std::max(bound, static_cast<int64_t>(f.size()));
        if (held > bound) break;
        std::string bytes;
        bool tooLarge = false;
        if (!readBack(left.target, bound, bytes, tooLarge)) {
            if (tooLarge) break;
            return Settled::Stays;
        }
        if (std::find(forms.begin(), forms.end(), bytes) == forms.end()) break;
        if (!session_->deleteFile(left.path)) return Settled::Stays;
        writeLog(">Connect: deleted " + left.path + ", replaced by " + left.target +
                 " as the download sent it");
        removeCopy(left.sent);
        return Settled::Done;
    }
    case Found::Folder: break;
    }
    std::string note = text(kTextAsideNotProven);
    foundation::StrUty_ReplaceSharp(note, left.target);
    foundation::StrUty_ReplaceSharp(note, left.path);
    writeLog(">Connect: " + left.path + " is kept: " + left.target + " holds another file");
    serverBox(note, "", foundation::kPromptOk | foundation::kPromptWarning);
    removeCopy(left.sent);
    return Settled::Done;
}

clsFtpClient::Settled clsFtpClient::settlePlain(const Leftover& left) {
    std::string sent, older;
    const bool hasSent = tempfiles::readFile(left.sent, sent) == 0;
    const bool hasOlder = !left.older.empty() && tempfiles::readFile(left.older, older) == 0;
    const auto restore = [&] {
        const int fd = ::open(left.older.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const bool ok =
            fd >= 0 && session_->putFile(fd, static_cast<int64_t>(older.size()), left.target, false);
        if (fd >= 0) ::close(fd);
        if (!ok) return Settled::Stays;
        writeLog(">Connect: put back the older program under " + left.target + " from " + left.older);
        removeCopy(left.sent);
        removeCopy(left.older);
        return Settled::Done;
    };
    int64_t held = 0;
    bool ours = false;
    switch (lookUp(left.target, held)) {
    case Found::Unknown: return Settled::Stays;
    case Found::Nothing:
        if (hasOlder) return restore();
        removeCopy(left.sent);
        removeCopy(left.older);
        return Settled::Done;
    case Found::File: {
        const std::vector<std::string> forms =
            hasSent ? storedForms(sent, left.text) : std::vector<std::string>{};
        int64_t bound = hasOlder ? static_cast<int64_t>(older.size()) : 0;
        for (const std::string& f : forms) bound = std::max(bound, static_cast<int64_t>(f.size()));
        if (held > bound || (forms.empty() && !hasOlder)) break;
        std::string bytes;
        bool tooLarge = false;
        if (!readBack(left.target, bound, bytes, tooLarge)) {
            if (tooLarge) break;
            return Settled::Stays;
        }
        // The whole new program, or the older one back: what the put sent has the name.
        if (std::find(forms.begin(), forms.end(), bytes) != forms.end() ||
            (hasOlder && bytes == older)) {
            writeLog(">Connect: " + left.target + " holds the whole " +
                     (hasOlder && bytes == older ? "older program" : "program the download sent"));
            removeCopy(left.sent);
            removeCopy(left.older);
            return Settled::Done;
        }
        for (const std::string& f : forms) ours = ours || beginningOf(bytes, f);
        ours = ours || (hasOlder && beginningOf(bytes, older));
        break;
    }
    case Found::Folder: break;
    }
    if (ours && hasOlder) return restore();
    if (ours) {
        if (!session_->deleteFile(left.target)) return Settled::Stays;
        writeLog(">Connect: deleted " + left.target + ", cut by an earlier download");
        removeCopy(left.sent);
        return Settled::Done;
    }
    // Another file has the name: it stays, and so does the copy of the older program, out of the
    // journal's clean-ups once no record names it.
    std::string kept;
    if (hasOlder && (kept = tempfiles::keepSiteCopy(left.older)).empty()) return Settled::Stays;
    writeLog(">Connect: " + left.target + " holds another file; it is left as it is");
    if (hasOlder) {
        std::string note = text(kTextCopyNotProven);
        foundation::StrUty_ReplaceSharp(note, left.target);
        foundation::StrUty_ReplaceSharp(note, kept);
        serverBox(note, "", foundation::kPromptOk | foundation::kPromptWarning);
    }
    removeCopy(left.sent);
    return Settled::Done;
}

}  // namespace qel::trees

// The client's session and the journal as the drivers' ports.
#include "ftpclient_ports.h"

#include "ftp/ftppath.h"
#include "platform/syserr.h"
#include "platform/tempfiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace qel::trees {
namespace {

// Puts the client's session and the temporary-file journal behind the interfaces that a put driver
// works through. SessionPort runs one session call at a time and turns its outcome into a Reply,
// which must be built before the next call because it reads the session's last error and reply
// code. It also sets the client's flags that decide whether a Cancel takes effect. SiteJournal
// keeps records and copies on the PC, so that what a put leaves on the server can be settled
// later; its failures arrive through errno, which has to be read at once.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// "(description[number, step,path])" as the local failures of a transfer read.
std::string localError(int err, const char* step, const std::string& path) {
    return systemErrorText(err) + "[" + std::to_string(err) + ", " + step + "," + path + "]";
}

// Why what a download would leave on the server cannot be recorded: the journal's own sentence,
// on every road that finds it so (its record, or a copy beside it).
std::string cannotRecord(int err) {
    const std::string folder = tempfiles::journalFolder();
    return "The journal of temporary files " + (folder.empty() ? std::string("(no folder)") : folder) +
           " cannot record what the download would leave on the server (" + systemErrorText(err) +
           "), so nothing was sent.";
}

// A file of bytes to send from, unnamed; -1 with errno set.
int bytesFile(const std::string& bytes) {
    // putFile sends from a descriptor, so the bytes go into a file that exists only in memory and
    // vanishes when it is closed. Close-on-exec keeps it out of started programs.
    const int fd = ::memfd_create("qelftp-bytes", MFD_CLOEXEC);
    if (fd < 0) return -1;
    // Writing leaves the offset at the end; without the seek back the transfer would start there
    // and find nothing to send.
    if (tempfiles::writeAll(fd, bytes) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        // close may overwrite errno, and the caller builds its message from it, so the first error
        // is kept and put back.
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

}  // namespace

// ---- The session ----

clsFtpClient::SessionPort::~SessionPort() {
    // Clears the Cancel rules however the put ended. A flag left set would delay or ignore a
    // Cancel in later work, and a grace time left over would already have run out for the next
    // put.
    c_.finishingPut_ = false;
    c_.restoring_ = false;
    c_.graceEnd_.reset();
}

void clsFtpClient::SessionPort::phase(Phase phase) {
    phase_ = phase;
    // The client's cancelTakesEffect reads these flags: while finishing, a Cancel counts only once
    // its grace time is over; while restoring, it does not count at all; in other phases it counts
    // at once.
    c_.finishingPut_ = phase == Phase::Finishing;
    c_.restoring_ = phase == Phase::Restoring;
}

Reply clsFtpClient::SessionPort::reply(bool done, bool transfer) {
    // Has to come first, as r.text is copied from the response it stores. The session must exist
    // here: it is dereferenced without a test.
    c_.storeResponse();
    const ftp::FtpSession& s = *c_.session_;
    Reply r;
    r.done = done;
    r.code = s.lastReplyCode();
    r.text = c_.commResponse_;
    // A shut gate and a missing connection count as a lost line too, since no further step could
    // reach the server. After a success this is never set.
    r.lineLost = !done && (c_.lineFailed() || s.lastError() == ftp::kFtpGateShut ||
                           s.lastError() == ftp::kFtpNotConnected);
    r.cancelled = !done && c_.wasCancelled();
    // Set only for a failed store that may still have made or changed the file on the server.
    // Other calls pass transfer as false.
    r.taken = transfer && !done && c_.putMayHaveMade();
    r.tooLarge = !done && s.lastError() == ftp::kFtpFileTooLarge;
    return r;
}

bool clsFtpClient::SessionPort::cancelledBefore(Reply& r) const {
    // Only the transfer phase is held back. Finishing and restoring steps still start after a
    // Cancel, as stopping there could leave the server's files half exchanged; phase_ begins as
    // Finishing, so nothing is held back until phase() says so.
    if (phase_ != Phase::Transfer || !c_.cancel_) return false;
    r = {};
    r.cancelled = true;
    r.text = "Cancelled. [" + std::to_string(ftp::kFtpCancelled) + "]";
    c_.commResponse_ = r.text;
    return true;
}

Reply clsFtpClient::SessionPort::storeProgram(const std::string& path) {
    Reply r;
    if (cancelledBefore(r)) return r;
    c_.resetTransferValues();
    // Holds for this one transfer; endTransferValues sets it back to 0.
    c_.env_.values.gFtpFileBytes = size_;
    // The descriptor is shared with the journal's copyProgram, and a put may send it more than
    // once, so each store starts again from the first byte.
    const bool ok =
        ::lseek(fd_, 0, SEEK_SET) == 0 && c_.session_->putFile(fd_, size_, path, c_.ascii());
    c_.endTransferValues();
    r = reply(ok, true);
    // Both names are made absolute before they are compared, so a relative and a full form of the
    // same name are seen as equal.
    c_.logOperation(">Put File: " + pc_ + " -> " + target_ +
                    (c_.session_ && absolute(path) == absolute(target_) ? " (under its own name)" : ""));
    return r;
}

Reply clsFtpClient::SessionPort::storeBytes(const std::string& path, const std::string& bytes) {
    Reply r;
    if (cancelledBefore(r)) return r;
    const int fd = bytesFile(bytes);
    if (fd < 0) {
        // Marks a failure on the PC: the server was asked nothing, so the session's codes say
        // nothing about it and reply() is not used.
        r.local = true;
        r.text = c_.commResponse_ = localError(errno, "Open", path);
        return r;
    }
    // Always binary, whatever the client's ascii() says: these bytes must arrive exactly as given,
    // and a line-end conversion would change them.
    const bool ok = c_.session_->putFile(fd, static_cast<int64_t>(bytes.size()), path, false);
    ::close(fd);
    return reply(ok, true);
}

Reply clsFtpClient::SessionPort::retrieve(const std::string& path, int64_t bound, std::string& bytes) {
    bytes.clear();
    Reply r;
    if (cancelledBefore(r)) return r;
    std::string name;
    const std::string folder = tempfiles::privateFolder();
    // The download goes to a file that is unlinked as soon as it is open, so it disappears with
    // its descriptor even if the program dies midway.
    const int fd = folder.empty() ? -1 : tempfiles::createUnique(folder, "qelread-", name);
    if (fd < 0) {
        r.local = true;
        r.text = c_.commResponse_ = localError(errno, "Open", folder);
        return r;
    }
    ::unlink(name.c_str());
    const bool ok = c_.session_->getFile(path, fd, false, bound < 0 ? 0 : bound);
    r = reply(ok, false);
    // For a download this means that the server had accepted the transfer, not that it may have
    // made a file. reply() was told this is no store and left it false.
    r.taken = !ok && c_.session_->transferTaken();
    // The server did its part, but the bytes cannot be read back, so the success is withdrawn and
    // reported as a local failure.
    if (ok && (::lseek(fd, 0, SEEK_SET) != 0 || tempfiles::readAll(fd, bytes) != 0)) {
        r.done = false;
        r.local = true;
        r.text = c_.commResponse_ = localError(errno, "Read", name);
    }
    ::close(fd);
    return r;
}

// In step, as every call that changes the server: a reply out of step fails as a lost line, so no
// step goes on, and nothing is deleted, on a reply that may be another's.
Reply clsFtpClient::SessionPort::rename(const std::string& from, const std::string& to) {
    return reply(c_.session_->renameFile(from, to), false);
}

Reply clsFtpClient::SessionPort::remove(const std::string& path) {
    return reply(c_.session_->deleteFile(path), false);
}

// Lists the folder that holds path, not path itself: for "/pub/a.bas" that is "/pub/". The caller
// looks for the name in the rows.
Listing clsFtpClient::SessionPort::list(const std::string& path) {
    ftp::FtpSession& s = *c_.session_;
    std::vector<ftp::FindData> entries;
    // The folder's listing, not a look-up by name: a listing never takes a name for a pattern.
    const bool listed = s.find(folderOf(absolute(path)), entries);
    Listing l;
    // An empty folder makes find fail with the no-more-files error. That is a complete answer, so
    // it counts as done with no rows.
    l.reply = reply(listed || s.lastError() == ftp::kFtpNoMoreFiles, false);
    // Tells the caller that lines were left out, so a name missing from the rows may still be on
    // the server.
    l.skipped = !s.skippedLines().empty();
    for (const ftp::FindData& e : entries)
        l.rows.push_back({e.name, (e.attributes & ftp::kAttrDirectory) != 0, e.size, e.nameUnsure});
    return l;
}

Reply clsFtpClient::SessionPort::size(const std::string& path, int64_t& size) {
    const bool ok = c_.session_->fileSize(path, size);
    // Keeps an unknown size apart from 0, the size of an empty file.
    if (!ok) size = -1;
    return reply(ok, false);
}

std::string clsFtpClient::SessionPort::absolute(const std::string& path) {
    // Resolved against the same kept directory that PutFile uses for its target, so names from
    // both can be compared as text.
    return ftp::absolutePath(c_.session_->keptDirectory(), path);
}

// Without a wait there is no time limit, and only the state of the line and the server decides.
bool clsFtpClient::SessionPort::goesOn() {
    // A call cut for the time looks like a lost line too.
    return (!wait_ || wait_->timeLeft()) && !c_.lineFailed() && !c_.serverLost();
}

void clsFtpClient::SessionPort::log(const std::string& line) { c_.writeLog(line); }

// ---- The journal ----

std::string clsFtpClient::SiteJournal::record(const Leftover& left, std::string& why) {
    why.clear();
    // Records are filed by server, so without one there is nowhere to put this. Here and below, an
    // empty result means failure and why gives the reason.
    if (c_.site_.empty()) {
        why = "No server is logged on to record " + left.path + " for.";
        return {};
    }
    const std::string written = tempfiles::recordElsewhere(c_.site_, recordText(left));
    if (written.empty()) why = cannotRecord(errno);
    return written;
}

void clsFtpClient::SiteJournal::drop(const std::string& record) { tempfiles::dropElsewhere(record); }

std::string clsFtpClient::SiteJournal::copy(tempfiles::CopyOf what, const std::function<int(int fd)>& fill,
                                            Proof& proof, std::string& why) {
    std::string path;
    const int out = tempfiles::createSiteCopy(c_.site_, what, path);
    if (out < 0) {
        why = cannotRecord(errno);
        return {};
    }
    // The first error is the one reported. The proof is taken from the file just written, and
    // fsync puts the copy on disk before its path is handed out, so no caller relies on a copy
    // that a power cut could undo. close runs in every case, and its own error counts only if
    // nothing failed before it.
    int err = fill(out);
    if (err == 0) err = proofOfFile(out, proof);
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    if (err == 0) return path;
    // A copy that failed at any step is removed, so no incomplete one stays behind to be taken for
    // good.
    why = cannotRecord(err);
    ::unlink(path.c_str());
    return {};
}

// Rewinds the program's descriptor before copying it and leaves the offset moved, which is why
// storeProgram rewinds again.
std::string clsFtpClient::SiteJournal::copyProgram(Proof& proof, std::string& why) {
    return copy(
        tempfiles::CopyOf::Sent,
        [&](int out) { return ::lseek(fd_, 0, SEEK_SET) != 0 ? errno : tempfiles::copyAll(fd_, out); }, proof,
        why);
}

std::string clsFtpClient::SiteJournal::copyBytes(const std::string& bytes, Proof& proof, std::string& why) {
    return copy(
        tempfiles::CopyOf::Older, [&](int out) { return tempfiles::writeAll(out, bytes); }, proof, why);
}

CopyState clsFtpClient::SiteJournal::readCopy(const std::string& path, const Proof& proof,
                                              std::string& bytes) {
    bytes.clear();
    if (path.empty()) return CopyState::None;
    // Starts as Foreign, so a copy whose state was never set would be refused, not read.
    tempfiles::SiteCopy state = tempfiles::SiteCopy::Foreign;
    const int fd = tempfiles::openSiteCopy(c_.site_, path, state);
    switch (state) {
    // Only this case goes on to read and close the descriptor. The others return at once and rely
    // on openSiteCopy having left nothing open.
    case tempfiles::SiteCopy::Plain: break;
    case tempfiles::SiteCopy::Missing: return CopyState::Missing;
    case tempfiles::SiteCopy::Unreadable: return CopyState::Unreadable;
    case tempfiles::SiteCopy::NotPlain: return CopyState::NotPlain;
    case tempfiles::SiteCopy::Foreign: return CopyState::Foreign;
    }
    const int err = tempfiles::readAll(fd, bytes);
    ::close(fd);
    if (err != 0) return CopyState::Unreadable;
    // Without a proof the bytes are returned but not vouched for. A mismatch leaves them filled in
    // as well, so callers must go by the state and not by whether bytes is empty.
    if (!proof.known()) return CopyState::Unchecked;
    return proofOf(bytes) == proof ? CopyState::Good : CopyState::Mismatch;
}

std::string clsFtpClient::SiteJournal::keepCopy(const std::string& path) {
    return tempfiles::keepSiteCopy(c_.site_, path);
}

void clsFtpClient::SiteJournal::removeCopy(const std::string& path) {
    // Only a copy of this server's folder of the journal, as it is now.
    tempfiles::removeSiteCopy(c_.site_, path);
}

// Damaged records are passed on with their mark, not left out, so the caller decides what becomes
// of them.
std::vector<JournalRecord> clsFtpClient::SiteJournal::records() {
    std::vector<JournalRecord> out;
    for (const tempfiles::SiteRecord& r : tempfiles::recordedElsewhere(c_.site_))
        out.push_back({r.path, r.data, r.damaged});
    return out;
}

std::string clsFtpClient::SiteJournal::setAside(const std::string& record, std::vector<std::string>& kept,
                                                bool& gone) {
    if (!asides_) asides_ = std::make_unique<tempfiles::RecordsAside>(c_.site_);
    const std::string aside = asides_->setAside(record, kept);
    // errno is read straight after the call and only when no name came back. It separates a record
    // that no longer exists from one that could not be moved.
    gone = aside.empty() && errno == ENOENT;
    return aside;
}

}  // namespace qel::trees

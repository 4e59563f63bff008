#pragma once
// One FTP connection: login, commands, listings and file transfers, synchronous on the
// calling thread over one reused control connection.
//
// The session keeps the folder that PWD last returned and sends only absolute server
// paths; a relative path is joined to that folder. A listing changes into the listed folder
// and sends a bare LIST (a name after LIST is read by some servers as options or a
// pattern), then changes back, so the server's folder stays the kept one. A folder that
// cannot be entered fails that listing only, on the same connection. When the way back
// fails, the listing fails with that reason (once: later listings stand on their own while
// the server stays out of it) and the kept folder stays kept: each PWD goes back into it
// first and fails with the reason while it cannot. After the session had to open a new
// control connection (the old one dropped) it sends CWD to the kept folder again.
//
// Statuses are raised only during a listing, a get or a put, on the calling thread before
// the call returns: kStatusResponseReceived once per chunk received, kStatusRequestSent
// once per chunk sent, each with the chunk's byte count as a 32-bit value.
//
// Every call can be stopped: the abort check is asked when the call starts and then every
// kAbortCheckMs while it waits or moves data; true ends the call at once with kFtpCancelled,
// and so does a gate stopped meanwhile (the program ends; see FtpGate), whatever the server
// answers afterwards. A call stopped as it starts sends nothing and keeps the connection.
// A call that was cancelled or timed out, or a transfer that ended without its final reply,
// leaves the control connection in a state nobody knows: it is dropped (no reply is waited for
// after a cancel or a time-out) and the next call opens a new one. A transfer that ended before
// its final reply (a server refusing it resets its data connection, or sends one more preliminary
// reply) first reads on to that reply, for at most kReplyAfterResetMs (a server that refuses says
// so at once), never past the reply time-out or a shared wait, the abort check asked meanwhile: a
// refusal that comes (a full disk, a quota) is the call's outcome as any refusal is; without one
// the line failed. Every reply is read to its final line whatever its pieces and line ends (CR LF
// or a bare LF), and each call's outcome is its own final reply: bytes past it (another reply in
// the same segment, or one that comes while no command waits) answer no later call, so the
// connection goes and the next call opens one (see ReplyTail); so it does after a transfer the
// server took and then refused. A call nobody stopped that hears more final replies than its commands
// and a new connection's greeting ask for, or meets bytes after a final reply (it stops there), is out
// of step (see outcomeOf): whatever the replies said, it fails with kFtpConnectionAborted and
// FtpFailure::OutOfStep, which holds the server's words, and the gate takes it as a lost line. So does
// a call that changes the server (a folder made or removed, a file deleted or renamed) where the NOOP
// sent after its command (after RNTO for a rename) is answered otherwise than with a positive
// completion, or its command's reply was no success: a line no command asked for, taken as the
// command's reply, leaves the command's own reply to the NOOP. Done, such a call tells its command's
// reply. And so does a PWD answered otherwise than with a 257 (no folder is kept from it; a 257 that
// names none in quotes keeps the folder as it was). A call made from inside the check (a window event
// handled there) is refused with kFtpTransferInProgress; a disconnect asked for there ends the running
// call and then closes.
#include "ftp/ftpgate.h"
#include "ftp/ftptypes.h"
#include "ftp/replytail.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qel::ftp {

struct FtpTimeouts {
    std::chrono::milliseconds connect{30000};  // connection and greeting
    // Each reply (whole seconds, rounded up); also a whole listing, from the moment its
    // folder is entered to its last byte.
    std::chrono::milliseconds reply{60000};
    std::chrono::milliseconds stall{60000};    // a transfer without progress (whole seconds)
};

// How much a server may send.
struct FtpLimits {
    // A larger listing is refused (kFtpListingTooLarge) rather than held in memory.
    std::size_t maxListing = 64u << 20;
    // A download stops (kFtpFileTooLarge) before the PC's file system would have less free
    // than its reserve, whatever size the server stated: reservePercent of the file system's
    // size, at most keepFree. So a large disk keeps 256 MB and a small one still takes a
    // small program when it is nearly full.
    int64_t keepFree = 256ll << 20;
    int reservePercent = 1;
    // The bytes free to the user and the size of the file system that holds fd; false when
    // they cannot be read (then only the stated size bounds a download). Empty: fstatvfs.
    std::function<bool(int fd, int64_t& free, int64_t& size)> space;
};

// The plain words of a failure on the line ("The server refused the connection."); empty
// for None.
std::string failureText(const FtpFailure& failure);

// After a STOR that failed with error (a session's error code), the last reply code of its call
// and whether the server had taken it (FtpSession::transferTaken): whether what it sent may stand
// under its name. It made nothing only where it never went out or the server refused it at once
// (a refusal as the call's last reply, no preliminary reply before it); one whose final reply
// could not be read (none came, the line failed, a reply the reader could not place) may have.
bool storeMayHaveMade(uint32_t error, int replyCode, bool taken);

class FtpSession;
using StatusCallback = void (*)(FtpSession* hInternet, uintptr_t dwContext, uint32_t dwInternetStatus,
                                const void* lpvStatusInformation, uint32_t dwStatusInformationLength);

class FtpSession {
public:
    static constexpr int kAbortCheckMs = 100;
    // See above: the longest wait for a transfer's final reply once it ended without it.
    static constexpr int64_t kReplyAfterResetMs = 2000;
    static constexpr int64_t kSizeUnknown = -1;

    explicit FtpSession(FtpTimeouts timeouts = {}, FtpLimits limits = {});
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Logs in at once and reads the current folder; an open connection is closed first.
    // An empty user logs in anonymously. False when the login did not succeed.
    bool connect(const std::string& host, uint16_t port, const std::string& user, const std::string& password);
    void disconnect();
    bool isConnected() const;

    // Passive data connections; otherwise active ones on the control connection's address,
    // taken only from the address the control connection reaches (another peer ends the
    // transfer with kFtpForeignDataPeer). One reset before it was taken, whose peer can no longer
    // be read, is the server's, whatever came over it: the transfer fails on it, told by the
    // server's reply; where the server says it went well, it is told as one from an unknown
    // address (its bytes may be anybody's).
    void setPassive(bool passive) { passive_ = passive; }
    bool passive() const { return passive_; }

    // The routine and context that listings and transfers raise statuses with.
    void setStatusCallback(StatusCallback callback, uintptr_t context);
    // See above; empty: calls are never stopped.
    void setAbortCheck(std::function<bool()> check) { abortCheck_ = std::move(check); }
    // The gate of the command the calls belong to (see FtpGate), borrowed; none: every
    // call goes out. A shut gate fails each call at once with kFtpGateShut.
    void setGate(FtpGate* gate) { gate_ = gate; }

    // The present time of the server's listings (for dates without a year); local time
    // when not set.
    void setClock(std::function<FtpTime()> now) { now_ = std::move(now); }

    // PWD: the folder, "\" as the server sends it.
    bool currentDirectory(std::string& folder);
    // CWD, then PWD to keep the folder. A folder that cannot be entered leaves the
    // connection and the kept folder as they were.
    bool setCurrentDirectory(const std::string& folder);
    // The folder that PWD last returned.
    const std::string& keptDirectory() const { return folder_; }

    // Each judged by its command's reply and the NOOP's after it (see above).
    bool createDirectory(const std::string& path);
    bool removeDirectory(const std::string& path);
    bool deleteFile(const std::string& path);
    bool renameFile(const std::string& from, const std::string& to);

    // Lists the folder part of pattern and keeps the entries that match its last component
    // ("*", "?", else exactly); "" or "*" lists the kept folder, a final "/" the folder.
    // False with kFtpNoMoreFiles when nothing matches.
    //
    // A row whose name the listing leaves open between a plain name and one that ends in a
    // line break (see ListingReader) is told by the rest of the listing (no folder holds a
    // name twice), else by SIZE of the plain name against the row's size: the same size names
    // it, another size or no such file ("550") leaves the name with its break. At most
    // kMaxNameQuestions names are asked per listing, all of them within one reply time-out
    // (the first waits as any command, the others for what is left; one cut short costs the
    // control connection, not the command), and none after a question the server does not
    // answer so; a row still open keeps its break and is marked nameUnsure. A reply only ever
    // picks one of the row's two readings. The listing's outcome stays the call's.
    bool find(const std::string& pattern, std::vector<FindData>& entries);
    static constexpr std::size_t kMaxNameQuestions = 64;
    // Listing lines of the last find that parsed as neither form.
    const std::vector<std::string>& skippedLines() const { return skipped_; }

    // RETR into the open file descriptor. size is the file's size when the caller knows it
    // (from a listing); otherwise SIZE asks the server. Receiving more than the size (twice
    // it in text type, where a server may turn every LF into CR LF) fails with
    // kFtpFileTooLarge, and so does data that would leave the file system of fd with less
    // free than its reserve (see FtpLimits), with or without a size.
    //
    // Binary type (TYPE I) moves every byte as it is. Text type (TYPE A) moves lines in the
    // wire's form, CR LF, and keeps them in this platform's, LF: a put sends each bare LF as
    // CR LF (a CR LF already there stays one line end), a get turns each CR LF back into LF
    // (a lone CR stays). So a program with LF line ends that is put and got back in text
    // type is byte-identical, and one got with CR LF line ends has one LF per line.
    // Before each transfer the type is set by a command whose reply is seen: a failed
    // transfer never leaves the next one in the other type.
    bool getFile(const std::string& path, int fd, bool ascii, int64_t size = kSizeUnknown);
    // STOR of size bytes read from the open file descriptor (in text type, what is left to
    // read, with its line ends as for getFile).
    // True only when the server's final reply is 2xx.
    bool putFile(int fd, int64_t size, const std::string& path, bool ascii);
    // After a put (or a get) that failed: true when the server had taken the transfer (a
    // preliminary reply came), so a put's file may be there in part; false when it refused the
    // transfer at once, or the call never reached it.
    bool transferTaken() const;
    // SIZE: the server's size of the file; false when the server gives none.
    bool fileSize(const std::string& path, int64_t& size);

    // The server's last complete reply (lines joined by CR LF, at most 4 KB); empty when
    // the last call got none.
    const std::string& lastReply() const;
    int lastReplyCode() const;
    // The server's reply that accepted the login of the last connect that succeeded (connect
    // asks for the folder after it, so that is not the last reply then).
    const std::string& loginReply() const { return loginReply_; }
    // The error of the last call that failed (kFtpOk after success), and a text for it: for a
    // failure on the line the plain words of failureText.
    uint32_t lastError() const { return error_; }
    const std::string& lastErrorText() const { return errorText_; }
    // What happened, where the last call failed on the line; None otherwise.
    const FtpFailure& lastFailure() const { return failure_; }
    // The transfer library's own text of the last call's failure, for the log; empty where the
    // failure is none of the library's.
    const std::string& lastErrorDetail() const { return errorDetail_; }
    // True when the server's last reply says why the last call ended: it succeeded, the
    // server refused, or a listing came without entries. Otherwise (a time-out, a dropped connection, a bound, a cancel, a
    // local failure) the reply is an earlier step's and the error text is the reason.
    bool replyIsReason() const;

    // Calls that share one wait, as a listing's questions do: while it lives, each call of
    // the session (a listing and a transfer too) ends once total has passed since it was
    // made, whatever it would wait on its own. A call cut so, or started after that, fails
    // with kFtpTimeout, "No reply within the time left for it.", without telling the gate (no
    // sign of a lost server); one cut costs the control connection, and one started after
    // sends nothing. Nested, the earlier end holds.
    class SharedWait {
    public:
        SharedWait(FtpSession& session, std::chrono::milliseconds total);
        ~SharedWait();
        SharedWait(const SharedWait&) = delete;
        SharedWait& operator=(const SharedWait&) = delete;
        // Some of the time is left.
        bool timeLeft() const;

    private:
        FtpSession& session_;
        std::optional<int64_t> outer_;
    };

    // True once after a call had to open a new control connection and went back to the
    // kept folder; the reply of that CWD is reconnectReply().
    bool takeReconnected();
    const std::string& reconnectReply() const { return reconnectReply_; }

private:
    struct Impl;
    struct Transfer;
    struct Listed;

    // See find: the rows of folder whose name the listing leaves open; told: the names
    // other rows have for sure.
    void tellNames(std::vector<Listed>& rows, const std::set<std::string>& told,
                   const std::string& folder);

    // The last call's error and text, with no failure on the line and no library text.
    void setOutcome(uint32_t error, std::string text);
    // sync: what the call's last command is (see Sync); Noop sends one after the commands.
    bool command(std::vector<std::string> commands, Sync sync = Sync::None);
    bool transferFile(Transfer& transfer, const std::string& path, bool ascii);
    bool perform(const std::string& urlPath, Transfer* transfer, const std::vector<std::string>& quote,
                 const std::vector<std::string>& prequote = {}, Sync sync = Sync::None);
    // A call as the gate's watch names it: the transfer ("LIST", "RETR", "STOR") with its
    // path, and the commands it sends.
    static std::string requestName(const std::string& urlPath, const Transfer* transfer,
                                   const std::vector<std::string>& quote);
    void afterNewConnection();
    // CWD into folder as a command whose refusal leaves the connection up; true on a 2xx
    // reply, else false with the refusal (or the failure) as the call's outcome.
    bool enter(const std::string& folder);
    // CWD to the kept folder (after a new connection, or after a listing of another folder).
    // The CWD's reply is the reconnect reply after a new connection, or when the CWD had to
    // open one. True when back in it; the running call's replies and outcome stay, unless
    // the CWD failed without keepOutcome: then its outcome replaces them.
    bool toKeptFolder(bool afterReconnect, bool keepOutcome);
    // After a cancel or a transfer without its final reply: the control connection goes.
    void dropConnection();
    // QUIT on the kept control connection without waiting for its reply, then shut it down.
    void goodbye();
    // True (after setting the error) when a call is already running.
    bool busy();
    bool refuse(uint32_t error, const char* text);
    void raise(uint32_t status, std::size_t bytes);
    std::string resolve(const std::string& path) const;
    FtpTime now() const;

    std::unique_ptr<Impl> impl_;
    FtpTimeouts timeouts_;
    FtpLimits limits_;
    bool passive_ = false;
    bool inCall_ = false;
    bool disconnectAfterCall_ = false;
    // The server may be in TYPE A (a text transfer was tried since a reply last set TYPE I),
    // which the transfer library does not know: the next binary transfer sets TYPE I itself.
    bool serverAscii_ = false;
    // The way back into the kept folder failed: the server is elsewhere.
    bool strayed_ = false;
    bool connected_ = false;
    bool restoring_ = false;
    // When the calls that share one wait must have ended (the steady clock's milliseconds);
    // none: only the time-outs bound them.
    std::optional<int64_t> deadline_;
    // The shared wait has run out (see SharedWait).
    bool sharedWaitOver() const;
    std::string folder_;
    std::string loginReply_;
    uint32_t error_ = kFtpOk;
    std::string errorText_;
    FtpFailure failure_;
    std::string errorDetail_;
    bool reconnected_ = false;
    std::string reconnectReply_;
    std::vector<std::string> skipped_;
    StatusCallback callback_ = nullptr;
    uintptr_t context_ = 0;
    std::function<FtpTime()> now_;
    std::function<bool()> abortCheck_;
    FtpGate* gate_ = nullptr;
};

}  // namespace qel::ftp

#include "ftp/ftpsession.h"

#include "ftp/ftppath.h"
#include "ftp/listparse.h"
#include "ftp/replycollector.h"
#include "ftp/replytail.h"
#include "ftp/textlines.h"

#include "platform/syserr.h"
#include "platform/wipe.h"

#include <curl/curl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <linux/tcp.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qel::ftp {
namespace {

constexpr const char* kNoTimeLeft = "No reply within the time left for it.";
// How many unparsable listing lines are kept for the caller's log.
constexpr std::size_t kMaxSkipped = 100;
constexpr long kBufferSize = 256 * 1024;
constexpr long kStalledBelow = 1024;  // bytes per second
// The longest sleep between two looks at the transfer; curl's own time-outs bound the whole.
constexpr int kPollMs = 10;
// The most a download writes between two looks at the free space, so that other programs'
// writes meanwhile cannot take the file system far below its reserve.
constexpr int64_t kSpaceLook = 8 << 20;

// The library's start, once per process; its result says why no connection can be made
// when it failed (a library loaded at its first use that cannot be loaded, say). The library
// keeps copies of the password of its own (the option set, its connection's, the login's
// state) for as long as the connection may be used again, and frees them with it: whatever
// it lets go is overwritten first, so none outlives the session.
CURLcode globalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] {
        result = curl_global_init_mem(CURL_GLOBAL_DEFAULT, &std::malloc, &qel::wipingFree,
                                      &qel::wipingRealloc, &qel::wipingStrdup, &std::calloc);
    });
    return result;
}

long wholeSeconds(std::chrono::milliseconds ms) {
    auto s = (ms.count() + 999) / 1000;
    return s < 1 ? 1 : static_cast<long>(s);
}

uint32_t errorOf(CURLcode rc, int replyCode) {
    switch (rc) {
    case CURLE_OK: return kFtpOk;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kFtpNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kFtpCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT: return kFtpTimeout;
    case CURLE_LOGIN_DENIED: return kFtpLoginFailure;
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR: return kFtpLocalIo;
    case CURLE_ABORTED_BY_CALLBACK: return kFtpCancelled;
    // A reply that is none: the server cut it (and the connection) short.
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return replyCode >= 400 ? kFtpExtendedError : kFtpConnectionAborted;
    default: return kFtpExtendedError;
    }
}

// What the user is told of a call that ended with rc: connecting, when it opened a control
// connection and got no login on it; moving, when a transfer's data had begun.
FtpFailure failureOf(CURLcode rc, int replyCode, long osErrno, bool connecting, bool moving,
                     const FtpTimeouts& timeouts) {
    // "421": the server closes the connection (the transfer library reports a time-out).
    if (replyCode == 421 && rc != CURLE_OK) return {FtpFailure::Closed};
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return {FtpFailure::NotResolved};
    case CURLE_COULDNT_CONNECT:
        switch (osErrno) {
        case ECONNREFUSED: return {FtpFailure::Refused};
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN: return {FtpFailure::Unreachable};
        default: return {FtpFailure::NoConnection};
        }
    case CURLE_OPERATION_TIMEDOUT:
        if (connecting) return {FtpFailure::ConnectTimeout, wholeSeconds(timeouts.connect)};
        if (moving) return {FtpFailure::Stalled, wholeSeconds(timeouts.stall)};
        return {FtpFailure::ReplyTimeout, wholeSeconds(timeouts.reply)};
    case CURLE_FTP_ACCEPT_TIMEOUT: return {FtpFailure::ReplyTimeout, wholeSeconds(timeouts.reply)};
    case CURLE_LOGIN_DENIED: return {FtpFailure::LoginRefused};
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return replyCode < 400 ? FtpFailure{FtpFailure::Closed} : FtpFailure{};
    default: return {};
    }
}

// A host name that goes into a URL unchanged.
bool usableHost(const std::string& host) {
    if (host.empty() || hasLineBreak(host)) return false;
    return host.find_first_of("/@?#\\ \t%") == std::string::npos;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The folder as CWD takes it: without its final "/" ("/" stays).
std::string cwdForm(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// The numeric form of an address; "::ffff:a.b.c.d" is given as "a.b.c.d".
std::string addressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, text, sizeof text);
    } else if (a.ss_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            ::inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    }
    return text;
}

std::string sameForm(std::string address) {
    if (address.rfind("::ffff:", 0) == 0 && address.find('.') != std::string::npos) address.erase(0, 7);
    return address;
}

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What a control connection delivered to this process (delivered: -1 where the system does not count
// it) and holds unread (unread: -1 where it ended with nothing unread).
struct ConnectionBytes {
    int64_t delivered = -1;
    int64_t unread = -1;
};

// The states of a TCP connection whose peer has sent its end (the system's numbers).
bool peerEnded(int state) {
    enum { TimeWait = 6, CloseWait = 8, LastAck = 9, Closing = 11 };
    return state == TimeWait || state == CloseWait || state == LastAck || state == Closing;
}

ConnectionBytes bytesOn(int fd) {
    ConnectionBytes bytes;
    bool ended = false;
    // Read whole: a segment that comes between the two counts changes what is unread.
    for (int tries = 0; tries < 8; ++tries) {
        int before = 0, after = 0;
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::ioctl(fd, FIONREAD, &before) != 0) return bytes;
        const bool counted =
            ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
            length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received;
        if (::ioctl(fd, FIONREAD, &after) != 0) return bytes;
        if (before != after) continue;
        bytes.unread = after;
        if (counted) bytes.delivered = static_cast<int64_t>(info.tcpi_bytes_received) - after;
        ended = counted && peerEnded(info.tcpi_state);
        break;
    }
    if (bytes.unread == 0) {
        char byte = 0;
        if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            bytes.unread = -1;
            ended = true;
        }
    }
    // The peer's end takes a place in the count of its own, as a byte that is never read; the system
    // may count it before it tells the state. One that came after the count makes what was delivered
    // look one short: never a byte held.
    if (ended && bytes.delivered > 0) --bytes.delivered;
    return bytes;
}

// "64 MB" for whole megabytes, else "1000 bytes".
std::string sizeText(int64_t bytes) {
    if (bytes > 0 && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

// The free bytes and size of the file system of fd.
bool spaceOf(const FtpLimits& limits, int fd, int64_t& free, int64_t& size) {
    if (limits.space) return limits.space(fd, free, size);
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) != 0) return false;
    free = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
    size = static_cast<int64_t>(fs.f_blocks) * static_cast<int64_t>(fs.f_frsize);
    return true;
}

// A 213 reply's number, or -1.
int64_t sizeOf(const std::string& reply) {
    if (reply.size() < 5 || reply.compare(0, 4, "213 ") != 0) return -1;
    int64_t n = 0;
    std::size_t i = 4;
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i) {
        if (n > (INT64_MAX - 9) / 10) return -1;
        n = n * 10 + (reply[i] - '0');
    }
    return i == 4 ? -1 : n;
}

}  // namespace

std::string failureText(const FtpFailure& failure) {
    const std::string seconds = std::to_string(failure.seconds) + " s";
    switch (failure.kind) {
    case FtpFailure::None: break;
    case FtpFailure::Refused: return "The server refused the connection.";
    case FtpFailure::Unreachable: return "The server cannot be reached.";
    case FtpFailure::NoConnection: return "No connection to the server could be made.";
    case FtpFailure::NotResolved: return "The server name cannot be resolved.";
    case FtpFailure::ConnectTimeout:
        return "The connection to the server was not made within " + seconds + ".";
    case FtpFailure::ReplyTimeout: return "The server did not answer within " + seconds + ".";
    case FtpFailure::Stalled: return "The transfer made no progress for " + seconds + ".";
    case FtpFailure::ListingTimeout: return "The listing did not end within " + seconds + ".";
    case FtpFailure::Closed: return "The server closed the connection.";
    case FtpFailure::LoginRefused: return "The server refused the login.";
    case FtpFailure::OutOfStep:
        return "The server's replies fell out of step with the commands sent. The server said: " +
               failure.replies;
    }
    return {};
}

bool storeMayHaveMade(uint32_t error, int replyCode, bool taken) {
    switch (error) {
    // Never sent.
    case kFtpGateShut:
    case kFtpNotConnected:
    case kFtpInvalidParameter:
    case kFtpTransferInProgress: return false;
    case kFtpExtendedError:
        return taken || replyCode < 400 || FtpGate::isLineFailure(error, replyCode);
    default: return true;
    }
}

struct FtpSession::Transfer {
    enum Kind { List, Get, Put } kind = List;
    FtpSession* session = nullptr;
    int fd = -1;
    int64_t size = 0;
    bool ascii = false;  // text type: line ends change between the wire and the file
    // A listing's bytes as the server sent them: the transfer library hands them to the
    // write routine with every CR LF and lone CR made LF, which cannot be undone (a blank
    // line and a name ending in CR come out alike), so they are taken where it reports them.
    std::string listing;
    bool rawListing = false;   // listing holds the bytes as sent
    std::size_t reported = 0;  // listing bytes raised as received so far
    int64_t moved = 0;   // data bytes received or sent (on the wire)
    int64_t bound = -1;  // the most that may be received; -1: no bound
    bool tooLarge = false;
    int localErrno = 0;
    // Text type: the line ends of a get, of a put.
    TextFromWire fromWire;
    TextToWire toWire;
    std::string text;  // a chunk in its other line form
    // The free space a get may still take before it looks again; only when it can be read.
    const FtpLimits* limits = nullptr;
    bool spaceBound = false;
    int64_t reserve = 0;
    int64_t room = 0;
    bool noRoom = false;

    // Reads the free space and the reserve of the file system of fd (a get).
    void lookAtSpace(bool first) {
        int64_t free = 0, total = 0;
        if (!spaceOf(*limits, fd, free, total)) {
            // Cannot be read: the stated size is the only bound, as on a file system that
            // gives no figures.
            spaceBound = false;
            return;
        }
        if (first) {
            const int64_t share = total / 100 * limits->reservePercent;
            reserve = std::max<int64_t>(0, std::min(limits->keepFree, share));
            spaceBound = true;
        }
        room = std::min(free - reserve, kSpaceLook);
    }
    // True when n more bytes may be written without going below the reserve.
    bool roomFor(std::size_t n) {
        if (!spaceBound) return true;
        if (static_cast<int64_t>(n) > room) {
            lookAtSpace(false);
            if (spaceBound && static_cast<int64_t>(n) > room) return false;
        }
        room -= static_cast<int64_t>(n);
        return true;
    }
    // Writes all of bytes to fd; false (with localErrno) on failure.
    bool writeOut(std::string_view bytes) {
        if (!roomFor(bytes.size())) {
            noRoom = true;
            return false;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                localErrno = errno;
                return false;
            }
            done += static_cast<std::size_t>(w);
        }
        return true;
    }
};

struct FtpSession::Impl {
    CURLM* multi = nullptr;  // holds the connection cache: the control connection lives here
    CURL* easy = nullptr;
    curl_slist* quote = nullptr;     // sent before the commands that set up a transfer
    curl_slist* prequote = nullptr;  // sent after them, just before the transfer
    std::string base;  // "ftp://host:port/"
    // The running call's replies: every byte heard from a control connection, whoever read it off the
    // connection, is taken here (see hear).
    ReplyCollector replies;
    // The bytes heard from control connections in all; and, for the running call's control
    // connections and the kept one, how many had been heard when each was opened.
    uint64_t heard = 0;
    std::vector<std::pair<curl_socket_t, uint64_t>> heardBefore;
    // A command that has the library hand on a reply it holds: it may open no connection.
    bool bringingUp = false;
    // The running call's listing, whose data is taken as it came off the wire (see onDebug).
    Transfer* listing = nullptr;
    // What the running call asked for and heard, its last command's kind too (see outcomeOf).
    ReplyCount count;
    // A command line under way, whose end the library has yet to report.
    bool sendingLine = false;
    // The running call heard more than it asked for (see outcomeOf).
    bool outOfStep = false;
    // What the library says of the running call's connections, read as its own part of the call ends.
    long osErrno = 0;
    long connects = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The error text was written before a reply that went on, by a step that did not fail (the
    // set-up of an active data connection leaves one); the library keeps the first text of a call.
    bool staleError = false;
    bool newConnection = false;
    bool restoredInCall = false;
    // Asked to stop; the progress routine ends the transfer at its next call.
    bool abortRequested = false;
    const std::function<bool()>* check = nullptr;  // the session's abort check, during a call
    int64_t nextCheck = 0;
    // An active-mode data connection came from another address than the server's.
    bool foreignPeer = false;
    std::string foreignAddress;
    // The active-mode data connection was reset before it was taken: its peer could not be read.
    bool resetBeforeTaken = false;
    CURL* current = nullptr;  // the handle of the running call
    // The running call's control connection is to go (shut down before the call ended).
    bool dropWanted = false;
    // The running call's control connection: the kept one it started on, or one the transfer
    // library opened before the call's first reply (a data connection is opened only after
    // replies, whatever its peer). More than one where the library tried several addresses.
    std::vector<curl_socket_t> controls;
    // The running transfer's control connection, taken over from the transfer library as it let go
    // of it without the final reply.
    int orphan = -1;
    // The final reply of a failed transfer was read from the control connection after the library
    // had ended the transfer.
    bool finalReplyRead = false;
    // The longest wait for that reply, and the time the calls that share one wait must have ended
    // by (the steady clock's milliseconds; none: no such bound).
    int64_t replyWaitMs = 0;
    std::optional<int64_t> deadline;
    // The control connection the last call left open, as the transfer library reports it only
    // while the handle is in the multi handle; its local address tells that the descriptor is
    // still that connection's.
    curl_socket_t control = CURL_SOCKET_BAD;
    sockaddr_storage controlLocal{};
    socklen_t controlLocalLength = 0;

    // The kept control connection's descriptor, if it is still that connection's.
    curl_socket_t keptControl() const {
        if (control == CURL_SOCKET_BAD) return CURL_SOCKET_BAD;
        sockaddr_storage now{};
        socklen_t length = sizeof now;
        if (::getsockname(control, reinterpret_cast<sockaddr*>(&now), &length) != 0 || length != controlLocalLength ||
            std::memcmp(&now, &controlLocal, length) != 0)
            return CURL_SOCKET_BAD;
        return control;
    }

    ~Impl() { close(); }
    void close() {
        letOrphanGo();
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        control = CURL_SOCKET_BAD;
        heardBefore.clear();
        setList(quote, {});
        setList(prequote, {});
    }

    // Replaces list by the commands; false when out of memory.
    static bool setList(curl_slist*& list, const std::vector<std::string>& commands) {
        if (list) curl_slist_free_all(list);
        list = nullptr;
        for (const std::string& c : commands) {
            curl_slist* next = curl_slist_append(list, c.c_str());
            if (!next) return false;
            list = next;
        }
        return true;
    }

    CURLcode run(CURL* h, const std::function<bool()>& abortCheck, bool transfer, Sync sync);
    // The library's part of a call: h, added to the multi handle, until it is done (it stays there).
    CURLcode drive(CURL* h);
    // Bytes heard from a control connection: the one way into the replies.
    void hear(std::string_view bytes) {
        replies.feed(bytes);
        heard += bytes.size();
    }
    // What the end of the running call leaves on the control connection fd (see ReplyTail).
    void observe(int fd, ReplyTail& tail) const;
    // Bytes on the running call's control connection past the replies heard: held by the library or
    // waiting unread.
    bool bytesPastReplies() const;
    // Reads replies off the control connection fd up to a final one, until the steady clock's until
    // (the abort check asked meanwhile), the connection's end or a stop; what came is in the replies.
    void readFinalReply(int fd, int64_t until);
    // Has the library hand on the next reply it holds of the connection of h: a command whose own
    // reply nobody takes (the connection goes after it). True when the reply it handed on began
    // within the held bytes, which the server sent before that command went out.
    bool bringUpHeld(CURL* h, int64_t held, int64_t until);
    // The kept control connection holds bytes no call asked for.
    bool strayBytesWaiting() const {
        const curl_socket_t fd = keptControl();
        int unread = 0;
        return fd != CURL_SOCKET_BAD && ::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;
    }
    void letOrphanGo() {
        if (orphan >= 0) ::close(orphan);
        orphan = -1;
    }
    // The library's text for rc, where its error text is this call's own.
    const char* libraryText(CURLcode rc) const {
        return errorBuffer[0] && !staleError ? errorBuffer : curl_easy_strerror(rc);
    }

    // Asks the abort check when it is due; true: stop.
    bool checkAbort() {
        if (abortRequested || !check || !*check) return abortRequested;
        const int64_t now = steadyMs();
        if (now < nextCheck) return false;
        nextCheck = now + kAbortCheckMs;
        if ((*check)()) abortRequested = true;
        return abortRequested;
    }

    // Called at every turn of the transfer library, also while it waits inside one step.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Impl*>(user)->checkAbort() ? 1 : 0;
    }

    // Notes the running call's control connections; the data connection of an active transfer is
    // taken only from the server's address.
    static int onSocket(void* user, curl_socket_t fd, curlsocktype purpose) {
        auto* impl = static_cast<Impl*>(user);
        if (purpose == CURLSOCKTYPE_IPCXN && impl->bringingUp) return CURL_SOCKOPT_ERROR;
        if (purpose == CURLSOCKTYPE_IPCXN && impl->replies.count() == 0) {
            ++impl->count.opened;
            impl->controls.push_back(fd);
            std::erase_if(impl->heardBefore, [fd](const auto& opened) { return opened.first == fd; });
            impl->heardBefore.emplace_back(fd, impl->heard);
        }
        if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
        // Read once: a reset may come between two reads.
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        const bool known = ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        if (!known && errno == ENOTCONN) {
            // Reset before it was taken (a server refusing the transfer, after none or some of its
            // data): taken as the server's, the transfer fails on it and the server's reply says
            // why. It never ends a transfer well (see perform): its bytes may be anybody's.
            impl->resetBeforeTaken = true;
            return CURL_SOCKOPT_OK;
        }
        char* server = nullptr;
        if (impl->current) curl_easy_getinfo(impl->current, CURLINFO_PRIMARY_IP, &server);
        const std::string peer = known ? addressText(a) : std::string();
        if (server && *server && !peer.empty() && sameForm(server) == peer) return CURL_SOCKOPT_OK;
        impl->foreignPeer = true;
        impl->foreignAddress = peer.empty() ? "an unknown address" : peer;
        return CURL_SOCKOPT_ERROR;
    }

    static size_t onDiscard(char*, size_t size, size_t count, void*) { return size * count; }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* impl = static_cast<Impl*>(user);
        const std::size_t before = impl->replies.count();
        const std::size_t finals = impl->replies.finals();
        impl->hear(std::string_view(data, size * count));
        if (impl->replies.count() != before) impl->replyCame();
        // A final reply ends what the commands sent so far asked for: a byte already after it is no
        // reply of theirs, and the next command would take it for its own. The call stops here.
        // What follows a transfer the server took and then refused is the server's own (see nextStep).
        if (impl->replies.finals() != finals &&
            !(impl->replies.sawPreliminary() && impl->replies.lastCode() >= 400) &&
            impl->bytesPastReplies()) {
            impl->count.strayAfterFinal = true;
            return 0;
        }
        return size * count;
    }

    // A command counts as sent from its first byte (the library may report a line in pieces).
    void countSent(std::string_view bytes) {
        for (const char c : bytes) {
            if (!sendingLine) ++count.sent;
            sendingLine = c != '\n';
        }
    }

    // The library's error text written before a reply that goes on is a step's that did not fail.
    void replyCame() {
        if (errorBuffer[0] && replies.lastCode() < 400) staleError = true;
    }

    // The transfer library closes the control connection of a transfer that failed without
    // reading its final reply: that connection (the call's own, told by its descriptor, never by
    // its peer: a data connection may come from any port) is kept once the preliminary reply
    // came, so the reply can still be read.
    static int onCloseSocket(void* user, curl_socket_t fd) {
        auto* impl = static_cast<Impl*>(user);
        const auto control = std::find(impl->controls.begin(), impl->controls.end(), fd);
        if (control != impl->controls.end()) {
            if (impl->current && !impl->abortRequested && impl->orphan < 0 &&
                impl->replies.lastCode() / 100 == 1) {
                impl->orphan = fd;
                return 0;
            }
            // Its number may come back for another connection.
            impl->controls.erase(control);
        }
        return ::close(fd);
    }

    // What the transfer library reports while verbose, which every call is: the commands it sends,
    // counted, never kept (a PASS is among them), and the data of a listing as it came off the wire,
    // before the library's line end conversion. Nothing else is looked at.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t n, void* user) {
        auto* impl = static_cast<Impl*>(user);
        if (type == CURLINFO_HEADER_OUT) {
            impl->countSent(std::string_view(data, n));
            return 0;
        }
        Transfer* t = impl->listing;
        if (type != CURLINFO_DATA_IN || !t || t->tooLarge) return 0;
        if (t->listing.size() + n > static_cast<std::size_t>(t->bound)) {
            t->tooLarge = true;  // the write routine ends the transfer
            return 0;
        }
        t->listing.append(data, n);
        t->rawListing = true;
        return 0;
    }

    static size_t onListData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->tooLarge) return 0;
        if (!t->rawListing) {
            // Not reported as sent: the converted form is all there is.
            if (t->listing.size() + n > static_cast<std::size_t>(t->bound)) {
                t->tooLarge = true;
                return 0;
            }
            t->listing.append(data, n);
        }
        const std::size_t received = t->listing.size() - t->reported;
        t->reported = t->listing.size();
        t->moved += static_cast<int64_t>(received);
        if (received > 0) t->session->raise(kStatusResponseReceived, received);
        return n;
    }

    static size_t onFileData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->bound >= 0 && static_cast<int64_t>(n) > t->bound - t->moved) {
            t->tooLarge = true;
            return 0;
        }
        std::string_view out(data, n);
        if (t->ascii) {
            t->text.clear();
            t->fromWire.convert(out, t->text);
            out = t->text;
        }
        if (!t->writeOut(out)) return 0;
        t->moved += static_cast<int64_t>(n);
        t->session->raise(kStatusResponseReceived, n);
        return n;
    }

    static size_t onReadData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t room = size * count;
        // Text type: each byte may become two.
        const size_t want = t->ascii ? std::max<size_t>(room / 2, 1) : room;
        if (t->ascii) t->text.resize(want);
        char* into = t->ascii ? t->text.data() : data;
        for (;;) {
            ssize_t r = ::read(t->fd, into, want);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                t->localErrno = errno;
                return CURL_READFUNC_ABORT;
            }
            size_t sent = static_cast<size_t>(r);
            if (t->ascii) sent = t->toWire.convert(std::string_view(into, sent), data);
            if (r > 0) {
                t->moved += r;
                t->session->raise(kStatusRequestSent, static_cast<size_t>(r));
            }
            return sent;
        }
    }
};

FtpSession::FtpSession(FtpTimeouts timeouts, FtpLimits limits)
    : impl_(std::make_unique<Impl>()), timeouts_(timeouts), limits_(limits) {
    globalInit();
}

FtpSession::~FtpSession() {
    inCall_ = false;
    disconnect();
}

void FtpSession::setStatusCallback(StatusCallback callback, uintptr_t context) {
    callback_ = callback;
    context_ = context;
}

bool FtpSession::isConnected() const { return connected_; }

void FtpSession::disconnect() {
    if (inCall_) {
        // From inside the abort check: the running call ends first.
        disconnectAfterCall_ = true;
        impl_->abortRequested = true;
        return;
    }
    goodbye();
    impl_->close();
    connected_ = false;
    serverAscii_ = false;
    strayed_ = false;
    folder_.clear();
}

void FtpSession::goodbye() {
    // The transfer library's own QUIT waits a whole reply time-out for a server that has
    // stopped answering. So QUIT goes out as it is, past the gate like every call (unless the
    // command lost the server), and the connection is shut down at once: the library's QUIT
    // then fails without a wait.
    const curl_socket_t control = impl_->keptControl();
    impl_->control = CURL_SOCKET_BAD;
    if (control == CURL_SOCKET_BAD) return;
    if (!gate_ || gate_->pass("QUIT")) {
        static const char quit[] = "QUIT\r\n";
        [[maybe_unused]] const ssize_t sent = ::send(control, quit, sizeof quit - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ::shutdown(control, SHUT_RDWR);
}

bool FtpSession::busy() {
    if (!inCall_) return false;
    // The running call's replies stay; its outcome replaces this error when it ends.
    error_ = kFtpTransferInProgress;
    errorText_ = "Another FTP call is running.";
    return true;
}

bool FtpSession::replyIsReason() const {
    return error_ == kFtpOk || error_ == kFtpExtendedError || error_ == kFtpLoginFailure ||
           error_ == kFtpNoMoreFiles;
}

void FtpSession::setOutcome(uint32_t error, std::string text) {
    error_ = error;
    errorText_ = std::move(text);
    failure_ = {};
    errorDetail_.clear();
}

bool FtpSession::refuse(uint32_t error, const char* text) {
    impl_->replies.reset();
    setOutcome(error, text);
    return false;
}

void FtpSession::raise(uint32_t status, std::size_t bytes) {
    if (!callback_) return;
    const auto count = static_cast<uint32_t>(bytes);
    callback_(this, context_, status, &count, sizeof count);
}

FtpTime FtpSession::now() const {
    if (now_) return now_();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string FtpSession::resolve(const std::string& path) const { return absolutePath(folder_, path); }

bool FtpSession::connect(const std::string& host, uint16_t port, const std::string& user,
                         const std::string& password) {
    if (busy()) return false;
    disconnect();
    error_ = kFtpOk;
    errorText_.clear();
    loginReply_.clear();
    impl_->replies.reset();
    if (!usableHost(host) || port == 0) return refuse(kFtpInvalidParameter, "The server name or port cannot be used.");
    if (hasLineBreak(user) || hasLineBreak(password))
        return refuse(kFtpInvalidParameter, "The user name or password holds a line break.");

    impl_->multi = curl_multi_init();
    CURL* h = impl_->multi ? curl_easy_init() : nullptr;
    if (!h) {
        impl_->close();
        std::string text = "The connection cannot be prepared.";
        if (const CURLcode init = globalInit(); init != CURLE_OK)
            text += std::string(" ") + curl_easy_strerror(init);
        return refuse(kFtpCannotConnect, text.c_str());
    }
    impl_->easy = h;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Verbose into onDebug alone, which counts the commands sent and keeps nothing but a listing's
    // data (never the login it sees).
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &Impl::onDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, wholeSeconds(timeouts_.reply));
    curl_easy_setopt(h, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(timeouts_.reply.count()));
    // Under 1 KB/s for the whole stall time is a stalled transfer, also one a peer keeps
    // alive a byte at a time.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kStalledBelow);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, wholeSeconds(timeouts_.stall));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, impl_.get());
    // Called at every turn of a running call: the way a call is stopped.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &Impl::onSocket);
    curl_easy_setopt(h, CURLOPT_SOCKOPTDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->errorBuffer);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, impl_.get());
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
    // A download needs no SIZE first: the data connection's end is the file's end.
    curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    if (!user.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
    }
    const bool literalV6 = host.find(':') != std::string::npos && host.front() != '[';
    impl_->base = "ftp://" + (literalV6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";

    connected_ = true;  // for perform; undone below on failure
    const bool ok = perform("", nullptr, {"PWD"}, {}, Sync::Pwd);
    impl_->newConnection = false;
    if (!ok) {
        const std::string text = errorText_;
        const uint32_t error = error_;
        ReplyCollector replies = impl_->replies;
        disconnect();
        impl_->replies = replies;
        error_ = error;
        errorText_ = text;
        return false;
    }
    // A PWD in step is a 257 (see Sync); one that names no folder in quotes leaves the root.
    folder_ = quotedPath(impl_->replies.last());
    if (folder_.empty()) folder_ = "/";
    strayed_ = false;
    loginReply_ = impl_->replies.login();
    return true;
}

CURLcode FtpSession::Impl::run(CURL* h, const std::function<bool()>& abortCheck, bool transfer,
                               Sync sync) {
    count = {.sync = sync};
    sendingLine = false;
    outOfStep = false;
    // A call stopped as it starts (its first check ran the window's close) sends nothing.
    check = &abortCheck;
    nextCheck = 0;
    if (checkAbort()) {
        check = nullptr;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    // Driven here rather than by curl_easy_perform, whose wait can sleep up to a second
    // while the data connection of a passive transfer is being set up.
    if (curl_multi_add_handle(multi, h) != CURLM_OK) {
        check = nullptr;
        return CURLE_OUT_OF_MEMORY;
    }
    current = h;
    controls.clear();
    const curl_socket_t kept = keptControl();
    if (kept != CURL_SOCKET_BAD) controls.push_back(kept);
    std::erase_if(heardBefore, [kept](const auto& opened) { return opened.first != kept; });
    foreignPeer = false;
    resetBeforeTaken = false;
    finalReplyRead = false;
    letOrphanGo();
    CURLcode rc = drive(h);
    osErrno = 0;
    connects = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    control = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &control) != CURLE_OK) control = CURL_SOCKET_BAD;
    controlLocalLength = sizeof controlLocal;
    if (control != CURL_SOCKET_BAD &&
        ::getsockname(control, reinterpret_cast<sockaddr*>(&controlLocal), &controlLocalLength) != 0)
        control = CURL_SOCKET_BAD;

    // What the call left on its control connection (see ReplyTail): the connection the library still
    // holds, or the one of a transfer it let go of once the preliminary reply came. A transfer that
    // ended before its final reply (the server reset its data connection, say, or sent one more
    // preliminary reply) reads on to it: the server may still say why (a full disk, a quota); not
    // after a Cancel or a time-out, nor after a failure of this side. A server that refuses a
    // transfer says so at once: silence for longer than a moment is a lost line, however long a
    // reply may take otherwise.
    ReplyTail tail;
    tail.transfer = transfer;
    int64_t until = steadyMs() + std::min<int64_t>(replyWaitMs, kReplyAfterResetMs);
    if (deadline && *deadline < until) until = *deadline;
    for (;;) {
        const int fd = orphan >= 0 ? orphan : control;
        tail.stopped = (abortRequested && rc != CURLE_OK) || rc == CURLE_ABORTED_BY_CALLBACK ||
                       rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_FTP_ACCEPT_TIMEOUT ||
                       rc == CURLE_WRITE_ERROR || rc == CURLE_READ_ERROR || foreignPeer;
        tail.libraryHolds = tail.libraryHolds && orphan < 0;
        observe(fd, tail);
        count.finals = static_cast<int>(replies.finals());
        count.answered = rc == CURLE_OK;
        count.beforeLast = replies.previousCode();
        outOfStep = outcomeOf(tail, count) == CallOutcome::OutOfStep;
        const TailStep step = outOfStep ? TailStep::Drop : nextStep(tail);
        if (step == TailStep::Keep) break;
        if (step == TailStep::Drop) {
            // What the server sends next is unknown, and the transfer library may keep the
            // connection and wait a whole reply time-out on it at the next call. Shut down while
            // the transfer library still holds the socket open, so its farewell fails at once.
            if (control != CURL_SOCKET_BAD) ::shutdown(control, SHUT_RDWR);
            control = CURL_SOCKET_BAD;
            dropWanted = true;
            break;
        }
        if (step == TailStep::ReadOn) {
            tail.readOn = true;
            readFinalReply(fd, until);
        } else {
            tail.broughtUp = true;
            if (!bringUpHeld(h, tail.held, until)) tail.libraryHolds = false;
        }
        if (abortRequested) rc = CURLE_ABORTED_BY_CALLBACK;
    }
    if ((tail.readOn || tail.broughtUp) && replies.lastCode() >= 200) finalReplyRead = true;
    // A transfer whose final reply never came: the line failed.
    if (transfer && !tail.stopped && replies.lastCode() / 100 == 1 && rc != CURLE_SEND_ERROR)
        rc = CURLE_RECV_ERROR;
    letOrphanGo();
    // Nothing the library closes from here on is kept.
    current = nullptr;
    curl_multi_remove_handle(multi, h);
    letOrphanGo();
    check = nullptr;
    return rc;
}

CURLcode FtpSession::Impl::drive(CURL* h) {
    CURLcode rc = CURLE_OK;
    int running = 1;
    while (running) {
        checkAbort();
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running && curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
            rc = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == h) rc = m->data.result;
    return rc;
}

void FtpSession::Impl::observe(int fd, ReplyTail& tail) const {
    tail.taken = replies.sawPreliminary();
    tail.lastCode = replies.lastCode();
    tail.midReply = replies.midReply();
    tail.held = 0;
    tail.waiting = -1;
    if (fd < 0) return;
    const ConnectionBytes bytes = bytesOn(fd);
    tail.waiting = bytes.unread;
    // What the connection delivered and the replies did not take is what the library holds. Where
    // the system does not count, only what waits unread is seen.
    const auto opened = std::find_if(heardBefore.begin(), heardBefore.end(),
                                     [fd](const auto& o) { return o.first == fd; });
    if (bytes.delivered >= 0 && opened != heardBefore.end())
        tail.held = bytes.delivered - static_cast<int64_t>(heard - opened->second);
}

bool FtpSession::Impl::bytesPastReplies() const {
    if (controls.empty()) return false;
    ReplyTail tail;
    observe(controls.back(), tail);
    return tail.held > 0 || tail.waiting > 0;
}

void FtpSession::Impl::readFinalReply(int fd, int64_t until) {
    char buffer[1024];
    for (;;) {
        if (checkAbort()) return;
        const int64_t now = steadyMs();
        if (now >= until) return;
        // Woken when the abort check is due, whatever the server does.
        const int64_t slice = std::min(
            {until - now, std::max<int64_t>(nextCheck - now, 1), static_cast<int64_t>(kAbortCheckMs)});
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(slice));
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return;  // closed or reset: no reply
        // A line at a time, up to the final reply: what follows it is no reply of this call, nor of
        // any later one (the connection goes).
        std::string_view rest(buffer, static_cast<std::size_t>(n));
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::size_t line = end == std::string_view::npos ? rest.size() : end + 1;
            const std::size_t before = replies.count();
            hear(rest.substr(0, line));
            rest.remove_prefix(line);
            if (replies.count() != before && replies.lastCode() / 100 != 1) return;
        }
    }
}

bool FtpSession::Impl::bringUpHeld(CURL* h, int64_t held, int64_t until) {
    curl_slist* noop = curl_slist_append(nullptr, "*NOOP");
    if (!noop) return false;
    const ReplyCollector before = replies;
    curl_multi_remove_handle(multi, h);
    curl_easy_setopt(h, CURLOPT_URL, base.c_str());
    curl_easy_setopt(h, CURLOPT_QUOTE, noop);
    curl_easy_setopt(h, CURLOPT_PREQUOTE, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    listing = nullptr;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onDiscard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(until - steadyMs(), 1)));
    bringingUp = true;
    if (curl_multi_add_handle(multi, h) == CURLM_OK) drive(h);
    bringingUp = false;
    curl_easy_setopt(h, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr));
    curl_slist_free_all(noop);
    // Begun after the held bytes, it may be the command's own.
    if (replies.count() > before.count() &&
        replies.lastStart() - before.fed() < static_cast<std::size_t>(held))
        return true;
    replies = before;
    return false;
}

bool FtpSession::perform(const std::string& urlPath, Transfer* transfer,
                         const std::vector<std::string>& commands,
                         const std::vector<std::string>& prequote, Sync sync) {
    impl_->replies.reset();
    impl_->newConnection = false;
    impl_->errorBuffer[0] = '\0';
    impl_->staleError = false;
    impl_->dropWanted = false;
    setOutcome(kFtpOk, {});
    // "*": its reply, whatever it is, is judged here (see Sync).
    std::vector<std::string> quote = commands;
    if (sync == Sync::Noop) quote.push_back("*NOOP");
    // Every call on the network passes here: a command that lost the server sends nothing.
    if (gate_ && !gate_->pass(requestName(urlPath, transfer, quote)))
        return refuse(kFtpGateShut, "The server was lost earlier in this command.");
    CURL* h = impl_->easy;
    if (!connected_ || !h || !impl_->multi) return refuse(kFtpNotConnected, "Not connected.");
    // A listing has a bound of its own: a server can keep one going just above the stall
    // rate for hours. Calls that share one wait end with it.
    const bool listing = transfer && transfer->kind == Transfer::List;
    int64_t bound = listing ? static_cast<int64_t>(timeouts_.reply.count()) : 0;
    bool shared = false;
    if (deadline_) {
        const int64_t left = *deadline_ - steadyMs();
        if (sharedWaitOver()) return refuse(kFtpTimeout, kNoTimeLeft);
        shared = bound == 0 || left < bound;
        if (shared) bound = left;
    }
    impl_->replyWaitMs = static_cast<int64_t>(timeouts_.reply.count());
    impl_->deadline = deadline_;

    if (!Impl::setList(impl_->quote, quote) || !Impl::setList(impl_->prequote, prequote))
        return refuse(kFtpLocalIo, "Out of memory.");
    const std::string url = impl_->base + urlPath;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_QUOTE, impl_->quote);
    curl_easy_setopt(h, CURLOPT_PREQUOTE, impl_->prequote);
    curl_easy_setopt(h, CURLOPT_FTPPORT, passive_ ? static_cast<const char*>(nullptr) : "-");
    curl_easy_setopt(h, CURLOPT_NOBODY, transfer ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, transfer && transfer->kind == Transfer::Put ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(bound));
    impl_->listing = listing ? transfer : nullptr;
    if (!transfer) {
        // A command has no data; anything that comes anyway is dropped.
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onDiscard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    } else {
        transfer->session = this;
        if (transfer->kind == Transfer::Put) {
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::onReadData);
            curl_easy_setopt(h, CURLOPT_READDATA, transfer);
            // In text type the wire's size is not the file's.
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE,
                             static_cast<curl_off_t>(transfer->ascii ? -1 : transfer->size));
        } else {
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION,
                             transfer->kind == Transfer::List ? &Impl::onListData : &Impl::onFileData);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, transfer);
        }
    }

    inCall_ = true;
    impl_->abortRequested = false;
    const FtpGate::Call call(gate_);
    // The program's end (a close, a stop signal) stops the call too, also when the window's
    // events the check ran asked for it.
    const std::function<bool()> stop = [this] {
        const bool asked = abortCheck_ && abortCheck_();
        return asked || (gate_ && gate_->stopped());
    };
    // Bytes that came after the last call's final reply answer no command of this one: the kept
    // connection is out of step, and goes.
    if (impl_->strayBytesWaiting()) {
        ::shutdown(impl_->keptControl(), SHUT_RDWR);
        dropConnection();
    }
    // Only a kept connection may have ended unnoticed; a new one that fails is the answer.
    const bool onKept = impl_->keptControl() != CURL_SOCKET_BAD;
    CURLcode rc = impl_->run(h, stop, transfer != nullptr, sync);
    // A control connection is new when the server greeted and took a login in this call; a
    // passive data connection is no new control connection.
    bool loggedIn = !impl_->replies.login().empty();
    const bool dropped = rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
    // A call that changes the server and heard a reply may have had its command done: it goes out once.
    const bool mayHaveChanged = sync == Sync::Noop && impl_->replies.finals() > 0;
    if (dropped && onKept && !loggedIn && !impl_->abortRequested && !impl_->replies.sawPreliminary() &&
        !mayHaveChanged && (!transfer || transfer->moved == 0)) {
        // The kept control connection had ended unnoticed and nothing was moved over it:
        // once more, on a new connection.
        impl_->replies.reset();
        impl_->errorBuffer[0] = '\0';
        impl_->staleError = false;
        impl_->dropWanted = false;  // that connection is gone already
        rc = impl_->run(h, stop, transfer != nullptr, sync);
        loggedIn = !impl_->replies.login().empty();
    }
    impl_->listing = nullptr;
    const long osErrno = impl_->osErrno;
    const long connects = impl_->connects;
    // A control connection was opened (by the transfer library too, for a kept one it found
    // closed; a transfer's data connection counts among its connections) and took no login:
    // what failed was the connect.
    const bool connecting = (!onKept || (!transfer && connects > 0)) && !loggedIn;
    inCall_ = false;
    // A call refused meanwhile left its error here.
    setOutcome(kFtpOk, {});
    impl_->newConnection = loggedIn;
    if (loggedIn) serverAscii_ = false;
    const bool cancelled = impl_->abortRequested && rc == CURLE_ABORTED_BY_CALLBACK;
    if (disconnectAfterCall_) {
        disconnectAfterCall_ = false;
        disconnect();
    } else if (impl_->dropWanted) {
        dropConnection();
    }
    if (rc == CURLE_OK && transfer && impl_->resetBeforeTaken) {
        // Whatever the server says, what came over a connection whose peer could not be read is not
        // taken for its transfer.
        impl_->foreignPeer = true;
        impl_->foreignAddress = "an unknown address";
        rc = CURLE_RECV_ERROR;
    }
    if (impl_->outOfStep) {
        // No reply of this call can be told from another's: neither its success nor a refusal stands.
        // Like a lost line, nothing more of the command goes to the server.
        error_ = kFtpConnectionAborted;
        failure_ = {FtpFailure::OutOfStep, 0, impl_->replies.heard()};
        errorText_ = failureText(failure_);
        if (gate_) gate_->noteOutcome(error_, impl_->replies.lastCode(), errorText_, failure_);
        return false;
    }
    // The command's reply, in step, says how the call ended; the NOOP's only showed it was its own.
    if (rc == CURLE_OK && sync == Sync::Noop) impl_->replies.setAsideLast();
    if (rc == CURLE_OK) return true;

    error_ = errorOf(rc, impl_->replies.lastCode());
    if (transfer && transfer->localErrno) {
        error_ = kFtpLocalIo;
        errorText_ = systemErrorText(transfer->localErrno);
    } else if (impl_->foreignPeer) {
        error_ = kFtpForeignDataPeer;
        errorText_ = "The data connection came from " + impl_->foreignAddress + ", not from the server.";
    } else if (transfer && transfer->tooLarge && transfer->kind == Transfer::List) {
        error_ = kFtpListingTooLarge;
        errorText_ = "The listing is larger than the " +
                     sizeText(static_cast<int64_t>(limits_.maxListing)) + " a listing may hold.";
    } else if (transfer && transfer->tooLarge) {
        error_ = kFtpFileTooLarge;
        errorText_ =
            "The server sent more than the " + sizeText(transfer->bound) + " the file may hold.";
    } else if (transfer && transfer->noRoom) {
        error_ = kFtpFileTooLarge;
        errorText_ = "The server sent more than the PC's free space allows; the file system keeps " +
                     sizeText(transfer->reserve) + " free.";
    } else if (cancelled) {
        error_ = kFtpCancelled;
        errorText_ = "Cancelled.";
    } else if (rc == CURLE_OPERATION_TIMEDOUT && shared && sharedWaitOver()) {
        // The time its caller had left ran out before the server's own time-out did: no sign
        // of a lost server, so the gate is not told. The connection went all the same.
        errorDetail_ = impl_->libraryText(rc);
        errorText_ = kNoTimeLeft;
        return false;
    } else {
        // The library's words are for the log; the user is told what happened.
        errorDetail_ = impl_->libraryText(rc);
        failure_ = failureOf(rc, impl_->replies.lastCode(), osErrno, connecting,
                             transfer && impl_->replies.sawPreliminary(), timeouts_);
        // A listing has a bound of its own, from its folder entered to its last byte.
        if (listing &&
            (failure_.kind == FtpFailure::ReplyTimeout || failure_.kind == FtpFailure::Stalled))
            failure_ = {FtpFailure::ListingTimeout, wholeSeconds(timeouts_.reply)};
        errorText_ = failure_.kind == FtpFailure::None ? errorDetail_ : failureText(failure_);
        // The server's final reply, read after its data connection failed, says why.
        if (impl_->finalReplyRead && failure_.kind == FtpFailure::None)
            errorText_ = impl_->replies.last();
    }
    if (gate_) gate_->noteOutcome(error_, impl_->replies.lastCode(), errorText_, failure_);
    return false;
}

std::string FtpSession::requestName(const std::string& urlPath, const Transfer* transfer,
                                    const std::vector<std::string>& quote) {
    std::string name;
    if (transfer)
        name = transfer->kind == Transfer::List  ? "LIST"
               : transfer->kind == Transfer::Get ? "RETR"
                                                 : "STOR";
    if (!urlPath.empty()) name += " " + urlPath;
    for (const std::string& q : quote) {
        if (!name.empty()) name += "; ";
        name += q.empty() || q.front() != '*' ? q : q.substr(1);
    }
    return name;
}

void FtpSession::afterNewConnection() {
    if (restoring_ || folder_.empty()) return;
    restoring_ = true;
    toKeptFolder(true, true);
    restoring_ = false;
    impl_->restoredInCall = true;
}

void FtpSession::dropConnection() {
    // The cached connection goes with the handle that holds it; the next call logs in anew.
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
    impl_->multi = curl_multi_init();
    impl_->control = CURL_SOCKET_BAD;
    serverAscii_ = false;
}

bool FtpSession::enter(const std::string& folder) {
    // "*": a refused CWD does not end the call, so the transfer library keeps the control
    // connection; the reply is judged here.
    if (!perform("", nullptr, {"*CWD " + folder})) return false;
    if (impl_->replies.lastCode() / 100 == 2) return true;
    error_ = kFtpExtendedError;
    errorText_ = impl_->replies.last().empty() ? "The folder cannot be entered." : impl_->replies.last();
    return false;
}

bool FtpSession::toKeptFolder(bool afterReconnect, bool keepOutcome) {
    const ReplyCollector replies = impl_->replies;
    const uint32_t error = error_;
    const std::string text = errorText_;
    const FtpFailure failure = failure_;
    const std::string detail = errorDetail_;
    const bool back = enter(folder_);
    strayed_ = !back;
    if (afterReconnect || impl_->newConnection) {
        reconnectReply_ = impl_->replies.last().empty() ? errorText_ : impl_->replies.last();
        reconnected_ = true;
    }
    if (!back && !keepOutcome) return false;
    impl_->replies = replies;
    error_ = error;
    errorText_ = text;
    failure_ = failure;
    errorDetail_ = detail;
    return back;
}

bool FtpSession::takeReconnected() {
    const bool was = reconnected_;
    reconnected_ = false;
    return was;
}

bool FtpSession::command(std::vector<std::string> commands, Sync sync) {
    if (busy()) return false;
    impl_->restoredInCall = false;
    for (const std::string& c : commands)
        if (hasLineBreak(c)) return refuse(kFtpInvalidParameter, "The argument holds a line break.");
    const bool ok = perform("", nullptr, commands, {}, sync);
    // A CWD on the new connection sets the folder itself.
    if (impl_->newConnection && !startsWith(commands.front(), "CWD ")) afterNewConnection();
    return ok;
}

bool FtpSession::currentDirectory(std::string& folder) {
    folder.clear();
    if (busy()) return false;
    impl_->restoredInCall = false;
    // The way back after a listing failed: the server's folder is not the kept one, which
    // stays kept until the server can be brought back into it.
    if (strayed_ && !toKeptFolder(false, false)) return false;
    bool ok = command({"PWD"}, Sync::Pwd);
    // A new connection starts in the login folder: ask again after going back.
    if (impl_->restoredInCall) ok = command({"PWD"}, Sync::Pwd);
    if (!ok) return false;
    folder = quotedPath(impl_->replies.last());
    if (!folder.empty()) folder_ = folder;
    return true;
}

bool FtpSession::setCurrentDirectory(const std::string& folder) {
    if (busy()) return false;
    const std::string target = resolve(folder);
    if (hasLineBreak(target)) return refuse(kFtpInvalidParameter, "The argument holds a line break.");
    impl_->restoredInCall = false;
    // A folder that cannot be entered leaves the connection as it was (a new connection made
    // meanwhile starts in the login folder, and the CWD's failure says the kept one stays).
    for (int round = 0; round < 2; ++round) {
        if (!enter(target)) {
            if (impl_->newConnection) afterNewConnection();
            return false;
        }
        if (!command({"PWD"}, Sync::Pwd)) return false;
        // The PWD went out on a new connection, whose folder is the login one: once more.
        if (!impl_->restoredInCall) break;
    }
    if (std::string kept = quotedPath(impl_->replies.last()); !kept.empty()) folder_ = kept;
    strayed_ = false;
    return true;
}

bool FtpSession::createDirectory(const std::string& path) {
    return command({"MKD " + resolve(path)}, Sync::Noop);
}
bool FtpSession::removeDirectory(const std::string& path) {
    return command({"RMD " + resolve(path)}, Sync::Noop);
}
bool FtpSession::deleteFile(const std::string& path) {
    return command({"DELE " + resolve(path)}, Sync::Noop);
}
bool FtpSession::renameFile(const std::string& from, const std::string& to) {
    return command({"RNFR " + resolve(from), "RNTO " + resolve(to)}, Sync::Noop);
}

bool FtpSession::fileSize(const std::string& path, int64_t& size) {
    size = kSizeUnknown;
    const std::string target = resolve(path);
    // Some servers give no size in text type, which a new connection may start in. A refused
    // SIZE (a folder, a server without it) leaves the connection up: "*", judged here.
    if (!command({"TYPE I", "*SIZE " + target})) return false;
    serverAscii_ = false;
    size = sizeOf(impl_->replies.last());
    if (size >= 0) return true;
    error_ = kFtpExtendedError;
    errorText_ = impl_->replies.last();
    return false;
}

struct FtpSession::Listed {
    FindData entry;
    std::optional<std::string> other;  // the other reading of its name
};

bool FtpSession::find(const std::string& pattern, std::vector<FindData>& entries) {
    entries.clear();
    if (busy()) return false;
    skipped_.clear();
    impl_->restoredInCall = false;
    if (hasLineBreak(pattern)) return refuse(kFtpInvalidParameter, "The argument holds a line break.");
    std::string folder = folder_;
    std::string mask = "*";
    if (!pattern.empty() && pattern != "*") {
        const std::string path = resolve(pattern);
        const std::size_t slash = path.rfind('/');
        folder = path.substr(0, slash + 1);
        mask = path.substr(slash + 1);
        if (mask.empty()) mask = "*";
    }
    if (folder.empty()) folder = "/";
    folder = cwdForm(folder);
    const bool kept = !folder_.empty() && folder == cwdForm(folder_);
    // The server was out of the kept folder before (a way back failed and was reported).
    const bool wasAway = strayed_;

    // Into the folder, then a bare LIST: no name goes after LIST. A folder that cannot be
    // entered fails this listing only.
    Transfer t;
    bool entered = false;
    bool renewed = false;  // a new control connection was opened on the way
    bool ok = false;
    for (int round = 0; round < 2; ++round) {
        t = Transfer{};
        t.kind = Transfer::List;
        t.bound = static_cast<int64_t>(limits_.maxListing);
        entered = enter(folder);
        renewed = renewed || impl_->newConnection;
        if (!entered) break;
        if (kept) strayed_ = false;
        ok = perform("", &t, {});
        if (!impl_->newConnection) break;
        // The LIST went out on a new connection, in its login folder: once more from the CWD.
        renewed = true;
        if (!ok) break;
        ok = false;
        error_ = kFtpConnectionAborted;
        errorText_ = "The connection was renewed during the listing.";
    }
    if (renewed || (entered && !kept)) {
        // A failed listing keeps its own reason; a way back that fails after a listing is the
        // reason the call fails, unless the server was out of the kept folder before it.
        const bool alreadyAway = wasAway && !renewed;
        if (!toKeptFolder(renewed, !ok || alreadyAway) && ok && !alreadyAway) return false;
    }
    if (!ok) return false;

    const FtpTime present = now();
    ListingReader reader(t.listing, present);
    ListLine kind;
    FindData entry;
    std::vector<Listed> rows;
    std::set<std::string> open;  // both readings of each name the listing leaves open
    for (std::string_view line; reader.next(kind, entry, line);) {
        if (kind == ListLine::Entry) {
            const std::optional<std::string>& other = reader.otherReading();
            if (other) open.insert({entry.name, *other});
            if (matchesPattern(entry.name, mask) || (other && matchesPattern(*other, mask)))
                rows.push_back({std::move(entry), other});
        } else if (skipped_.size() < kMaxSkipped) {
            skipped_.emplace_back(line);
        }
    }
    // The names other rows have for sure, of those the open ones may have: read again, so a
    // listing that leaves nothing open costs nothing more.
    std::set<std::string> told;
    if (!open.empty()) {
        ListingReader again(t.listing, present);
        for (std::string_view line; again.next(kind, entry, line);)
            if (kind == ListLine::Entry && !again.otherReading() && open.count(entry.name))
                told.insert(entry.name);
    }
    tellNames(rows, told, folder);
    for (Listed& row : rows)
        if (matchesPattern(row.entry.name, mask)) entries.push_back(std::move(row.entry));
    if (entries.empty()) {
        error_ = kFtpNoMoreFiles;
        errorText_ = "No more files.";
        return false;
    }
    return true;
}

FtpSession::SharedWait::SharedWait(FtpSession& session, std::chrono::milliseconds total)
    : session_(session), outer_(session.deadline_) {
    const int64_t end = steadyMs() + total.count();
    session_.deadline_ = outer_ && *outer_ < end ? *outer_ : end;
}

FtpSession::SharedWait::~SharedWait() { session_.deadline_ = outer_; }

bool FtpSession::SharedWait::timeLeft() const {
    return session_.deadline_ && !session_.sharedWaitOver();
}

bool FtpSession::sharedWaitOver() const {
    // The transfer library may end a call a moment before its bound: that moment counts as over,
    // so a call cut by the wait and every later one agree that it is.
    return deadline_ && steadyMs() >= *deadline_ - kPollMs;
}

void FtpSession::tellNames(std::vector<Listed>& rows, const std::set<std::string>& told,
                           const std::string& folder) {
    constexpr int64_t kNoSuchFile = -2;
    // All questions together take at most one reply time-out, so a server that answers each
    // just inside it holds the listing no longer: the first waits as any command does, each
    // later one only for what is left.
    const int64_t budget = wholeSeconds(timeouts_.reply) * 1000;
    int64_t firstAsked = -1;
    // What SIZE said of each plain name asked: its size, or kNoSuchFile.
    std::map<std::string, int64_t> said;
    // The rows that SIZE named by their plain reading, by that name.
    std::map<std::string, std::vector<std::pair<FindData*, std::string>>> named;
    bool asking = true;
    const ReplyCollector replies = impl_->replies;
    for (Listed& row : rows) {
        if (!row.other) continue;
        FindData& e = row.entry;
        std::string plain = e.name;
        std::string broken = *row.other;
        if (hasLineBreak(plain)) std::swap(plain, broken);
        // Both fail alike, or the plain reading could not stand in a folder: nothing to tell.
        if (hasLineBreak(plain) || !hasLineBreak(broken)) continue;
        e.name = broken;
        if (plain == "." || plain == ".." || plain.find('/') != std::string::npos || told.count(plain))
            continue;
        // A folder's size tells nothing of its name.
        if (e.attributes & kAttrDirectory) {
            e.nameUnsure = true;
            continue;
        }
        auto answer = said.find(plain);
        if (firstAsked >= 0 && steadyMs() - firstAsked >= budget) asking = false;
        if (answer == said.end() && asking && said.size() < kMaxNameQuestions) {
            int64_t size = kSizeUnknown;
            const std::string path = (folder == "/" ? folder : folder + "/") + plain;
            bool sized = false;
            if (firstAsked < 0) {
                firstAsked = steadyMs();
                sized = fileSize(path, size);
            } else {
                const SharedWait rest(*this,
                                      std::chrono::milliseconds(budget - (steadyMs() - firstAsked)));
                sized = fileSize(path, size);
            }
            if (sized)
                answer = said.emplace(plain, size).first;
            else if (error_ == kFtpExtendedError && impl_->replies.lastCode() == 550)
                answer = said.emplace(plain, kNoSuchFile).first;
            else
                asking = false;  // no SIZE here, the line failed, the time is up, or a stop
        }
        if (answer == said.end()) {
            e.nameUnsure = true;
        } else if (answer->second == e.size) {
            e.name = plain;
            named[plain].emplace_back(&e, broken);
        }
    }
    // One plain name for two rows of its size: neither is told.
    for (auto& [plain, both] : named) {
        if (both.size() < 2) continue;
        for (auto& [e, broken] : both) {
            e->name = broken;
            e->nameUnsure = true;
        }
    }
    impl_->replies = replies;
    setOutcome(kFtpOk, {});
}

bool FtpSession::transferFile(Transfer& t, const std::string& path, bool ascii) {
    impl_->restoredInCall = false;
    const std::string target = resolve(path);
    if (hasLineBreak(target)) return refuse(kFtpInvalidParameter, "The argument holds a line break.");
    if (target.empty() || target.back() == '/') return refuse(kFtpInvalidParameter, "The path names no file.");
    t.ascii = ascii;
    // The transfer library sets TYPE I itself only when it has not done so on the
    // connection; TYPE A, and TYPE I after a text transfer, go after it.
    std::vector<std::string> prequote;
    if (ascii)
        prequote.push_back("TYPE A");
    else if (serverAscii_)
        prequote.push_back("TYPE I");
    bool ok = perform(encodeUrlPath(target), &t, {}, prequote);
    if (ascii) {
        serverAscii_ = connected_;
    } else if (ok || impl_->replies.sawPreliminary() || impl_->newConnection) {
        // The transfer's own reply came after the TYPE command's, so that was taken; on a new
        // connection the transfer library sets TYPE I before its first transfer itself.
        serverAscii_ = false;
    }
    std::string lastCr;
    if (ok && t.kind == Transfer::Get && t.ascii && t.fromWire.finish(lastCr) && !t.writeOut(lastCr)) {
        // The file's last byte was a lone CR.
        ok = false;
        error_ = t.localErrno ? kFtpLocalIo : kFtpFileTooLarge;
        errorText_ = t.localErrno ? systemErrorText(t.localErrno) : "The PC's free space is used up.";
    }
    if (impl_->newConnection) afterNewConnection();
    return ok;
}

bool FtpSession::getFile(const std::string& path, int fd, bool ascii, int64_t size) {
    if (busy()) return false;
    Transfer t;
    t.kind = Transfer::Get;
    t.fd = fd;
    t.size = size;
    // Not known: SIZE asks the server, whose refusal leaves it unknown.
    if (t.size < 0) fileSize(path, t.size);
    if (t.size >= 0) t.bound = ascii ? (t.size > INT64_MAX / 2 ? INT64_MAX : t.size * 2) : t.size;
    // The free space bounds it too: a server can state any size.
    t.limits = &limits_;
    t.lookAtSpace(true);
    return transferFile(t, path, ascii);
}

bool FtpSession::putFile(int fd, int64_t size, const std::string& path, bool ascii) {
    if (busy()) return false;
    Transfer t;
    t.kind = Transfer::Put;
    t.fd = fd;
    t.size = size;
    if (!transferFile(t, path, ascii)) return false;
    // The final reply decides: a transfer answered "426" did not arrive whole.
    if (impl_->replies.lastCode() / 100 == 2) return true;
    error_ = kFtpExtendedError;
    errorText_ = impl_->replies.last().empty() ? "The server's final reply cannot be read." : impl_->replies.last();
    return false;
}

bool FtpSession::transferTaken() const { return impl_->replies.sawPreliminary(); }

const std::string& FtpSession::lastReply() const { return impl_->replies.last(); }
int FtpSession::lastReplyCode() const { return impl_->replies.lastCode(); }

}  // namespace qel::ftp

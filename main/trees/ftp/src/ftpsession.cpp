#include "ftp/ftpsession.h"

#include "ftp/ftppath.h"
#include "ftp/listparse.h"
#include "ftp/replycollector.h"

#include "platform/syserr.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qel::ftp {
namespace {

// How many unparsable listing lines are kept for the caller's log.
constexpr std::size_t kMaxSkipped = 100;
constexpr long kBufferSize = 256 * 1024;
constexpr long kStalledBelow = 1024;  // bytes per second
// The longest sleep between two looks at the transfer; curl's own time-outs bound the whole.
constexpr int kPollMs = 10;

// The library's start, once per process; its result says why no connection can be made
// when it failed (a library loaded at its first use that cannot be loaded, say).
CURLcode globalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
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
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return replyCode >= 400 ? kFtpExtendedError : kFtpConnectionAborted;
    default: return kFtpExtendedError;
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

// The numeric address of a socket's peer; "::ffff:a.b.c.d" is given as "a.b.c.d".
std::string peerAddress(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, text, sizeof text);
    } else if (a.ss_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr;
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

// "64 MB" for whole megabytes, else "1000 bytes".
std::string sizeText(int64_t bytes) {
    if (bytes > 0 && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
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

struct FtpSession::Transfer {
    enum Kind { List, Get, Put } kind = List;
    FtpSession* session = nullptr;
    int fd = -1;
    int64_t size = 0;
    std::string listing;
    int64_t moved = 0;  // data bytes received or sent
    int64_t bound = -1;  // the most that may be received; -1: no bound
    bool tooLarge = false;
    int localErrno = 0;
};

struct FtpSession::Impl {
    CURLM* multi = nullptr;  // holds the connection cache: the control connection lives here
    CURL* easy = nullptr;
    curl_slist* quote = nullptr;     // sent before the commands that set up a transfer
    curl_slist* prequote = nullptr;  // sent after them, just before the transfer
    std::string base;  // "ftp://host:port/"
    ReplyCollector replies;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool newConnection = false;
    bool restoredInCall = false;
    // Asked to stop; the progress routine ends the transfer at its next call.
    bool abortRequested = false;
    const std::function<bool()>* check = nullptr;  // the session's abort check, during a call
    int64_t nextCheck = 0;
    // An active-mode data connection came from another address than the server's.
    bool foreignPeer = false;
    std::string foreignAddress;
    CURL* current = nullptr;  // the handle of the running call

    ~Impl() { close(); }
    void close() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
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

    CURLcode run(CURL* h, const std::function<bool()>& abortCheck);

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

    // The data connection of an active transfer is taken only from the server's address.
    static int onSocket(void* user, curl_socket_t fd, curlsocktype purpose) {
        if (purpose != CURLSOCKTYPE_ACCEPT) return CURL_SOCKOPT_OK;
        auto* impl = static_cast<Impl*>(user);
        char* server = nullptr;
        if (impl->current) curl_easy_getinfo(impl->current, CURLINFO_PRIMARY_IP, &server);
        const std::string peer = peerAddress(fd);
        if (server && *server && !peer.empty() && sameForm(server) == peer) return CURL_SOCKOPT_OK;
        impl->foreignPeer = true;
        impl->foreignAddress = peer.empty() ? "an unknown address" : peer;
        return CURL_SOCKOPT_ERROR;
    }

    static size_t onDiscard(char*, size_t size, size_t count, void*) { return size * count; }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        static_cast<Impl*>(user)->replies.feed(std::string_view(data, size * count));
        return size * count;
    }

    static size_t onListData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->listing.size() + n > static_cast<std::size_t>(t->bound)) {
            t->tooLarge = true;
            return 0;
        }
        t->listing.append(data, n);
        t->moved += static_cast<int64_t>(n);
        t->session->raise(kStatusResponseReceived, n);
        return n;
    }

    static size_t onFileData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (t->bound >= 0 && static_cast<int64_t>(n) > t->bound - t->moved) {
            t->tooLarge = true;
            return 0;
        }
        size_t done = 0;
        while (done < n) {
            ssize_t w = ::write(t->fd, data + done, n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                t->localErrno = errno;
                return 0;
            }
            done += static_cast<size_t>(w);
        }
        t->moved += static_cast<int64_t>(n);
        t->session->raise(kStatusResponseReceived, n);
        return n;
    }

    static size_t onReadData(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        for (;;) {
            ssize_t r = ::read(t->fd, data, size * count);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                t->localErrno = errno;
                return CURL_READFUNC_ABORT;
            }
            if (r > 0) {
                t->moved += r;
                t->session->raise(kStatusRequestSent, static_cast<size_t>(r));
            }
            return static_cast<size_t>(r);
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
    impl_->close();
    connected_ = false;
    serverAscii_ = false;
    folder_.clear();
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

bool FtpSession::refuse(uint32_t error, const char* text) {
    impl_->replies.reset();
    error_ = error;
    errorText_ = text;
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
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);  // it would show the password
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
    const bool ok = perform("", nullptr, {"PWD"});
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
    folder_ = quotedPath(impl_->replies.last());
    if (folder_.empty()) folder_ = "/";
    loginReply_ = impl_->replies.login();
    return true;
}

CURLcode FtpSession::Impl::run(CURL* h, const std::function<bool()>& abortCheck) {
    // Driven here rather than by curl_easy_perform, whose wait can sleep up to a second
    // while the data connection of a passive transfer is being set up.
    if (curl_multi_add_handle(multi, h) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    current = h;
    foreignPeer = false;
    check = &abortCheck;
    nextCheck = 0;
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
    curl_multi_remove_handle(multi, h);
    current = nullptr;
    check = nullptr;
    return rc;
}

bool FtpSession::perform(const std::string& urlPath, Transfer* transfer,
                         const std::vector<std::string>& quote,
                         const std::vector<std::string>& prequote) {
    impl_->replies.reset();
    impl_->newConnection = false;
    impl_->errorBuffer[0] = '\0';
    error_ = kFtpOk;
    errorText_.clear();
    CURL* h = impl_->easy;
    if (!connected_ || !h) return refuse(kFtpNotConnected, "Not connected.");

    if (!Impl::setList(impl_->quote, quote) || !Impl::setList(impl_->prequote, prequote))
        return refuse(kFtpLocalIo, "Out of memory.");
    const std::string url = impl_->base + urlPath;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_QUOTE, impl_->quote);
    curl_easy_setopt(h, CURLOPT_PREQUOTE, impl_->prequote);
    curl_easy_setopt(h, CURLOPT_FTPPORT, passive_ ? static_cast<const char*>(nullptr) : "-");
    curl_easy_setopt(h, CURLOPT_NOBODY, transfer ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, transfer && transfer->kind == Transfer::Put ? 1L : 0L);
    if (!transfer) {
        // A command has no data; anything that comes anyway is dropped.
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onDiscard);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    } else {
        transfer->session = this;
        if (transfer->kind == Transfer::Put) {
            curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::onReadData);
            curl_easy_setopt(h, CURLOPT_READDATA, transfer);
            curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer->size));
        } else {
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION,
                             transfer->kind == Transfer::List ? &Impl::onListData : &Impl::onFileData);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, transfer);
        }
    }

    inCall_ = true;
    impl_->abortRequested = false;
    CURLcode rc = impl_->run(h, abortCheck_);
    // A control connection is new when the server greeted and took a login in this call; a
    // passive data connection is no new control connection.
    bool loggedIn = !impl_->replies.login().empty();
    const bool dropped = rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING;
    if (dropped && !loggedIn && !impl_->abortRequested && (!transfer || transfer->moved == 0)) {
        // The kept control connection had ended unnoticed and nothing was moved over it:
        // once more, on a new connection.
        impl_->replies.reset();
        impl_->errorBuffer[0] = '\0';
        rc = impl_->run(h, abortCheck_);
        loggedIn = !impl_->replies.login().empty();
    }
    inCall_ = false;
    // A call refused meanwhile left its error here.
    error_ = kFtpOk;
    errorText_.clear();
    impl_->newConnection = loggedIn;
    if (loggedIn) serverAscii_ = false;
    const bool cancelled = impl_->abortRequested && rc == CURLE_ABORTED_BY_CALLBACK;
    if (disconnectAfterCall_) {
        disconnectAfterCall_ = false;
        disconnect();
    }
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
        errorText_ = "The server sent more than the " + sizeText(transfer->bound) + " " +
                     (transfer->size >= 0 ? "the file may hold." : "the PC's free space allows.");
    } else if (cancelled) {
        error_ = kFtpCancelled;
        errorText_ = "Cancelled.";
    } else {
        errorText_ = impl_->errorBuffer[0] ? impl_->errorBuffer : curl_easy_strerror(rc);
    }
    return false;
}

void FtpSession::afterNewConnection() {
    if (restoring_ || folder_.empty()) return;
    restoring_ = true;
    toKeptFolder(true);
    restoring_ = false;
    impl_->restoredInCall = true;
}

void FtpSession::toKeptFolder(bool afterReconnect) {
    const ReplyCollector replies = impl_->replies;
    const uint32_t error = error_;
    const std::string text = errorText_;
    perform("", nullptr, {"CWD " + folder_});
    if (afterReconnect || impl_->newConnection) {
        reconnectReply_ = impl_->replies.last().empty() ? errorText_ : impl_->replies.last();
        reconnected_ = true;
    }
    impl_->replies = replies;
    error_ = error;
    errorText_ = text;
}

bool FtpSession::takeReconnected() {
    const bool was = reconnected_;
    reconnected_ = false;
    return was;
}

bool FtpSession::command(std::vector<std::string> commands) {
    if (busy()) return false;
    impl_->restoredInCall = false;
    for (const std::string& c : commands)
        if (hasLineBreak(c)) return refuse(kFtpInvalidParameter, "The argument holds a line break.");
    const bool ok = perform("", nullptr, commands);
    // A CWD on the new connection sets the folder itself.
    if (impl_->newConnection && !startsWith(commands.front(), "CWD ")) afterNewConnection();
    return ok;
}

bool FtpSession::currentDirectory(std::string& folder) {
    folder.clear();
    if (busy()) return false;
    bool ok = command({"PWD"});
    // A new connection starts in the login folder: ask again after going back.
    if (impl_->restoredInCall) ok = command({"PWD"});
    if (!ok) return false;
    folder = quotedPath(impl_->replies.last());
    if (!folder.empty()) folder_ = folder;
    return true;
}

bool FtpSession::setCurrentDirectory(const std::string& folder) {
    if (busy()) return false;
    const std::string target = resolve(folder);
    if (hasLineBreak(target)) return refuse(kFtpInvalidParameter, "The argument holds a line break.");
    if (!command({"CWD " + target, "PWD"})) return false;
    std::string kept = quotedPath(impl_->replies.last());
    if (!kept.empty()) folder_ = kept;
    return true;
}

bool FtpSession::createDirectory(const std::string& path) { return command({"MKD " + resolve(path)}); }
bool FtpSession::removeDirectory(const std::string& path) { return command({"RMD " + resolve(path)}); }
bool FtpSession::deleteFile(const std::string& path) { return command({"DELE " + resolve(path)}); }
bool FtpSession::renameFile(const std::string& from, const std::string& to) {
    return command({"RNFR " + resolve(from), "RNTO " + resolve(to)});
}

bool FtpSession::fileSize(const std::string& path, int64_t& size) {
    size = kSizeUnknown;
    const std::string target = resolve(path);
    // Some servers give no size in text type, which a new connection may start in.
    if (!command({"TYPE I", "SIZE " + target})) return false;
    serverAscii_ = false;
    size = sizeOf(impl_->replies.last());
    return size >= 0;
}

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

    // Into the folder, then a bare LIST: no name goes after LIST.
    Transfer t;
    t.kind = Transfer::List;
    t.bound = static_cast<int64_t>(limits_.maxListing);
    const bool ok = perform("", &t, {"CWD " + folder});
    if (impl_->newConnection)
        afterNewConnection();
    else if (!folder_.empty() && folder != cwdForm(folder_))
        toKeptFolder(false);
    if (!ok) return false;

    const FtpTime present = now();
    ListingReader reader(t.listing, present);
    ListLine kind;
    FindData entry;
    for (std::string_view line; reader.next(kind, entry, line);) {
        if (kind == ListLine::Entry) {
            if (matchesPattern(entry.name, mask)) entries.push_back(std::move(entry));
        } else if (skipped_.size() < kMaxSkipped) {
            skipped_.emplace_back(line);
        }
    }
    if (entries.empty()) {
        error_ = kFtpNoMoreFiles;
        errorText_ = "No more files.";
        return false;
    }
    return true;
}

bool FtpSession::transferFile(Transfer& t, const std::string& path, bool ascii) {
    impl_->restoredInCall = false;
    const std::string target = resolve(path);
    if (hasLineBreak(target)) return refuse(kFtpInvalidParameter, "The argument holds a line break.");
    if (target.empty() || target.back() == '/') return refuse(kFtpInvalidParameter, "The path names no file.");
    // TYPE A after the transfer library's own TYPE I: it would otherwise change line ends.
    std::vector<std::string> prequote;
    if (ascii)
        prequote.push_back("TYPE A");
    else if (serverAscii_)
        prequote.push_back("TYPE I");
    const bool ok = perform(encodeUrlPath(target), &t, {}, prequote);
    serverAscii_ = ascii && connected_;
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
    if (t.size >= 0) {
        t.bound = ascii ? (t.size > INT64_MAX / 2 ? INT64_MAX : t.size * 2) : t.size;
    } else {
        struct statvfs fs {};
        int64_t free = 0;
        if (::fstatvfs(fd, &fs) == 0)
            free = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
        t.bound = free > limits_.keepFree ? free - limits_.keepFree : 0;
    }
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
    errorText_ = impl_->replies.last();
    return false;
}

const std::string& FtpSession::lastReply() const { return impl_->replies.last(); }
int FtpSession::lastReplyCode() const { return impl_->replies.lastCode(); }

}  // namespace qel::ftp

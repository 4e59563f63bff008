// Listener, sessions (a thread per connection), request framing, faults and journal.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <algorithm>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "impl.h"
#include "platform/syserr.h"

namespace cncsim {

namespace proto = nox::proto;

namespace {
constexpr std::size_t kJournalLimit = 200000;
constexpr auto kReplySendLimit = std::chrono::seconds(30);
// A request's payload is read in pieces of this size: memory follows the bytes that have
// arrived, never the length a header claims.
constexpr std::size_t kPayloadPiece = 64 * 1024;

// Reads n payload bytes into out, growing it as they arrive.
proto::IoResult readPayload(proto::StreamReader& reader, std::string& out, std::size_t n) {
    out.clear();
    while (out.size() < n) {
        const std::size_t piece = std::min(kPayloadPiece, n - out.size());
        const std::size_t at = out.size();
        out.resize(at + piece);
        proto::IoResult io = reader.read(out.data() + at, piece, std::nullopt);
        if (io.status != proto::IoStatus::Ok) return io;
    }
    return {};
}

// Resets a connection (RST), as a refused connect looks to a client that got through.
void resetConnection(int fd) {
    linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(fd);
}

// Waits until the peer has closed its side or the connection was shut down here (stop,
// closeSession); the lock is not held meanwhile.
void waitForHangUp(int fd) {
    for (;;) {
        pollfd p{fd, POLLRDHUP, 0};
        const int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        return;
    }
}

// The port of a listening socket, 0 when it cannot be read.
uint16_t portOf(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

void setPort(sockaddr* a, uint16_t port) {
    if (a->sa_family == AF_INET) reinterpret_cast<sockaddr_in*>(a)->sin_port = htons(port);
    if (a->sa_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(a)->sin6_port = htons(port);
}

int reusableSocket(const addrinfo* ai) {
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    int one = 1;
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return fd;
}

// Binds fd to the address, by port number also when any free port is asked for: a socket
// bound by its number keeps the port while it does not listen (see syncListenerLocked). A
// free port is found by a second socket, which holds it until fd is bound.
bool bindByNumber(int fd, const addrinfo* ai, uint16_t port) {
    sockaddr_storage where{};
    std::memcpy(&where, ai->ai_addr, ai->ai_addrlen);
    int probe = -1;
    if (port == 0) {
        probe = reusableSocket(ai);
        if (probe < 0 || ::bind(probe, ai->ai_addr, ai->ai_addrlen) != 0 ||
            (port = portOf(probe)) == 0) {
            if (probe >= 0) ::close(probe);
            return false;
        }
    }
    setPort(reinterpret_cast<sockaddr*>(&where), port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&where), ai->ai_addrlen) == 0;
    if (probe >= 0) ::close(probe);
    return bound;
}
}  // namespace

Sim::Impl::Impl(SimClock simClock) : clock(std::move(simClock)), faults(clock) {
    registerSessionHandlers(handlers);
    registerIdentityHandlers(handlers);
    registerProgramHandlers(handlers);
    registerFolderHandlers(handlers);
    registerCardHandlers(handlers);
    registerDataHandlers(handlers);
    applyConfigLocked();
}

bool Sim::Impl::openListener() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(bindAddress.c_str(), "0", &hints, &list) != 0 || !list) return false;
    int fd = -1;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        fd = reusableSocket(ai);
        if (fd < 0) continue;
        if (bindByNumber(fd, ai, boundPort) && ::listen(fd, 128) == 0) break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    if (fd < 0) return false;
    boundPort = portOf(fd);
    listenFd = fd;
    return true;
}

uint16_t Sim::Impl::start(const std::string& address, uint16_t port) {
    std::lock_guard lock(mu);
    if (started) throw std::runtime_error("cncsim: already started");
    bindAddress = address;
    boundPort = port;
    if (!openListener())
        throw std::runtime_error("cncsim: cannot listen on " + address + ":" + std::to_string(port) +
                                 ": " + qel::systemErrorText(errno));
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) {
        ::close(listenFd);
        listenFd = -1;
        throw std::runtime_error("cncsim: pipe failed");
    }
    started = true;
    stopping = false;
    acceptor = std::thread([this] { acceptLoop(); });
    return boundPort;
}

void Sim::Impl::stop() {
    {
        std::lock_guard lock(mu);
        if (!started) return;
        stopping = true;
        for (auto& [id, s] : sessions) killLocked(*s);
        cv.notify_all();
    }
    char b = 1;
    (void)!::write(wakePipe[1], &b, 1);
    if (acceptor.joinable()) acceptor.join();
    std::map<uint64_t, std::thread> all;
    {
        std::lock_guard lock(mu);
        all.swap(threads);
        finished.clear();
    }
    for (auto& [id, t] : all)
        if (t.joinable()) t.join();
    std::lock_guard lock(mu);
    if (listenFd >= 0) ::close(listenFd);
    listenFd = -1;
    if (parkedFd >= 0) ::close(parkedFd);
    parkedFd = -1;
    for (int& fd : wakePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    started = false;
}

void Sim::Impl::acceptLoop() {
    for (;;) {
        int fd;
        {
            std::lock_guard lock(mu);
            fd = listenFd;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        ::poll(fds, 2, 50);

        std::vector<std::thread> done;
        std::unique_lock lock(mu);
        if (stopping) return;
        for (uint64_t id : finished) {
            auto it = threads.find(id);
            if (it != threads.end()) {
                done.push_back(std::move(it->second));
                threads.erase(it);
            }
        }
        finished.clear();

        syncListenerLocked();
        enforceSessionLimitsLocked();
        if (listenFd >= 0 && listenFd == fd && (fds[0].revents & POLLIN)) {
            int cfd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (cfd >= 0) {
                FaultEffects fx = faults.evaluate(FaultEvent{});
                if (fx.refuse) {
                    resetConnection(cfd);
                } else if (fx.closeAfterAccept) {
                    ::close(cfd);
                } else {
                    admitLocked(cfd);
                }
            }
        }
        lock.unlock();
        for (auto& t : done)
            if (t.joinable()) t.join();
    }
}

void Sim::Impl::admitLocked(int cfd) {
    // Too many connections still in their handshake: the oldest makes room.
    const int limit = std::max(1, cfg.pending_limit);
    std::vector<Session*> pending;
    for (auto& [id, s] : sessions)
        if (!s->ready && !s->killed) pending.push_back(s.get());
    if (static_cast<int>(pending.size()) >= limit) killLocked(*pending.front());  // ids grow with age

    proto::tuneSocket(cfd);
    auto s = std::make_shared<Session>();
    s->id = nextSession++;
    s->fd = cfd;
    s->opened = s->lastRequest = clockNow();
    sessions[s->id] = s;
    threads[s->id] = std::thread([this, s] { sessionLoop(s); });
    cv.notify_all();
}

void Sim::Impl::killLocked(Session& s) {
    s.killed = true;
    if (s.fd >= 0) ::shutdown(s.fd, SHUT_RDWR);
    cv.notify_all();
}

void Sim::Impl::enforceSessionLimitsLocked() {
    const auto t = clockNow();
    for (auto& [id, s] : sessions) {
        if (s->killed) continue;
        const bool handshakeOver = !s->ready && cfg.handshake_limit_ms > 0 &&
                                   t - s->opened >= std::chrono::milliseconds(cfg.handshake_limit_ms);
        const bool idle = s->ready && cfg.idle_limit_ms > 0 &&
                          t - s->lastRequest >= std::chrono::milliseconds(cfg.idle_limit_ms);
        if (handshakeOver || idle) killLocked(*s);
    }
}

void Sim::Impl::syncListenerLocked() {
    if (!started || stopping) return;
    // A refusing listener really stops listening, so a connect is refused by the system.
    const bool refusing = down || faults.refusingConnections();
    if (refusing && listenFd >= 0) {
        // Shut down, it stops at once, also while the acceptor polls it; bound by its port's
        // number, it keeps the port, and without address reuse no other program can bind it
        // (not even one that reuses addresses) before it listens again.
        int flag = 0;
        ::shutdown(listenFd, SHUT_RD);
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &flag, sizeof flag);
        parkedFd = listenFd;
        listenFd = -1;
    } else if (!refusing && listenFd < 0) {
        int flag = 1;
        if (parkedFd >= 0) ::setsockopt(parkedFd, SOL_SOCKET, SO_REUSEADDR, &flag, sizeof flag);
        if (parkedFd >= 0 && ::listen(parkedFd, 128) == 0) {
            listenFd = parkedFd;
            parkedFd = -1;
        } else {
            if (parkedFd >= 0) ::close(parkedFd);
            parkedFd = -1;
            openListener();
        }
    }
}

void Sim::Impl::takeDown() {
    {
        std::lock_guard lock(mu);
        down = true;
        for (auto& [id, s] : sessions) killLocked(*s);
        syncListenerLocked();
    }
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return sessions.empty(); });
}

void Sim::Impl::bringUp() {
    std::lock_guard lock(mu);
    down = false;
    syncListenerLocked();
}

void Sim::Impl::releaseTransferLocked(Session& s) {
    // An unfinished program is dropped with the transfer.
    for (auto& [p, st] : paths)
        if (st.transferOwner == s.id) st.transferOwner = 0;
    s.transfer = Transfer::None;
    s.dl = DownloadState{};
    s.ul = UploadState{};
}

void Sim::Impl::releaseCardLocked(Session& s) {
    // A card file being written keeps what it has received so far.
    if (cardOwner == s.id) cardOwner = 0;
    s.card = CardState{};
}

void Sim::Impl::endSessionLocked(Session& s) {
    if (s.ended) return;
    releaseTransferLocked(s);
    releaseCardLocked(s);
    sessions.erase(s.id);
    s.ended = true;
    cv.notify_all();
}

void Sim::Impl::journalLocked(const Session& s, const Request& rq, const Response& rp, int path) {
    JournalEntry e;
    e.index = ++journalIndex;
    e.session = s.id;
    e.handle = s.handle;
    e.path = path;
    e.opcode = rq.opcode;
    e.call = proto::opName(rq.opcode);
    e.args = rp.args;
    e.rc = rp.rc;
    e.err_no = rp.err_no;
    e.err_dtno = rp.err_dtno;
    e.bytes_in = static_cast<uint32_t>(rq.payload.size());
    e.bytes_out = static_cast<uint32_t>(rp.payload.size());
    journal.push_back(std::move(e));
    while (journal.size() > kJournalLimit) journal.pop_front();
}

void Sim::Impl::sessionLoop(std::shared_ptr<Session> s) {
    const int fd = s->fd;
    proto::StreamReader reader(fd);
    uint64_t lastOutBytes = 0;
    for (;;) {
        char head[proto::kRequestHeaderSize];
        if (reader.read(head, sizeof head, std::nullopt).status != proto::IoStatus::Ok) break;
        proto::RequestHeader h;
        if (!proto::decodeRequestHeader(head, h)) break;  // not our protocol: close
        Request rq;
        rq.opcode = h.opcode;
        rq.sequence = h.sequence;
        Response rp;
        bool oversize = h.length > proto::kMaxPayload;  // checked before any allocation
        if (!oversize && readPayload(reader, rq.payload, h.length).status != proto::IoStatus::Ok) break;

        std::unique_lock lock(mu);
        if (s->killed || s->ended) break;
        ++s->requests;
        s->lastRequest = clockNow();
        const int pathAtCall = s->path;
        FaultEffects fx;
        auto handler = handlers.find(rq.opcode);
        bool handshake = rq.opcode == op::Hello || rq.opcode == op::Auth;
        if (oversize || h.sequence != s->nextSequence || !proto::isKnownOp(rq.opcode) || handler == handlers.end() ||
            (!s->ready && !handshake)) {
            rp.rc = -17;
            rp.err_no = oversize ? 4 : h.sequence != s->nextSequence ? 3 : 2;
            rp.close = true;
            rp.args = "malformed request";
        } else {
            ++s->nextSequence;
            fx = faults.evaluate(FaultEvent{rq.opcode, s->path, s->id, rq.payload.size() + lastOutBytes,
                                            listedFolderOf(rq.opcode, rq.payload)});
            if (fx.drop) {
                rp.rc = -16;
                rp.args = "dropped";
                journalLocked(*s, rq, rp, pathAtCall);
                endSessionLocked(*s);
                break;
            }
            CallContext ctx{*this, *s, rq, rp, fx};
            if (fx.alarm != 0) {
                rp.rc = fx.alarm;
            } else {
                handler->second(ctx);
            }
        }
        journalLocked(*s, rq, rp, pathAtCall);
        // The session is gone before the reply leaves, so a caller that saw the reply never
        // finds it in the session list.
        if (rp.close || (rq.opcode == op::Bye)) endSessionLocked(*s);
        if (fx.stall) {
            // Never answered; the session (and its transfer) goes when its client does.
            s->held = true;
            lock.unlock();
            waitForHangUp(fd);
            break;
        }
        if (fx.latencyMs > 0) {
            s->held = true;
            cv.wait_for(lock, std::chrono::milliseconds(fx.latencyMs),
                        [&] { return stopping || s->killed || s->released; });
            s->held = false;
            s->released = false;
            if (stopping || s->killed) break;
        }
        lock.unlock();

        proto::ReplyHeader rh;
        rh.opcode = rq.opcode;
        rh.sequence = rq.sequence;
        rh.rc = rp.rc;
        rh.err_no = rp.err_no;
        rh.err_dtno = rp.err_dtno;
        rh.length = static_cast<uint32_t>(rp.payload.size());
        char rhead[proto::kReplyHeaderSize];
        proto::encodeReplyHeader(rh, rhead);
        if (fx.corrupt) rhead[0] = 'X';
        lastOutBytes = rp.payload.size();
        auto io = proto::sendMessage(fd, rhead, sizeof rhead, rp.payload, proto::Clock::now() + kReplySendLimit);
        if (io.status != proto::IoStatus::Ok || rp.close || rq.opcode == op::Bye) break;
    }
    std::lock_guard lock(mu);
    endSessionLocked(*s);
    if (s->fd >= 0) {
        ::close(s->fd);
        s->fd = -1;
    }
    finished.push_back(s->id);
    cv.notify_all();
}

}  // namespace cncsim

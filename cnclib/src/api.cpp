// The library's exported calls: argument packing, the exchange, and careful unpacking into
// the caller's buffers (never past the size the caller gave).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/time.h>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "connection.h"
#include "ringlog.h"

using namespace nox;
using namespace nox::lib;
namespace proto = nox::proto;

namespace {

// Mode byte of the hello: with this one the reply must carry no payload.
constexpr uint8_t kHelloPlain = 0;
// With this mode the hello's reply must be a nonce, which an Auth exchange then answers.
constexpr uint8_t kHelloAccess = 1;

std::chrono::milliseconds effectiveTimeout(int32_t timeout_s) {
    // No wait is ever unbounded: 0 or less means the default.
    if (timeout_s <= 0) timeout_s = kDefaultTimeoutS;
    // Widened before the multiplication: 3,000,000 s is 3,000,000,000 ms, which does not fit in 32
    // bits.
    return std::chrono::milliseconds(static_cast<int64_t>(timeout_s) * 1000);
}

// Result of a failed connection attempt: thread detail set, slot released.
int16_t connectFailed(const std::shared_ptr<Connection>& c, int16_t rc, int16_t err_no, int16_t err_dtno) {
    // The caller gets no handle from a failed connect, so the detail goes to the thread, where
    // cnc_getdtailerr finds it under handle 0.
    setThreadDetail(err_no, err_dtno);
    if (c) {
        if (c->fd >= 0) {
            ::close(c->fd);
            // Marks the descriptor as closed, so that other holders of the connection do not use
            // or close a number the system may have given out again.
            c->fd = -1;
        }
        releaseHandle(c->handle);
    }
    return rc;
}

// Opens a TCP connection within the deadline; returns 0 or the stage, with err set.
int16_t openSocket(const char* addr, uint16_t port, proto::Clock::time_point deadline, int& fdOut, int& err) {
    addrinfo hints{};
    // Accepts IPv4 and IPv6 alike; the addresses are tried in the order the resolver returns them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int g = ::getaddrinfo(addr, service.c_str(), &hints, &list);
    if (g != 0 || !list) {
        // Only EAI_SYSTEM leaves a meaningful errno; other resolver failures are reported as an
        // unreachable host.
        err = g == EAI_SYSTEM ? errno : EHOSTUNREACH;
        return NOX_STAGE_RESOLVE;
    }
    // Stage and error are overwritten at each failed address, so the caller sees those of the last
    // one tried.
    int16_t stage = NOX_STAGE_CONNECT;
    err = ECONNREFUSED;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        // Non-blocking from the start, so that connect returns at once with EINPROGRESS and the
        // wait below can respect the deadline.
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            stage = NOX_STAGE_SOCKET;
            err = errno;
            continue;
        }
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            for (;;) {
                // The deadline is shared by all addresses. If the first uses up the whole time,
                // the function returns without trying the next.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - proto::Clock::now());
                if (left.count() <= 0) {
                    ::close(fd);
                    ::freeaddrinfo(list);
                    err = ETIMEDOUT;
                    return NOX_STAGE_TIMEOUT;
                }
                pollfd p{fd, POLLOUT, 0};
                // Clamped: a time-out of weeks would overflow poll's int into "for ever".
                int pr = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
                if (pr < 0 && errno == EINTR) continue;
                // Nothing happened yet; the loop works out the time left again and decides there
                // whether it has run out.
                if (pr == 0) continue;
                // A writable socket means that the attempt has finished, not that it succeeded.
                // SO_ERROR gives the outcome.
                int soerr = 0;
                socklen_t len = sizeof soerr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
                r = soerr == 0 ? 0 : -1;
                // Puts the outcome where a direct failure of connect would leave it, so both ways
                // share the handling below.
                errno = soerr;
                break;
            }
        }
        if (r == 0) {
            proto::tuneSocket(fd);
            ::freeaddrinfo(list);
            // From here the caller owns the descriptor; on the failing ways it has been closed and
            // fdOut is unchanged.
            fdOut = fd;
            return 0;
        }
        stage = NOX_STAGE_CONNECT;
        // Saved before close, which may change errno.
        err = errno;
        ::close(fd);
    }
    ::freeaddrinfo(list);
    return stage;
}

// Blocking from here on: a reply then costs one receive call instead of a try, a poll and a
// receive. The socket's own receive time-out is half the call's, so the reader can block while
// half the time-out is left and waits the rest with poll: no wait outlasts the call's deadline.
// Sends never block in the system (see sendMessage).
std::chrono::milliseconds makeBlocking(int fd, std::chrono::milliseconds timeout) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // At least 1 ms, because a zero SO_RCVTIMEO means no time-out at all. A 3 s call gives 1500
    // ms, stored as 1 s and 500000 µs.
    const std::chrono::milliseconds block = std::max(timeout / 2, std::chrono::milliseconds(1));
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(block.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((block.count() % 1000) * 1000);
    // A zero result tells the reader that the socket has no time-out of its own; with a deadline
    // it then waits by poll instead of blocking.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return {};
    return block;
}

// Reserves a slot, opens the socket, says hello, proves the access code if there is one, and
// publishes the handle last. A null code means a plain connection, while an empty one still goes
// through the proof. *h is written on success alone; each failure after the reservation goes
// through connectFailed, which frees the slot.
int16_t connectCommon(const char* addr, uint16_t port, const char* code, int32_t timeout_s, uint16_t* h,
                      int level) {
    if (!addr || !h) return EW_LENGTH;
    auto c = reserveHandle();
    if (!c) return connectFailed(nullptr, EW_HANDLE, 0, 0);  // table full: no network
    c->timeout = effectiveTimeout(timeout_s);
    c->logLevel = level;
    // A program that ends does not connect (its hello would be refused anyway).
    if (callerEnds()) return connectFailed(c, EW_UNEXP, NOX_STAGE_ENDED, ECANCELED);
    // Set before the name lookup, so the time that takes is deducted from what is left for
    // connecting.
    auto deadline = proto::Clock::now() + c->timeout;
    int err = 0;
    int16_t stage = openSocket(addr, port, deadline, c->fd, err);
    if (stage != 0) return connectFailed(c, EW_UNEXP, stage, static_cast<int16_t>(err));
    c->reader.reset(c->fd, makeBlocking(c->fd, c->timeout));

    // exchangeLocked expects the mutex to be held. The guard is declared after c, so it unlocks
    // before this function's reference to the connection goes away, even when connectFailed has
    // released the slot.
    std::lock_guard lock(c->mu);
    proto::Writer hello;
    // Three bytes: the 16-bit handle, then the mode.
    hello.u16(c->handle).u8(code ? kHelloAccess : kHelloPlain);
    Reply r = exchangeLocked(*c, proto::Op::Hello, hello.data(), proto::kNonceSize);
    // Copied out at once, because a failure has to hand the detail to the thread before the
    // connection is let go.
    Detail d = unpackDetail(c->lastDetail);
    if (r.rc != 0) return connectFailed(c, r.rc, d.err_no, d.err_dtno);
    if (code) {
        // The proof is made over exactly kNonceSize bytes; another length means that the two sides
        // disagree on the protocol.
        if (r.payload.size() != proto::kNonceSize) {
            rejectReply(*c, 5);
            d = unpackDetail(c->lastDetail);
            return connectFailed(c, EW_PROTOCOL, d.err_no, d.err_dtno);
        }
        std::string proof = proto::accessProof(code, r.payload);
        Reply a = exchangeLocked(*c, proto::Op::Auth, proof, 0);
        std::fill(proof.begin(), proof.end(), '\0');
        d = unpackDetail(c->lastDetail);
        if (a.rc != 0) return connectFailed(c, a.rc, d.err_no, d.err_dtno);
    } else if (!r.payload.empty()) {
        // A plain hello has no use for a payload, so one that arrives is treated as a protocol
        // error.
        rejectReply(*c, 5);
        d = unpackDetail(c->lastDetail);
        return connectFailed(c, EW_PROTOCOL, d.err_no, d.err_dtno);
    }
    // A new connection starts without a detail left over from the handshake.
    c->lastDetail = 0;
    publishHandle(c);
    *h = c->handle;
    return EW_OK;
}

// Runs f on the locked connection of h; -8 for an unknown handle.
template <typename F>
int16_t withConnection(uint16_t h, F&& f) {
    // The shared pointer keeps the connection alive if another thread frees the handle meanwhile.
    // The lock then lets one exchange at a time use the socket, so request and reply stay paired.
    auto c = findHandle(h);
    if (!c) return EW_HANDLE;
    std::lock_guard lock(c->mu);
    return f(*c);
}

// A call without result payload.
int16_t simpleCall(uint16_t h, proto::Op op, std::string_view payload = {}) {
    return withConnection(h, [&](Connection& c) { return exchangeLocked(c, op, payload, 0).rc; });
}

// A call whose reply, on success, is exactly `size` bytes copied to out.
int16_t fixedCall(uint16_t h, proto::Op op, std::string_view payload, void* out, std::size_t size) {
    // Checked before the exchange, so a null buffer causes no traffic.
    if (!out) return EW_LENGTH;
    return withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, op, payload, static_cast<uint32_t>(size));
        if (r.rc != 0) return r.rc;
        // Both shorter and longer replies are refused, and out is written only after this test. A
        // caller's structure is thus either filled whole or left as it was.
        if (r.payload.size() != size) return rejectReply(c, 5);
        std::memcpy(out, r.payload.data(), size);
        return EW_OK;
    });
}

// ---- Trace records ----

namespace ringlog = nox::lib::ringlog;

// Texts handed in by the caller: at most this much crosses the wire (the CNC refuses longer
// names and paths anyway).
constexpr std::size_t kMaxText = 1024;

// Reads at most kMaxText bytes, so a text of 1500 characters is cut to 1024 without an error. Null
// becomes an empty view; the result points into the caller's memory and must not outlive it.
std::string_view callerText(const char* s) { return s ? std::string_view(s, ::strnlen(s, kMaxText)) : std::string_view(); }

// Only the address part of a node name is ever logged.
std::string_view addressPart(const char* addr) {
    // For "host;node" this gives "host". Without a semicolon, find returns npos and the whole text
    // stays.
    std::string_view a = callerText(addr);
    return a.substr(0, a.find(';'));
}

// An unknown handle has no level of its own; using the last level read still lets the failed call
// be logged.
int levelOf(uint16_t h) {
    auto c = findHandle(h);
    return c ? c->logLevel : ringlog::lastLevel();
}

// One record per call as the level asks: level 1 writes connects, disconnects and
// failures, level 2 every call, level 3 also the data's size and first bytes.
class Trace {
public:
    // The level is taken once, at the start. cnc_freelibhndl depends on this, because its handle
    // is already released when the record is written.
    Trace(uint16_t h, const char* call) : h_(h), call_(call), level_(levelOf(h)) {}
    // For the connect calls, which have no connection yet from which to take a level.
    Trace(uint16_t h, const char* call, int level) : h_(h), call_(call), level_(level) {}

    template <typename Args>
    int16_t done(int16_t rc, Args&& args, bool connection = false) {
        // args is a function called only when a record is wanted, so formatting costs nothing
        // otherwise. It runs after the exchange, so calls that overwrite a parameter must copy its
        // old value beforehand.
        if (wants(rc, connection)) write(rc, args(), {});
        return rc;
    }
    // With the data that went or came (level 3 shows its size and first bytes).
    template <typename Args>
    int16_t done(int16_t rc, Args&& args, const char* data, std::size_t size) {
        // A failed call passes size 0 from the block functions, since then no data was
        // transferred.
        if (wants(rc, false)) write(rc, args(), level_ >= 3 ? ringlog::dataExtra(data, size) : std::string());
        return rc;
    }
    // Connect calls start with handle 0 and learn the real one after success; a failed connect is
    // logged with 0.
    void setHandle(uint16_t h) { h_ = h; }

private:
    bool wants(int16_t rc, bool connection) const {
        // At level 1 a successful cnc_setpath writes nothing, but a failed one does, and so does a
        // successful connect. Level 0 writes nothing.
        return level_ >= 2 || (level_ == 1 && (connection || rc != EW_OK));
    }
    void write(int16_t rc, const std::string& args, const std::string& extra) {
        // Logging never fails a call.
        try {
            ringlog::writeRecord(ringlog::formatRecord(h_, call_, args, rc, extra));
        } catch (...) {
        }
    }
    uint16_t h_;
    // Kept as a pointer, not copied, so the name must outlive the object; the calls pass string
    // literals.
    const char* call_;
    int level_;
};

std::string num(long long v) { return std::to_string(v); }
// Null is written as NULL, which keeps it apart from an empty text in the log, though both may
// look the same on the wire.
std::string text(const char* s) { return s ? std::string(callerText(s)) : std::string("NULL"); }

// ---- Shared pieces of the calls ----

// Writes the bytes of a reply of at most size - 1 bytes into a text buffer of size bytes.
int16_t textCall(uint16_t h, proto::Op op, std::string_view payload, char* out, std::size_t size) {
    if (!out) return EW_LENGTH;
    return withConnection(h, [&](Connection& c) -> int16_t {
        // One byte less than the buffer is allowed, to leave room for the terminator. The copy
        // below relies on exchangeLocked keeping the reply within this limit, and size must be at
        // least 1.
        Reply r = exchangeLocked(c, op, payload, static_cast<uint32_t>(size - 1));
        if (r.rc != 0) return r.rc;
        // A zero byte inside would make the caller's string end early, so such a reply is refused
        // before out is touched.
        if (r.payload.find('\0') != std::string::npos) return rejectReply(c, 5);
        std::memcpy(out, r.payload.data(), r.payload.size());
        out[r.payload.size()] = '\0';
        return EW_OK;
    });
}

// A null pointer goes out as an empty text, so the two cannot be told apart by the receiver.
std::string textPayload(const char* s) { return proto::Writer().text(callerText(s)).take(); }

// A block of a download or card write: *length in = offered, out = taken.
int16_t sendBlock(uint16_t h, proto::Op op, int32_t* length, const char* data) {
    // Null data is accepted with a length of zero or less, as no byte is then read from it.
    if (!length || (!data && *length > 0)) return EW_LENGTH;
    int32_t offered = *length;
    // One message carries at most the payload limit; the CNC takes at most its buffer anyway.
    std::size_t sent = offered > 0 ? std::min<std::size_t>(static_cast<std::size_t>(offered),
                                                          proto::kMaxPayload - 4)
                                   : 0;
    proto::Writer w;
    // The full offer is announced even when fewer bytes follow. For an offer of kMaxPayload + 100,
    // the count takes 4 bytes and kMaxPayload - 4 bytes of data go along. A negative offer is sent
    // as it is, without data, for the CNC to judge.
    w.i32(offered).raw(data, sent);
    return withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, op, w.data(), 4);
        if (r.rc != 0) return r.rc;
        proto::Reader rd(r.payload);
        int32_t accepted = rd.i32();
        // Taking less than was sent is normal, and the caller offers the rest again. More than was
        // sent cannot be true and would make the caller skip data, so it is refused and *length
        // stays unchanged.
        if (!rd.done() || accepted < 0 || static_cast<std::size_t>(accepted) > sent) return rejectReply(c, 5);
        *length = accepted;
        return EW_OK;
    });
}

// A block of an upload or card read: *length in = room, out = received.
int16_t receiveBlock(uint16_t h, proto::Op op, int32_t* length, char* data) {
    if (!length || (!data && *length > 0)) return EW_LENGTH;
    int32_t room = *length;
    // A room above the payload limit is cut to it; zero or less allows no data at all.
    uint32_t cap = room > 0 ? std::min<uint32_t>(static_cast<uint32_t>(room), proto::kMaxPayload) : 0;
    proto::Writer w;
    // Sends the cut room if it is positive and otherwise the caller's own value. A room of -1 thus
    // reaches the CNC as -1 and is not turned into 0.
    w.i32(static_cast<int32_t>(room > 0 ? static_cast<int32_t>(cap) : room));
    return withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, op, w.data(), cap);
        if (r.rc != 0) return r.rc;
        // The bound on this copy is the cap given to exchangeLocked, which never exceeds the
        // caller's room.
        std::memcpy(data, r.payload.data(), r.payload.size());
        *length = static_cast<int32_t>(r.payload.size());
        return EW_OK;
    });
}

// Start of a 4-family transfer: the type and a path that may be absent.
std::string startPayload(int16_t type, const char* path) {
    // The flag byte separates a missing path from an empty one, since both yield the same empty
    // text.
    return proto::Writer().i16(type).u8(path ? 1 : 0).text(callerText(path)).take();
}

// Read before the block call, which replaces *length with the result; it also tolerates the null
// pointer that the block call then refuses.
int32_t sentLength(const int32_t* length) { return length ? *length : 0; }

// A listing reply: a 16-bit count, then that many records; never more than the caller's
// room, and never written past it.
template <typename Entry>
int16_t readEntries(Connection& c, proto::Op op, const proto::Writer& w, int16_t room,
                    Entry* entries, int16_t* count) {
    uint32_t maxEntries = room > 0 ? static_cast<uint32_t>(room) : 0;
    // Two bytes for the count plus the records that fit: with room for 10, that is 2 + 10 *
    // sizeof(Entry). A room of zero or less leaves just the count.
    Reply r = exchangeLocked(c, op, w.data(), 2 + maxEntries * sizeof(Entry));
    if (r.rc != 0) return r.rc;
    proto::Reader rd(r.payload);
    int16_t filled = rd.i16();
    // The count must be readable, within the room, and match the remaining bytes exactly. All of
    // this is settled before the first write, so a bad reply changes neither entries nor *count.
    if (rd.failed() || filled < 0 || static_cast<uint32_t>(filled) > maxEntries ||
        rd.remaining() != static_cast<std::size_t>(filled) * sizeof(Entry))
        return rejectReply(c, 5);
    // Records are copied as raw bytes, so the layout of Entry is the wire format and must not
    // change on one side alone.
    std::memcpy(entries, rd.rest().data(), static_cast<std::size_t>(filled) * sizeof(Entry));
    *count = filled;
    return EW_OK;
}

}  // namespace

extern "C" {

// ---- Connection ----

int16_t cnc_allclibhndl3(const char* addr, uint16_t port, int32_t timeout_s, uint16_t* h) {
    int level = ringlog::readLevel();  // read at each connect
    Trace t(0, "cnc_allclibhndl3", level);
    int16_t rc = connectCommon(addr, port, nullptr, timeout_s, h, level);
    // *h holds a handle only after success, and h may even be null when the call failed.
    if (rc == EW_OK) t.setHandle(*h);
    return t.done(rc, [&] { return std::string(addressPart(addr)) + "," + num(port) + "," + num(timeout_s); }, true);
}

int16_t cnc_allclibhndls(const char* addr, uint16_t port, const char* code, int32_t timeout_s, uint16_t* h) {
    int level = ringlog::readLevel();
    Trace t(0, "cnc_allclibhndls", level);
    // A null code is passed on as an empty one. connectCommon would read null as a plain
    // connection, and this call would then skip the proof.
    int16_t rc = connectCommon(addr, port, code ? code : "", timeout_s, h, level);
    if (rc == EW_OK) t.setHandle(*h);
    // The access code is never written, only its place.
    return t.done(rc, [&] { return std::string(addressPart(addr)) + "," + num(port) + ",****," + num(timeout_s); },
                  true);
}

// Frees the handle first and then waits for the lock, so a call already running on another thread
// finishes its exchange before the goodbye is sent. An unknown handle, such as one freed before,
// gives EW_HANDLE.
int16_t cnc_freelibhndl(uint16_t h) {
    Trace t(h, "cnc_freelibhndl");
    auto c = findHandle(h);
    if (!c) return t.done(EW_HANDLE, [] { return std::string(); }, true);
    releaseHandle(h);  // no new call reaches it from here on
    std::lock_guard lock(c->mu);
    if (!c->broken && c->fd >= 0) {
        // The result is ignored: the handle is gone by now and the call reports success even if
        // the CNC does not answer.
        exchangeLocked(*c, proto::Op::Bye, {}, 0);  // bounded by the time-out, or less at the end
        // Tested again, because the descriptor may no longer be open after a failed exchange.
        if (c->fd >= 0) {
            ::close(c->fd);
            c->fd = -1;
        }
    }
    return t.done(EW_OK, [] { return std::string(); }, true);
}

// The check is kept for the library as a whole, not for one handle, so it can be set before the
// first connect.
void cnc_setendcheck(NoxEndCheck check, void* context) { setEndCheck(check, context); }

// Handle 0 gives the calling thread's detail, the one left by a failed connect; other handles give
// that of the connection. It is read without the connection's lock, so this does not wait for an
// exchange running on another thread.
int16_t cnc_getdtailerr(uint16_t h, Detail* detail) {
    if (!detail) return EW_LENGTH;
    if (h == 0) {
        *detail = threadDetail();
        return EW_OK;
    }
    auto c = findHandle(h);
    if (!c) return EW_HANDLE;
    *detail = unpackDetail(c->lastDetail);
    return EW_OK;
}

// ---- Identity and parameters ----

int16_t cnc_setpath(uint16_t h, int16_t path) {
    Trace t(h, "cnc_setpath");
    proto::Writer w;
    w.i16(path);
    return t.done(simpleCall(h, proto::Op::SetPath, w.data()), [&] { return num(path); });
}

int16_t cnc_sysinfo(uint16_t h, SysInfo* info) {
    Trace t(h, "cnc_sysinfo");
    // The reply is copied straight into the structure, so its size and layout have to match what
    // the CNC sends; fixedCall refuses another size and a null pointer.
    return t.done(fixedCall(h, proto::Op::SysInfo, {}, info, sizeof(SysInfo)), [] { return std::string(); });
}

int16_t cnc_sysinfo_ex(uint16_t h, SysInfoEx* info) {
    Trace t(h, "cnc_sysinfo_ex");
    return t.done(fixedCall(h, proto::Op::SysInfoEx, {}, info, sizeof(SysInfoEx)), [] { return std::string(); });
}

int16_t cnc_getnoxapi1opt(uint16_t h, int32_t* reserved, int32_t* bits) {
    Trace t(h, "cnc_getnoxapi1opt");
    if (!bits) return t.done(EW_LENGTH, [] { return std::string(); });
    // Received into a local, so *bits keeps its old value on failure. The reserved pointer may be
    // null and is set to 0 on success.
    int32_t value = 0;
    int16_t rc = fixedCall(h, proto::Op::GetOption, {}, &value, sizeof value);
    if (rc == EW_OK) {
        *bits = value;
        if (reserved) *reserved = 0;
    }
    return t.done(rc, [] { return std::string(); });
}

int16_t cnc_rdparam(uint16_t h, int16_t number, int16_t axis, int16_t length, void* buffer) {
    Trace t(h, "cnc_rdparam");
    // Made before the null check, so that a refused call is logged with its arguments too.
    auto args = [&] { return num(number) + "," + num(axis) + "," + num(length); };
    if (!buffer) return t.done(EW_LENGTH, args);
    proto::Writer w;
    w.i16(number).i16(axis).i16(length);
    return t.done(withConnection(h, [&](Connection& c) -> int16_t {
        // The caller's length is the room of the buffer. A negative value still goes to the CNC in
        // the request, but allows no reply data.
        uint32_t room = length > 0 ? static_cast<uint32_t>(length) : 0;
        Reply r = exchangeLocked(c, proto::Op::RdParam, w.data(), room);
        if (r.rc != 0) return r.rc;
        // A successful reply has at least 4 bytes. With room for 8 and a reply of 6, the first 6
        // bytes are written and the last 2 keep their old content.
        if (r.payload.size() < 4) return rejectReply(c, 5);
        std::memcpy(buffer, r.payload.data(), r.payload.size());
        return EW_OK;
    }), args);
}

// ---- Program-number memory ----

int16_t cnc_rdprogdir3(uint16_t h, int16_t type, int32_t* top, int16_t* count, DirAEntry* entries) {
    Trace t(h, "cnc_rdprogdir3");
    // Copied before the null checks and the exchange, so the log shows what was asked: *count
    // later becomes the number of records received, while *top is not changed here.
    int32_t top0 = top ? *top : 0;
    int16_t room = count ? *count : 0;
    auto args = [&] { return num(type) + "," + num(top0) + "," + num(room); };
    if (!top || !count || !entries) return t.done(EW_LENGTH, args);
    proto::Writer w;
    w.i16(type).i32(*top).i16(room);
    return t.done(withConnection(h, [&](Connection& c) -> int16_t {
        return readEntries(c, proto::Op::RdProgDir3, w, room, entries, count);
    }), args);
}

int16_t cnc_rdproginfo(uint16_t h, int16_t type, int16_t length, void* buffer) {
    Trace t(h, "cnc_rdproginfo");
    auto args = [&] { return num(type) + "," + num(length); };
    if (!buffer) return t.done(EW_LENGTH, args);
    proto::Writer w;
    w.i16(type).i16(length);
    return t.done(withConnection(h, [&](Connection& c) -> int16_t {
        // No minimum size is required here, unlike in cnc_rdparam. A shorter reply leaves the rest
        // of the buffer as it was, and its size is not reported.
        uint32_t room = length > 0 ? static_cast<uint32_t>(length) : 0;
        Reply r = exchangeLocked(c, proto::Op::RdProgInfo, w.data(), room);
        if (r.rc != 0) return r.rc;
        std::memcpy(buffer, r.payload.data(), r.payload.size());
        return EW_OK;
    }), args);
}

int16_t cnc_rdprgnumo8(uint16_t h, ProgNums* nums) {
    Trace t(h, "cnc_rdprgnumo8");
    return t.done(fixedCall(h, proto::Op::RdPrgNumO8, {}, nums, sizeof(ProgNums)), [] { return std::string(); });
}

int16_t cnc_deleteo8(uint16_t h, int32_t number) {
    Trace t(h, "cnc_deleteo8");
    proto::Writer w;
    w.i32(number);
    return t.done(simpleCall(h, proto::Op::DeleteO8, w.data()), [&] { return num(number); });
}

int16_t cnc_searcho8(uint16_t h, int32_t number) {
    Trace t(h, "cnc_searcho8");
    proto::Writer w;
    w.i32(number);
    return t.done(simpleCall(h, proto::Op::SearchO8, w.data()), [&] { return num(number); });
}

// The library keeps no state for a transfer; whether start, blocks and end come in a valid order
// is for the CNC to decide.
int16_t cnc_dwnstart3(uint16_t h, int16_t type) {
    Trace t(h, "cnc_dwnstart3");
    proto::Writer w;
    w.i16(type);
    return t.done(simpleCall(h, proto::Op::DwnStart3, w.data()), [&] { return num(type); });
}

int16_t cnc_download3(uint16_t h, int32_t* length, const char* data) {
    Trace t(h, "cnc_download3");
    // Saved for the log because sendBlock replaces *length with the number of bytes taken.
    int32_t offered = sentLength(length);
    int16_t rc = sendBlock(h, proto::Op::Download3, length, data);
    // *length is read after success alone, since a null pointer has already led to EW_LENGTH. If
    // 1000 bytes were offered and 600 taken, the record shows 1000 as argument and 600 as data
    // size.
    return t.done(rc, [&] { return num(offered); }, data, rc == EW_OK ? static_cast<std::size_t>(*length) : 0);
}

int16_t cnc_dwnend3(uint16_t h) {
    Trace t(h, "cnc_dwnend3");
    return t.done(simpleCall(h, proto::Op::DwnEnd3), [] { return std::string(); });
}

// The range goes out unchecked, so a first number above the last is left to the CNC.
int16_t cnc_upstart3(uint16_t h, int16_t type, int32_t first, int32_t last) {
    Trace t(h, "cnc_upstart3");
    proto::Writer w;
    w.i16(type).i32(first).i32(last);
    return t.done(simpleCall(h, proto::Op::UpStart3, w.data()),
                  [&] { return num(type) + "," + num(first) + "," + num(last); });
}

int16_t cnc_upload3(uint16_t h, int32_t* length, char* data) {
    Trace t(h, "cnc_upload3");
    int32_t room = sentLength(length);
    int16_t rc = receiveBlock(h, proto::Op::Upload3, length, data);
    // Here data holds what was received, so the record at level 3 is formed after the exchange
    // from the caller's own buffer.
    return t.done(rc, [&] { return num(room); }, data, rc == EW_OK ? static_cast<std::size_t>(*length) : 0);
}

int16_t cnc_upend3(uint16_t h) {
    Trace t(h, "cnc_upend3");
    return t.done(simpleCall(h, proto::Op::UpEnd3), [] { return std::string(); });
}

// ---- Folder memory ----

int16_t cnc_rdpdf_drive(uint16_t h, DriveList* drives) {
    Trace t(h, "cnc_rdpdf_drive");
    auto args = [] { return std::string(); };
    if (!drives) return t.done(EW_LENGTH, args);
    return t.done(withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, proto::Op::RdPdfDrive, {}, sizeof(DriveList));
        if (r.rc != 0) return r.rc;
        // A local copy is checked and completed first, so a refused reply leaves *drives
        // unchanged. This is why fixedCall, which writes directly to the caller, is not used.
        DriveList list;
        if (r.payload.size() != sizeof list) return rejectReply(c, 5);
        std::memcpy(&list, r.payload.data(), sizeof list);
        // Callers may use the count as a loop limit over the names, so values outside 0 to 16 are
        // refused.
        if (list.count < 0 || list.count > 16) return rejectReply(c, 5);
        for (auto& name : list.names) name[sizeof name - 1] = '\0';  // at most 11 characters each
        *drives = list;
        return EW_OK;
    }), args);
}

int16_t cnc_rdpdf_inf(uint16_t h, const char* drive, int16_t kind, DriveUsage* usage) {
    Trace t(h, "cnc_rdpdf_inf");
    auto args = [&] { return text(drive) + "," + num(kind); };
    // The text comes before the kind; a null drive is sent as an empty text and logged as NULL.
    std::string payload = proto::Writer().text(callerText(drive)).i16(kind).take();
    return t.done(fixedCall(h, proto::Op::RdPdfInf, payload, usage, sizeof(DriveUsage)), args);
}

int16_t cnc_rdpdf_curdir(uint16_t h, int16_t type, char* folder) {
    Trace t(h, "cnc_rdpdf_curdir");
    std::string payload = proto::Writer().i16(type).take();
    // The folder buffer must hold NOX_CURDIR_SIZE bytes: the caller passes no size, and the
    // terminator takes one of them.
    return t.done(textCall(h, proto::Op::RdPdfCurDir, payload, folder, NOX_CURDIR_SIZE), [&] { return num(type); });
}

int16_t cnc_rdpdf_subdirn(uint16_t h, const char* folder, DirBCounts* counts) {
    Trace t(h, "cnc_rdpdf_subdirn");
    return t.done(fixedCall(h, proto::Op::RdPdfSubDirN, textPayload(folder), counts, sizeof(DirBCounts)),
                  [&] { return text(folder); });
}

int16_t cnc_rdpdf_alldir(uint16_t h, int16_t* count, DirBRequest* request, DirBEntry* entries) {
    Trace t(h, "cnc_rdpdf_alldir");
    int16_t room = count ? *count : 0;
    auto args = [&] {
        if (!request) return num(room) + ",NULL";
        // The path is a fixed array that may be full without a terminator, so the search for its
        // end stops at the array's size.
        return num(room) + "," + std::string(request->Path, ::strnlen(request->Path, sizeof request->Path)) + "," +
               num(request->ReqNum) + "," + num(request->SizeKind) + "," + num(request->ListType);
    };
    if (!count || !request || !entries) return t.done(EW_LENGTH, args);
    proto::Writer w;
    // The request structure goes out byte for byte after the room, including what lies behind the
    // end of the path. It is not changed by the call.
    w.i16(room).raw(request, sizeof *request);
    return t.done(withConnection(h, [&](Connection& c) -> int16_t {
        return readEntries(c, proto::Op::RdPdfAllDir, w, room, entries, count);
    }), args);
}

int16_t cnc_rdpdf_prginf(uint16_t h, PrgInfRequest* request, PrgInfReply* reply) {
    Trace t(h, "cnc_rdpdf_prginf");
    auto args = [&] {
        return request ? std::string(request->Path, ::strnlen(request->Path, sizeof request->Path)) : std::string("NULL");
    };
    if (!request) return t.done(EW_LENGTH, args);
    // Sent as the raw structure, so a request has the same size whatever the length of the path. A
    // null reply pointer is caught by fixedCall before anything is sent.
    std::string payload(reinterpret_cast<const char*>(request), sizeof *request);
    return t.done(fixedCall(h, proto::Op::RdPdfPrgInf, payload, reply, sizeof(PrgInfReply)), args);
}

int16_t cnc_pdf_add(uint16_t h, const char* path) {
    Trace t(h, "cnc_pdf_add");
    return t.done(simpleCall(h, proto::Op::PdfAdd, textPayload(path)), [&] { return text(path); });
}

int16_t cnc_pdf_del(uint16_t h, const char* path) {
    Trace t(h, "cnc_pdf_del");
    return t.done(simpleCall(h, proto::Op::PdfDel, textPayload(path)), [&] { return text(path); });
}

int16_t cnc_pdf_slctmain(uint16_t h, const char* path) {
    Trace t(h, "cnc_pdf_slctmain");
    return t.done(simpleCall(h, proto::Op::PdfSlctMain, textPayload(path)), [&] { return text(path); });
}

int16_t cnc_pdf_rename(uint16_t h, const char* path, const char* new_name) {
    Trace t(h, "cnc_pdf_rename");
    // The current path goes first and the new name second; each is cut at kMaxText separately.
    std::string payload = proto::Writer().text(callerText(path)).text(callerText(new_name)).take();
    return t.done(simpleCall(h, proto::Op::PdfRename, payload), [&] { return text(path) + "," + text(new_name); });
}

int16_t cnc_pdf_rdmain(uint16_t h, char* path) {
    Trace t(h, "cnc_pdf_rdmain");
    // As with the current folder, the size is fixed: path must have NOX_MAINPATH_SIZE bytes.
    return t.done(textCall(h, proto::Op::PdfRdMain, {}, path, NOX_MAINPATH_SIZE), [] { return std::string(); });
}

int16_t cnc_dwnstart4(uint16_t h, int16_t type, const char* folder) {
    Trace t(h, "cnc_dwnstart4");
    // startPayload tells the CNC whether a folder was given, so passing null differs from passing
    // an empty text.
    return t.done(simpleCall(h, proto::Op::DwnStart4, startPayload(type, folder)),
                  [&] { return num(type) + "," + text(folder); });
}

int16_t cnc_download4(uint16_t h, int32_t* length, const char* data) {
    Trace t(h, "cnc_download4");
    int32_t offered = sentLength(length);
    int16_t rc = sendBlock(h, proto::Op::Download4, length, data);
    // On failure the size is 0, so none of the offered data is shown in the log.
    return t.done(rc, [&] { return num(offered); }, data, rc == EW_OK ? static_cast<std::size_t>(*length) : 0);
}

int16_t cnc_dwnend4(uint16_t h) {
    Trace t(h, "cnc_dwnend4");
    return t.done(simpleCall(h, proto::Op::DwnEnd4), [] { return std::string(); });
}

// Like cnc_dwnstart4, this tells a null path from an empty one.
int16_t cnc_upstart4(uint16_t h, int16_t type, const char* path) {
    Trace t(h, "cnc_upstart4");
    return t.done(simpleCall(h, proto::Op::UpStart4, startPayload(type, path)),
                  [&] { return num(type) + "," + text(path); });
}

int16_t cnc_upload4(uint16_t h, int32_t* length, char* data) {
    Trace t(h, "cnc_upload4");
    // The room as the caller gave it; the logged value is not cut to the payload limit, though the
    // one sent may be.
    int32_t room = sentLength(length);
    int16_t rc = receiveBlock(h, proto::Op::Upload4, length, data);
    return t.done(rc, [&] { return num(room); }, data, rc == EW_OK ? static_cast<std::size_t>(*length) : 0);
}

int16_t cnc_upend4(uint16_t h) {
    Trace t(h, "cnc_upend4");
    return t.done(simpleCall(h, proto::Op::UpEnd4), [] { return std::string(); });
}

// ---- Memory card ----

int16_t cnc_canmcdfinfo(uint16_t h) {
    Trace t(h, "cnc_canmcdfinfo");
    return t.done(simpleCall(h, proto::Op::CanMcdFInfo), [] { return std::string(); });
}

int16_t cnc_rdmcdfinfo(uint16_t h, int32_t n, McdFileEntry* entry) {
    Trace t(h, "cnc_rdmcdfinfo");
    std::string payload = proto::Writer().i32(n).take();
    return t.done(fixedCall(h, proto::Op::RdMcdFInfo, payload, entry, sizeof(McdFileEntry)), [&] { return num(n); });
}

int16_t cnc_fileread_start(uint16_t h, int16_t type, const char* name) {
    Trace t(h, "cnc_fileread_start");
    // The name has no flag for a missing value here, so null and an empty text look the same to
    // the CNC.
    std::string payload = proto::Writer().i16(type).text(callerText(name)).take();
    return t.done(simpleCall(h, proto::Op::FileReadStart, payload), [&] { return num(type) + "," + text(name); });
}

int16_t cnc_fileread(uint16_t h, int32_t* length, char* data) {
    Trace t(h, "cnc_fileread");
    int32_t room = sentLength(length);
    int16_t rc = receiveBlock(h, proto::Op::FileRead, length, data);
    return t.done(rc, [&] { return num(room); }, data, rc == EW_OK ? static_cast<std::size_t>(*length) : 0);
}

int16_t cnc_fileread_end(uint16_t h) {
    Trace t(h, "cnc_fileread_end");
    return t.done(simpleCall(h, proto::Op::FileReadEnd), [] { return std::string(); });
}

int16_t cnc_filewrite_start(uint16_t h, int16_t type, const char* name, int16_t mode) {
    Trace t(h, "cnc_filewrite_start");
    // The mode follows the text, so its position in the payload depends on the length of the name.
    std::string payload = proto::Writer().i16(type).text(callerText(name)).i16(mode).take();
    return t.done(simpleCall(h, proto::Op::FileWriteStart, payload),
                  [&] { return num(type) + "," + text(name) + "," + num(mode); });
}

int16_t cnc_filewrite(uint16_t h, int32_t* length, const char* data) {
    Trace t(h, "cnc_filewrite");
    int32_t offered = sentLength(length);
    // Card writes share sendBlock with the downloads: after a partial take the caller goes on from
    // data + *length.
    int16_t rc = sendBlock(h, proto::Op::FileWrite, length, data);
    return t.done(rc, [&] { return num(offered); }, data, rc == EW_OK ? static_cast<std::size_t>(*length) : 0);
}

int16_t cnc_filewrite_end(uint16_t h) {
    Trace t(h, "cnc_filewrite_end");
    return t.done(simpleCall(h, proto::Op::FileWriteEnd), [] { return std::string(); });
}

int16_t cnc_chkmcdfile(uint16_t h, const char* name, uint8_t* found) {
    Trace t(h, "cnc_chkmcdfile");
    auto args = [&] { return text(name); };
    if (!found) return t.done(EW_LENGTH, args);
    return t.done(withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, proto::Op::ChkMcdFile, textPayload(name), 1);
        // Comes before the general error test, as this is the one failure that also writes the
        // result. Other failures leave *found as it was.
        if (r.rc == EW_REJECT) {
            *found = 0;  // not ready: nothing is known
            return r.rc;
        }
        if (r.rc != 0) return r.rc;
        if (r.payload.size() != 1) return rejectReply(c, 5);
        *found = static_cast<uint8_t>(r.payload[0]);
        return EW_OK;
    }), args);
}

int16_t cnc_delmcdfile(uint16_t h, const char* name) {
    Trace t(h, "cnc_delmcdfile");
    return t.done(simpleCall(h, proto::Op::DelMcdFile, textPayload(name)), [&] { return text(name); });
}

// ---- Tools, magazine, PMC ----

int16_t cnc_rdtofsinfo(uint16_t h, void* info) {
    Trace t(h, "cnc_rdtofsinfo");
    // info is untyped, so the compiler cannot check it; it must have room for a whole
    // ToolOffsetInfo.
    return t.done(fixedCall(h, proto::Op::RdTofsInfo, {}, info, sizeof(ToolOffsetInfo)), [] { return std::string(); });
}

int16_t cnc_deltool(uint16_t h, int16_t first, int16_t* count) {
    Trace t(h, "cnc_deltool");
    // *count is the number asked for on entry and the number deleted on return, so the first is
    // saved for the log.
    int16_t asked = count ? *count : 0;
    auto args = [&] { return num(first) + "," + num(asked); };
    if (!count) return t.done(EW_LENGTH, args);
    std::string payload = proto::Writer().i16(first).i16(*count).take();
    // A local takes the reply, so on failure *count still holds the number asked for.
    int16_t deleted = 0;
    int16_t rc = fixedCall(h, proto::Op::DelTool, payload, &deleted, sizeof deleted);
    if (rc == EW_OK) *count = deleted;
    return t.done(rc, args);
}

int16_t cnc_delmagazine(uint16_t h, void* a, void* b) {
    Trace t(h, "cnc_delmagazine");
    int32_t magazine = 0;
    int16_t pots[2] = {0, 0};
    // Copied through memcpy, since untyped pointers promise no alignment: 4 bytes from a and two
    // 16-bit values from b. Each is read if present, so a call refused for one null pointer still
    // logs the other, with zeros for the missing part.
    if (a) std::memcpy(&magazine, a, sizeof magazine);
    if (b) std::memcpy(pots, b, sizeof pots);
    auto args = [&] { return num(magazine) + "," + num(pots[0]) + "," + num(pots[1]); };
    if (!a || !b) return t.done(EW_LENGTH, args);
    std::string payload = proto::Writer().i32(magazine).i16(pots[0]).i16(pots[1]).take();
    return t.done(simpleCall(h, proto::Op::DelMagazine, payload), args);
}

int16_t pmc_rdpmcrng(uint16_t h, int16_t adr_type, int16_t data_type, uint16_t first, uint16_t last,
                     uint16_t length, void* buffer) {
    Trace t(h, "pmc_rdpmcrng");
    auto args = [&] {
        return num(adr_type) + "," + num(data_type) + "," + num(first) + "," + num(last) + "," + num(length);
    };
    if (!buffer) return t.done(EW_LENGTH, args);
    // length is sent as part of the request and is also the room for the reply below, header
    // included.
    std::string payload = proto::Writer().i16(adr_type).i16(data_type).u16(first).u16(last).u16(length).take();
    return t.done(withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, proto::Op::PmcRdPmcRng, payload, length);
        // The PMC keeps its own detail, read with pmc_getdtailerr.
        c.pmcDetail = r.rc == EW_OK ? 0u : c.lastDetail.load();
        if (r.rc != 0) return r.rc;
        if (r.payload.size() < sizeof(PmcHeader)) return rejectReply(c, 5);
        // Header and data are copied together. The size lies between sizeof(PmcHeader), tested
        // above, and the length passed to the exchange, so a smaller length cannot succeed.
        std::memcpy(buffer, r.payload.data(), r.payload.size());
        return EW_OK;
    }), args);
}

// Reads the detail saved by pmc_rdpmcrng, which later cnc calls on the same handle do not
// overwrite. Unlike in cnc_getdtailerr, handle 0 has no special meaning here and is looked up like
// the others.
int16_t pmc_getdtailerr(uint16_t h, Detail* detail) {
    if (!detail) return EW_LENGTH;
    auto c = findHandle(h);
    if (!c) return EW_HANDLE;
    *detail = unpackDetail(c->pmcDetail);
    return EW_OK;
}

}  // extern "C"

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

using namespace nox;
using namespace nox::lib;
namespace proto = nox::proto;

namespace {

constexpr uint8_t kHelloPlain = 0;
constexpr uint8_t kHelloAccess = 1;

std::chrono::milliseconds effectiveTimeout(int32_t timeout_s) {
    // No wait is ever unbounded: 0 or less means the default.
    if (timeout_s <= 0) timeout_s = kDefaultTimeoutS;
    return std::chrono::milliseconds(static_cast<int64_t>(timeout_s) * 1000);
}

// Result of a failed connection attempt: thread detail set, slot released.
int16_t connectFailed(const std::shared_ptr<Connection>& c, int16_t rc, int16_t err_no, int16_t err_dtno) {
    setThreadDetail(err_no, err_dtno);
    if (c) {
        if (c->fd >= 0) {
            ::close(c->fd);
            c->fd = -1;
        }
        releaseHandle(c->handle);
    }
    return rc;
}

// Opens a TCP connection within the deadline; returns 0 or the stage, with err set.
int16_t openSocket(const char* addr, uint16_t port, proto::Clock::time_point deadline, int& fdOut, int& err) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int g = ::getaddrinfo(addr, service.c_str(), &hints, &list);
    if (g != 0 || !list) {
        err = g == EAI_SYSTEM ? errno : EHOSTUNREACH;
        return NOX_STAGE_RESOLVE;
    }
    int16_t stage = NOX_STAGE_CONNECT;
    err = ECONNREFUSED;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            stage = NOX_STAGE_SOCKET;
            err = errno;
            continue;
        }
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            for (;;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - proto::Clock::now());
                if (left.count() <= 0) {
                    ::close(fd);
                    ::freeaddrinfo(list);
                    err = ETIMEDOUT;
                    return NOX_STAGE_TIMEOUT;
                }
                pollfd p{fd, POLLOUT, 0};
                int pr = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
                if (pr < 0 && errno == EINTR) continue;
                if (pr == 0) continue;
                int soerr = 0;
                socklen_t len = sizeof soerr;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
                r = soerr == 0 ? 0 : -1;
                errno = soerr;
                break;
            }
        }
        if (r == 0) {
            proto::tuneSocket(fd);
            ::freeaddrinfo(list);
            fdOut = fd;
            return 0;
        }
        stage = NOX_STAGE_CONNECT;
        err = errno;
        ::close(fd);
    }
    ::freeaddrinfo(list);
    return stage;
}

// Blocking from here on, every wait bounded by the time-out: a reply then costs one receive
// call instead of a try, a poll and a receive.
void makeBlocking(int fd, std::chrono::milliseconds timeout) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int16_t connectCommon(const char* addr, uint16_t port, const char* code, int32_t timeout_s, uint16_t* h) {
    if (!addr || !h) return EW_LENGTH;
    auto c = reserveHandle();
    if (!c) return connectFailed(nullptr, EW_HANDLE, 0, 0);  // table full: no network
    c->timeout = effectiveTimeout(timeout_s);
    auto deadline = proto::Clock::now() + c->timeout;
    int err = 0;
    int16_t stage = openSocket(addr, port, deadline, c->fd, err);
    if (stage != 0) return connectFailed(c, EW_UNEXP, stage, static_cast<int16_t>(err));
    makeBlocking(c->fd, c->timeout);
    c->reader.reset(c->fd);

    std::lock_guard lock(c->mu);
    proto::Writer hello;
    hello.u16(c->handle).u8(code ? kHelloAccess : kHelloPlain);
    Reply r = exchangeLocked(*c, proto::Op::Hello, hello.data(), proto::kNonceSize);
    Detail d = unpackDetail(c->lastDetail);
    if (r.rc != 0) return connectFailed(c, r.rc, d.err_no, d.err_dtno);
    if (code) {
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
        rejectReply(*c, 5);
        d = unpackDetail(c->lastDetail);
        return connectFailed(c, EW_PROTOCOL, d.err_no, d.err_dtno);
    }
    c->lastDetail = 0;
    publishHandle(c);
    *h = c->handle;
    return EW_OK;
}

// Runs f on the locked connection of h; -8 for an unknown handle.
template <typename F>
int16_t withConnection(uint16_t h, F&& f) {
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
    if (!out) return EW_LENGTH;
    return withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, op, payload, static_cast<uint32_t>(size));
        if (r.rc != 0) return r.rc;
        if (r.payload.size() != size) return rejectReply(c, 5);
        std::memcpy(out, r.payload.data(), size);
        return EW_OK;
    });
}

// Checks the handle for a call this build answers locally (the feature is absent on the
// simulated machine): -8 for an unknown handle, else rc.
int16_t absent(uint16_t h, int16_t rc) {
    auto c = findHandle(h);
    if (!c) return EW_HANDLE;
    return rc;
}

}  // namespace

extern "C" {

// ---- Connection ----

int16_t cnc_allclibhndl3(const char* addr, uint16_t port, int32_t timeout_s, uint16_t* h) {
    return connectCommon(addr, port, nullptr, timeout_s, h);
}

int16_t cnc_allclibhndls(const char* addr, uint16_t port, const char* code, int32_t timeout_s, uint16_t* h) {
    return connectCommon(addr, port, code ? code : "", timeout_s, h);
}

int16_t cnc_freelibhndl(uint16_t h) {
    auto c = findHandle(h);
    if (!c) return EW_HANDLE;
    releaseHandle(h);  // no new call reaches it from here on
    std::lock_guard lock(c->mu);
    if (!c->broken && c->fd >= 0) {
        exchangeLocked(*c, proto::Op::Bye, {}, 0);  // bounded by the time-out
        if (c->fd >= 0) {
            ::close(c->fd);
            c->fd = -1;
        }
    }
    return EW_OK;
}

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
    proto::Writer w;
    w.i16(path);
    return simpleCall(h, proto::Op::SetPath, w.data());
}

int16_t cnc_sysinfo(uint16_t h, SysInfo* info) {
    return fixedCall(h, proto::Op::SysInfo, {}, info, sizeof(SysInfo));
}

int16_t cnc_sysinfo_ex(uint16_t h, SysInfoEx* info) {
    return fixedCall(h, proto::Op::SysInfoEx, {}, info, sizeof(SysInfoEx));
}

int16_t cnc_getnoxapi1opt(uint16_t h, int32_t* reserved, int32_t* bits) {
    if (!bits) return EW_LENGTH;
    int32_t value = 0;
    int16_t rc = fixedCall(h, proto::Op::GetOption, {}, &value, sizeof value);
    if (rc == EW_OK) {
        *bits = value;
        if (reserved) *reserved = 0;
    }
    return rc;
}

int16_t cnc_rdparam(uint16_t h, int16_t number, int16_t axis, int16_t length, void* buffer) {
    if (!buffer) return EW_LENGTH;
    proto::Writer w;
    w.i16(number).i16(axis).i16(length);
    return withConnection(h, [&](Connection& c) -> int16_t {
        uint32_t room = length > 0 ? static_cast<uint32_t>(length) : 0;
        Reply r = exchangeLocked(c, proto::Op::RdParam, w.data(), room);
        if (r.rc != 0) return r.rc;
        if (r.payload.size() < 4) return rejectReply(c, 5);
        std::memcpy(buffer, r.payload.data(), r.payload.size());
        return EW_OK;
    });
}

// ---- Program-number memory ----

int16_t cnc_rdprogdir3(uint16_t h, int16_t type, int32_t* top, int16_t* count, DirAEntry* entries) {
    if (!top || !count || !entries) return EW_LENGTH;
    int16_t room = *count;
    proto::Writer w;
    w.i16(type).i32(*top).i16(room);
    return withConnection(h, [&](Connection& c) -> int16_t {
        uint32_t maxEntries = room > 0 ? static_cast<uint32_t>(room) : 0;
        Reply r = exchangeLocked(c, proto::Op::RdProgDir3, w.data(), 2 + maxEntries * sizeof(DirAEntry));
        if (r.rc != 0) return r.rc;
        proto::Reader rd(r.payload);
        int16_t filled = rd.i16();
        if (rd.failed() || filled < 0 || static_cast<uint32_t>(filled) > maxEntries ||
            rd.remaining() != static_cast<std::size_t>(filled) * sizeof(DirAEntry))
            return rejectReply(c, 5);
        std::memcpy(entries, rd.rest().data(), static_cast<std::size_t>(filled) * sizeof(DirAEntry));
        *count = filled;
        return EW_OK;
    });
}

int16_t cnc_rdproginfo(uint16_t h, int16_t type, int16_t length, void* buffer) {
    if (!buffer) return EW_LENGTH;
    proto::Writer w;
    w.i16(type).i16(length);
    return withConnection(h, [&](Connection& c) -> int16_t {
        uint32_t room = length > 0 ? static_cast<uint32_t>(length) : 0;
        Reply r = exchangeLocked(c, proto::Op::RdProgInfo, w.data(), room);
        if (r.rc != 0) return r.rc;
        std::memcpy(buffer, r.payload.data(), r.payload.size());
        return EW_OK;
    });
}

int16_t cnc_rdprgnumo8(uint16_t h, ProgNums* nums) {
    return fixedCall(h, proto::Op::RdPrgNumO8, {}, nums, sizeof(ProgNums));
}

int16_t cnc_deleteo8(uint16_t h, int32_t number) {
    proto::Writer w;
    w.i32(number);
    return simpleCall(h, proto::Op::DeleteO8, w.data());
}

int16_t cnc_searcho8(uint16_t h, int32_t number) {
    proto::Writer w;
    w.i32(number);
    return simpleCall(h, proto::Op::SearchO8, w.data());
}

int16_t cnc_dwnstart3(uint16_t h, int16_t type) {
    proto::Writer w;
    w.i16(type);
    return simpleCall(h, proto::Op::DwnStart3, w.data());
}

int16_t cnc_download3(uint16_t h, int32_t* length, const char* data) {
    if (!length || (!data && *length > 0)) return EW_LENGTH;
    int32_t offered = *length;
    // One message carries at most the payload limit; the CNC takes at most its buffer anyway.
    std::size_t sent = offered > 0 ? std::min<std::size_t>(static_cast<std::size_t>(offered),
                                                          proto::kMaxPayload - 4)
                                   : 0;
    proto::Writer w;
    w.i32(offered).raw(data, sent);
    return withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, proto::Op::Download3, w.data(), 4);
        if (r.rc != 0) return r.rc;
        proto::Reader rd(r.payload);
        int32_t accepted = rd.i32();
        if (!rd.done() || accepted < 0 || static_cast<std::size_t>(accepted) > sent) return rejectReply(c, 5);
        *length = accepted;
        return EW_OK;
    });
}

int16_t cnc_dwnend3(uint16_t h) { return simpleCall(h, proto::Op::DwnEnd3); }

int16_t cnc_upstart3(uint16_t h, int16_t type, int32_t first, int32_t last) {
    proto::Writer w;
    w.i16(type).i32(first).i32(last);
    return simpleCall(h, proto::Op::UpStart3, w.data());
}

int16_t cnc_upload3(uint16_t h, int32_t* length, char* data) {
    if (!length || (!data && *length > 0)) return EW_LENGTH;
    int32_t room = *length;
    uint32_t cap = room > 0 ? std::min<uint32_t>(static_cast<uint32_t>(room), proto::kMaxPayload) : 0;
    proto::Writer w;
    w.i32(static_cast<int32_t>(room > 0 ? static_cast<int32_t>(cap) : room));
    return withConnection(h, [&](Connection& c) -> int16_t {
        Reply r = exchangeLocked(c, proto::Op::Upload3, w.data(), cap);
        if (r.rc != 0) return r.rc;
        std::memcpy(data, r.payload.data(), r.payload.size());
        *length = static_cast<int32_t>(r.payload.size());
        return EW_OK;
    });
}

int16_t cnc_upend3(uint16_t h) { return simpleCall(h, proto::Op::UpEnd3); }

// ---- Folder memory, card, data kinds, PMC ----
// This build's simulated machine has no folder memory, no card, no data kinds and no PMC
// service yet; these calls answer as such a machine does, without a request.

int16_t cnc_rdpdf_drive(uint16_t h, DriveList*) { return absent(h, EW_FUNC); }
int16_t cnc_rdpdf_inf(uint16_t h, const char*, int16_t, DriveUsage*) { return absent(h, EW_FUNC); }
int16_t cnc_rdpdf_curdir(uint16_t h, int16_t, char*) { return absent(h, EW_FUNC); }
int16_t cnc_rdpdf_subdirn(uint16_t h, const char*, DirBCounts*) { return absent(h, EW_FUNC); }
int16_t cnc_rdpdf_alldir(uint16_t h, int16_t*, DirBRequest*, DirBEntry*) { return absent(h, EW_FUNC); }
int16_t cnc_rdpdf_prginf(uint16_t h, PrgInfRequest*, PrgInfReply*) { return absent(h, EW_FUNC); }
int16_t cnc_pdf_add(uint16_t h, const char*) { return absent(h, EW_FUNC); }
int16_t cnc_pdf_del(uint16_t h, const char*) { return absent(h, EW_FUNC); }
int16_t cnc_pdf_slctmain(uint16_t h, const char*) { return absent(h, EW_FUNC); }
int16_t cnc_pdf_rename(uint16_t h, const char*, const char*) { return absent(h, EW_FUNC); }
int16_t cnc_pdf_rdmain(uint16_t h, char*) { return absent(h, EW_FUNC); }

int16_t cnc_dwnstart4(uint16_t h, int16_t type, const char*) { return absent(h, type == 0 ? EW_FUNC : EW_NOOPT); }
int16_t cnc_download4(uint16_t h, int32_t*, const char*) { return absent(h, EW_FUNC); }
int16_t cnc_dwnend4(uint16_t h) { return absent(h, EW_FUNC); }
int16_t cnc_upstart4(uint16_t h, int16_t type, const char*) { return absent(h, type == 0 ? EW_FUNC : EW_NOOPT); }
int16_t cnc_upload4(uint16_t h, int32_t*, char*) { return absent(h, EW_FUNC); }
int16_t cnc_upend4(uint16_t h) { return absent(h, EW_FUNC); }

int16_t cnc_canmcdfinfo(uint16_t h) { return absent(h, EW_OK); }
int16_t cnc_rdmcdfinfo(uint16_t h, int32_t, McdFileEntry*) { return absent(h, EW_FUNC); }
int16_t cnc_fileread_start(uint16_t h, int16_t, const char*) { return absent(h, EW_FUNC); }
int16_t cnc_fileread(uint16_t h, int32_t*, char*) { return absent(h, EW_FUNC); }
int16_t cnc_fileread_end(uint16_t h) { return absent(h, EW_FUNC); }
int16_t cnc_filewrite_start(uint16_t h, int16_t, const char*, int16_t) { return absent(h, EW_FUNC); }
int16_t cnc_filewrite(uint16_t h, int32_t*, const char*) { return absent(h, EW_FUNC); }
int16_t cnc_filewrite_end(uint16_t h) { return absent(h, EW_FUNC); }
int16_t cnc_chkmcdfile(uint16_t h, const char*, uint8_t*) { return absent(h, EW_FUNC); }
int16_t cnc_delmcdfile(uint16_t h, const char*) { return absent(h, EW_FUNC); }

int16_t cnc_rdtofsinfo(uint16_t h, void*) { return absent(h, EW_NOOPT); }
int16_t cnc_deltool(uint16_t h, int16_t, int16_t*) { return absent(h, EW_NOOPT); }
int16_t cnc_delmagazine(uint16_t h, void*, void*) { return absent(h, EW_NOOPT); }
int16_t pmc_rdpmcrng(uint16_t h, int16_t, int16_t, uint16_t, uint16_t, uint16_t, void*) {
    return absent(h, EW_NOOPT);
}
int16_t pmc_getdtailerr(uint16_t h, Detail* detail) {
    if (!detail) return EW_LENGTH;
    int16_t rc = absent(h, EW_OK);
    if (rc == EW_OK) *detail = Detail{0, 0};
    return rc;
}

}  // extern "C"

#include "connection.h"

#include <cerrno>
#include <map>
#include <unistd.h>

namespace nox::lib {

namespace {

struct HandleTable {
    std::mutex mu;
    std::map<uint16_t, std::shared_ptr<Connection>> entries;
    uint16_t next = 1;
};

HandleTable& table() {
    static HandleTable t;
    return t;
}

thread_local uint32_t tThreadDetail = 0;

struct EndCheck {
    std::mutex mu;
    NoxEndCheck check = nullptr;
    void* context = nullptr;
};

EndCheck& endCheck() {
    static EndCheck e;
    return e;
}

}  // namespace

void setEndCheck(NoxEndCheck check, void* context) {
    EndCheck& e = endCheck();
    std::lock_guard lock(e.mu);
    e.check = check;
    e.context = context;
}

bool callerEnds() {
    EndCheck& e = endCheck();
    NoxEndCheck check = nullptr;
    void* context = nullptr;
    {
        // Copied out: the check may take its time, and other threads ask it too.
        std::lock_guard lock(e.mu);
        check = e.check;
        context = e.context;
    }
    return check && check(context) != 0;
}

Connection::~Connection() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<Connection> reserveHandle() {
    HandleTable& t = table();
    std::lock_guard lock(t.mu);
    if (t.entries.size() >= static_cast<std::size_t>(kHandleTableSize)) return nullptr;
    // Numbers rotate so that a late call with a freed number never reaches a newer
    // connection while the number space lasts.
    for (int tries = 0; tries < 65535; ++tries) {
        uint16_t h = t.next;
        t.next = static_cast<uint16_t>(t.next == 65535 ? 1 : t.next + 1);
        if (t.entries.count(h) == 0) {
            auto c = std::make_shared<Connection>();
            c->handle = h;
            t.entries.emplace(h, c);
            return c;
        }
    }
    return nullptr;
}

void releaseHandle(uint16_t h) {
    HandleTable& t = table();
    std::lock_guard lock(t.mu);
    t.entries.erase(h);
}

std::shared_ptr<Connection> findHandle(uint16_t h) {
    HandleTable& t = table();
    std::lock_guard lock(t.mu);
    auto it = t.entries.find(h);
    if (it == t.entries.end() || !it->second->ready) return nullptr;
    return it->second;
}

void publishHandle(const std::shared_ptr<Connection>& c) {
    HandleTable& t = table();
    std::lock_guard lock(t.mu);
    c->ready = true;
}

void breakConnection(Connection& c, int16_t err_no, int16_t err_dtno) {
    c.broken = true;
    c.brokenDetail = packDetail(err_no, err_dtno);
    c.lastDetail = c.brokenDetail;
    if (c.fd >= 0) {
        ::close(c.fd);
        c.fd = -1;
    }
}

namespace {

Reply commFailure(Connection& c, int16_t stage, int err) {
    breakConnection(c, stage, static_cast<int16_t>(err));
    return Reply{EW_UNEXP, {}};
}

Reply ioFailure(Connection& c, const proto::IoResult& r, int16_t stage) {
    switch (r.status) {
    case proto::IoStatus::Timeout: return commFailure(c, NOX_STAGE_TIMEOUT, ETIMEDOUT);
    case proto::IoStatus::Closed: return commFailure(c, NOX_STAGE_CLOSED, ECONNRESET);
    default:
        if (r.error == EPIPE || r.error == ECONNRESET) return commFailure(c, NOX_STAGE_CLOSED, ECONNRESET);
        return commFailure(c, stage, r.error);
    }
}

// A malformed reply: the connection is closed; later calls see a broken handle.
Reply malformed(Connection& c, int16_t what) {
    if (c.fd >= 0) {
        ::close(c.fd);
        c.fd = -1;
    }
    c.broken = true;
    c.brokenDetail = packDetail(NOX_STAGE_SOCKET, ENOTCONN);
    c.lastDetail = packDetail(what, 0);
    return Reply{EW_PROTOCOL, {}};
}

}  // namespace

Reply exchangeLocked(Connection& c, proto::Op op, std::string_view payload, uint32_t maxReply) {
    if (c.broken || c.fd < 0) {
        if (!c.broken) breakConnection(c, NOX_STAGE_SOCKET, ENOTCONN);
        c.lastDetail = c.brokenDetail;
        return Reply{EW_UNEXP, {}};
    }
    // Every request passes here: once the calling program ends, only the goodbye goes out.
    if (op != proto::Op::Bye && callerEnds()) {
        c.lastDetail = packDetail(NOX_STAGE_ENDED, ECANCELED);
        return Reply{EW_UNEXP, {}};
    }
    auto deadline = proto::Clock::now() + c.timeout;
    proto::RequestHeader rq;
    rq.opcode = static_cast<uint16_t>(op);
    rq.sequence = ++c.sequence;
    rq.length = static_cast<uint32_t>(payload.size());
    char head[proto::kRequestHeaderSize];
    proto::encodeRequestHeader(rq, head);
    proto::IoResult io = proto::sendMessage(c.fd, head, sizeof head, payload, deadline);
    if (io.status != proto::IoStatus::Ok) return ioFailure(c, io, NOX_STAGE_SEND);

    char rhead[proto::kReplyHeaderSize];
    io = c.reader.read(rhead, sizeof rhead, deadline);
    if (io.status != proto::IoStatus::Ok) return ioFailure(c, io, NOX_STAGE_RECEIVE);
    proto::ReplyHeader rp;
    if (!proto::decodeReplyHeader(rhead, rp)) return malformed(c, 1);
    if (rp.opcode != rq.opcode) return malformed(c, 2);
    if (rp.sequence != rq.sequence) return malformed(c, 3);
    if (rp.length > maxReply || rp.length > proto::kMaxPayload) return malformed(c, 4);
    Reply reply;
    reply.rc = rp.rc;
    reply.payload.resize(rp.length);
    if (rp.length > 0) {
        io = c.reader.read(reply.payload.data(), rp.length, deadline);
        if (io.status != proto::IoStatus::Ok) return ioFailure(c, io, NOX_STAGE_RECEIVE);
    }
    if (rp.rc != 0) c.lastDetail = packDetail(rp.err_no, rp.err_dtno);
    return reply;
}

int16_t rejectReply(Connection& c, int16_t what) { return malformed(c, what).rc; }

void setThreadDetail(int16_t err_no, int16_t err_dtno) { tThreadDetail = packDetail(err_no, err_dtno); }

Detail threadDetail() { return unpackDetail(tThreadDetail); }

}  // namespace nox::lib

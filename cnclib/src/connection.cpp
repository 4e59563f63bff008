#include "connection.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <vector>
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

// One installed check. Each install is a slot of its own, so a call inside an older check is
// told apart from one inside the newer.
struct InstalledCheck {
    NoxEndCheck check = nullptr;
    void* context = nullptr;
    int inside = 0;  // calls inside the check now, guarded by EndCheck::mu
};

struct EndCheck {
    std::mutex mu;
    std::condition_variable left;  // a call left a check
    std::shared_ptr<InstalledCheck> current;
};

EndCheck& endCheck() {
    static EndCheck e;
    return e;
}

// The checks the calling thread is inside, innermost last (a check may call the library).
thread_local std::vector<const InstalledCheck*> tInsideChecks;

}  // namespace

void setEndCheck(NoxEndCheck check, void* context) {
    EndCheck& e = endCheck();
    std::unique_lock lock(e.mu);
    std::shared_ptr<InstalledCheck> old = std::move(e.current);
    e.current = check ? std::make_shared<InstalledCheck>(InstalledCheck{check, context, 0}) : nullptr;
    if (!old) return;
    // The caller may free the old check's context once this returns: every other thread's call
    // has left it by then. This thread's own calls inside it (a check that replaces or removes
    // itself) leave it only after this returns, so they are not waited for.
    const auto own = std::count(tInsideChecks.begin(), tInsideChecks.end(), old.get());
    e.left.wait(lock, [&] { return old->inside == own; });
}

bool callerEnds() {
    EndCheck& e = endCheck();
    std::shared_ptr<InstalledCheck> in;
    tInsideChecks.push_back(nullptr);  // the room first: nothing after the count below throws
    {
        // Not held while the check runs: it may take its time, and other threads ask it too.
        std::lock_guard lock(e.mu);
        if (!e.current) {
            tInsideChecks.pop_back();
            return false;
        }
        in = e.current;
        ++in->inside;
    }
    struct Leave {
        EndCheck& e;
        InstalledCheck& in;
        ~Leave() {
            tInsideChecks.pop_back();
            {
                std::lock_guard lock(e.mu);
                --in.inside;
            }
            e.left.notify_all();
        }
    };
    tInsideChecks.back() = in.get();
    const Leave leave{e, *in};
    return in->check(in->context) != 0;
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
    // Every request passes here: once the calling program ends, only the goodbye goes out, and
    // its answer is waited on briefly (the connection's close tells the CNC the rest).
    auto deadline = proto::Clock::now() + c.timeout;
    bool ending = false;
    const auto endNow = [&] {
        ending = true;
        deadline = std::min(deadline, proto::Clock::now() + kEndingGoodbyeWait);
    };
    if (callerEnds()) {
        if (op != proto::Op::Bye) {
            c.lastDetail = packDetail(NOX_STAGE_ENDED, ECANCELED);
            return Reply{EW_UNEXP, {}};
        }
        endNow();
    }
    // A goodbye already waiting when the program comes to its end is waited on briefly from
    // then: the check is asked again between slices of the wait (the reader keeps what came).
    const auto readReply = [&](char* out, std::size_t n) {
        while (true) {
            if (ending || op != proto::Op::Bye) return c.reader.read(out, n, deadline);
            const auto slice = std::min(deadline, proto::Clock::now() + kEndingLookEvery);
            proto::IoResult got = c.reader.read(out, n, slice);
            if (got.status != proto::IoStatus::Timeout || proto::Clock::now() >= deadline) return got;
            if (callerEnds()) endNow();
        }
    };
    proto::RequestHeader rq;
    rq.opcode = static_cast<uint16_t>(op);
    rq.sequence = ++c.sequence;
    rq.length = static_cast<uint32_t>(payload.size());
    char head[proto::kRequestHeaderSize];
    proto::encodeRequestHeader(rq, head);
    proto::IoResult io = proto::sendMessage(c.fd, head, sizeof head, payload, deadline);
    if (io.status != proto::IoStatus::Ok) return ioFailure(c, io, NOX_STAGE_SEND);

    char rhead[proto::kReplyHeaderSize];
    io = readReply(rhead, sizeof rhead);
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
        io = readReply(reply.payload.data(), rp.length);
        if (io.status != proto::IoStatus::Ok) return ioFailure(c, io, NOX_STAGE_RECEIVE);
    }
    if (rp.rc != 0) c.lastDetail = packDetail(rp.err_no, rp.err_dtno);
    return reply;
}

int16_t rejectReply(Connection& c, int16_t what) { return malformed(c, what).rc; }

void setThreadDetail(int16_t err_no, int16_t err_dtno) { tThreadDetail = packDetail(err_no, err_dtno); }

Detail threadDetail() { return unpackDetail(tThreadDetail); }

}  // namespace nox::lib

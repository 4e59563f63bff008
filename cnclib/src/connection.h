#pragma once
// The library's handle table and the request/reply exchange of one handle.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "noxlib32.h"
#include "noxproto/wire.h"

namespace nox::lib {

inline constexpr int kHandleTableSize = 64;
inline constexpr int kDefaultTimeoutS = 10;
// How long the goodbye's answer is waited for once the calling program ends.
inline constexpr std::chrono::milliseconds kEndingGoodbyeWait{1000};
// How often a goodbye waiting on its answer asks whether the program has come to its end.
inline constexpr std::chrono::milliseconds kEndingLookEvery{100};

// Detail packed into one word so it can be read without the connection's lock.
inline uint32_t packDetail(int16_t err_no, int16_t err_dtno) {
    return static_cast<uint16_t>(err_no) | (static_cast<uint32_t>(static_cast<uint16_t>(err_dtno)) << 16);
}
inline Detail unpackDetail(uint32_t v) {
    return Detail{static_cast<int16_t>(v & 0xFFFF), static_cast<int16_t>(v >> 16)};
}

// One open connection. The socket, the sequence and the broken state are guarded by mu;
// calls on one handle from several threads run one after the other.
struct Connection {
    std::mutex mu;
    int fd = -1;
    proto::StreamReader reader;
    uint16_t handle = 0;
    uint32_t sequence = 0;
    std::chrono::milliseconds timeout{kDefaultTimeoutS * 1000};
    bool broken = false;
    uint32_t brokenDetail = 0;
    bool ready = false;              // false while the slot is only reserved
    std::atomic<uint32_t> lastDetail{0};  // last failure of this handle
    std::atomic<uint32_t> pmcDetail{0};   // detail of the last PMC read (pmc_getdtailerr)
    int logLevel = 1;                     // read at the connect

    ~Connection();
};

struct Reply {
    int16_t rc = 0;
    std::string payload;
};

// Reserves a handle number (1..65535, rotating, skipping numbers in use); nullptr when the
// table is full.
std::shared_ptr<Connection> reserveHandle();
// Removes the handle from the table (no effect when absent).
void releaseHandle(uint16_t h);
// The connection of a ready handle; nullptr when unknown.
std::shared_ptr<Connection> findHandle(uint16_t h);
// Marks a reserved handle usable.
void publishHandle(const std::shared_ptr<Connection>& c);

// The calling program's end (cnc_setendcheck): true once the program ends, when no request but
// the goodbye may go out. Replacing or removing the check waits until no other thread's call is
// inside the old one.
void setEndCheck(NoxEndCheck check, void* context);
bool callerEnds();

// Sends one request and reads its reply on a locked connection. Communication failures
// break the connection and give -16; once the calling program ends, every request but the
// goodbye gives -16 without being sent (the connection stays as it was), and the goodbye's
// answer is waited on for at most kEndingGoodbyeWait from then, also where the end came
// while the goodbye waited; malformed replies (magic, opcode, sequence, size
// above maxReply) give -17 and close it. Detail is recorded on the connection for every
// non-zero rc.
Reply exchangeLocked(Connection& c, proto::Op op, std::string_view payload, uint32_t maxReply);

// A reply of the right size but the wrong shape: -17, the connection is closed.
int16_t rejectReply(Connection& c, int16_t what);

// Marks the connection broken with a detail and closes its socket.
void breakConnection(Connection& c, int16_t err_no, int16_t err_dtno);

// Sets the calling thread's last failed connection detail (read by getdtailerr(0)).
void setThreadDetail(int16_t err_no, int16_t err_dtno);
Detail threadDetail();

}  // namespace nox::lib

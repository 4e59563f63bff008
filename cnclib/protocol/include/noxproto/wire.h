#pragma once
// Wire format shared by the CNC library and the simulated CNC.
//
// Request: "NXS1", u16 opcode, u16 flags, u32 sequence, u32 length, payload.
// Reply:   "NXR1", u16 opcode, u32 sequence, i16 rc, i16 err_no, i16 err_dtno, u32 length,
//          payload.
// All integers little-endian. One opcode per library call; payloads are at most 4 MiB and
// every length is checked before anything is allocated.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nox::proto {

inline constexpr char kRequestMagic[4] = {'N', 'X', 'S', '1'};
inline constexpr char kReplyMagic[4] = {'N', 'X', 'R', '1'};
inline constexpr std::size_t kRequestHeaderSize = 16;
inline constexpr std::size_t kReplyHeaderSize = 20;
inline constexpr uint32_t kMaxPayload = 4u * 1024u * 1024u;
inline constexpr std::size_t kNonceSize = 32;
inline constexpr std::size_t kProofSize = 32;
inline constexpr std::string_view kAccessLabel = "NXS1-ACCESS";

// One opcode per library call. Numbers are fixed for good: new calls take new numbers.
enum class Op : uint16_t {
    // Session
    Hello = 0x0001,  // u16 handle, u8 mode (0 plain, 1 access code) -> mode 1: nonce
    Auth = 0x0002,   // proof[32]
    Bye = 0x0003,
    // Identity and parameters
    SetPath = 0x0010,   // i16 path
    SysInfo = 0x0011,   // -> SysInfo
    SysInfoEx = 0x0012, // -> SysInfoEx
    GetOption = 0x0013, // -> i32 bits
    RdParam = 0x0014,   // i16 number, i16 axis, i16 length -> record
    // Program-number memory
    RdProgDir3 = 0x0020,  // i16 type, i32 top, i16 count -> i16 filled, entries
    RdProgInfo = 0x0021,  // i16 type, i16 length -> record
    RdPrgNumO8 = 0x0022,  // -> ProgNums
    DeleteO8 = 0x0023,    // i32 number
    SearchO8 = 0x0024,    // i32 number
    DwnStart3 = 0x0030,   // i16 type
    Download3 = 0x0031,   // data -> i32 accepted
    DwnEnd3 = 0x0032,
    UpStart3 = 0x0033,    // i16 type, i32 first, i32 last
    Upload3 = 0x0034,     // i32 room -> data
    UpEnd3 = 0x0035,
    // Folder memory
    RdPdfDrive = 0x0040,
    RdPdfInf = 0x0041,
    RdPdfCurDir = 0x0042,
    RdPdfSubDirN = 0x0043,
    RdPdfAllDir = 0x0044,
    RdPdfPrgInf = 0x0045,
    PdfAdd = 0x0046,
    PdfDel = 0x0047,
    PdfSlctMain = 0x0048,
    PdfRename = 0x0049,
    PdfRdMain = 0x004A,
    DwnStart4 = 0x0050,
    Download4 = 0x0051,
    DwnEnd4 = 0x0052,
    UpStart4 = 0x0053,
    Upload4 = 0x0054,
    UpEnd4 = 0x0055,
    // Memory card
    CanMcdFInfo = 0x0060,
    RdMcdFInfo = 0x0061,
    FileReadStart = 0x0062,
    FileRead = 0x0063,
    FileReadEnd = 0x0064,
    FileWriteStart = 0x0065,
    FileWrite = 0x0066,
    FileWriteEnd = 0x0067,
    ChkMcdFile = 0x0068,
    DelMcdFile = 0x0069,
    // Tools, magazine, PMC
    RdTofsInfo = 0x0070,
    DelTool = 0x0071,
    DelMagazine = 0x0072,
    PmcRdPmcRng = 0x0080,
};

// The name of an opcode ("cnc_setpath"), or "op#<n>" when unknown.
std::string opName(uint16_t op);
// True for the numbers above.
bool isKnownOp(uint16_t op);

// Appends little-endian fields to a byte vector.
class Writer {
public:
    Writer& u8(uint8_t v) { buf_.push_back(static_cast<char>(v)); return *this; }
    Writer& u16(uint16_t v) { return raw(&v, 2); }
    Writer& i16(int16_t v) { return raw(&v, 2); }
    Writer& u32(uint32_t v) { return raw(&v, 4); }
    Writer& i32(int32_t v) { return raw(&v, 4); }
    Writer& bytes(std::string_view s) { buf_.append(s); return *this; }
    // u32 length, then the bytes.
    Writer& text(std::string_view s) { u32(static_cast<uint32_t>(s.size())); return bytes(s); }
    Writer& raw(const void* p, std::size_t n) {
        buf_.append(static_cast<const char*>(p), n);
        return *this;
    }
    const std::string& data() const { return buf_; }
    std::string take() { return std::move(buf_); }

private:
    std::string buf_;  // the host is little-endian (x86-64, aarch64)
};

// Reads little-endian fields; any read past the end sets the failed flag and yields 0.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    uint8_t u8() { uint8_t v = 0; get(&v, 1); return v; }
    uint16_t u16() { uint16_t v = 0; get(&v, 2); return v; }
    int16_t i16() { int16_t v = 0; get(&v, 2); return v; }
    uint32_t u32() { uint32_t v = 0; get(&v, 4); return v; }
    int32_t i32() { int32_t v = 0; get(&v, 4); return v; }
    std::string_view bytes(std::size_t n) {
        if (failed_ || data_.size() - pos_ < n) { failed_ = true; return {}; }
        auto s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }
    std::string_view text() { uint32_t n = u32(); return bytes(n); }
    std::string_view rest() { auto s = data_.substr(pos_); pos_ = data_.size(); return s; }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool failed() const { return failed_; }
    // True when every byte was read and nothing failed.
    bool done() const { return !failed_ && pos_ == data_.size(); }

private:
    void get(void* out, std::size_t n) {
        if (failed_ || data_.size() - pos_ < n) { failed_ = true; return; }
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
    }
    std::string_view data_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

struct RequestHeader {
    uint16_t opcode = 0;
    uint16_t flags = 0;
    uint32_t sequence = 0;
    uint32_t length = 0;
};

struct ReplyHeader {
    uint16_t opcode = 0;
    uint32_t sequence = 0;
    int16_t rc = 0;
    int16_t err_no = 0;
    int16_t err_dtno = 0;
    uint32_t length = 0;
};

void encodeRequestHeader(const RequestHeader& h, char out[kRequestHeaderSize]);
void encodeReplyHeader(const ReplyHeader& h, char out[kReplyHeaderSize]);
// False on a wrong magic.
bool decodeRequestHeader(const char in[kRequestHeaderSize], RequestHeader& h);
bool decodeReplyHeader(const char in[kReplyHeaderSize], ReplyHeader& h);

// ---- Socket I/O ----

using Clock = std::chrono::steady_clock;

enum class IoStatus { Ok, Timeout, Closed, Error };

struct IoResult {
    IoStatus status = IoStatus::Ok;
    int error = 0;  // errno for Error
};

// Sends the header and payload with one writev (continuing after a partial write).
// MSG_NOSIGNAL semantics: a closed peer gives Error EPIPE, never a signal.
IoResult sendMessage(int fd, const char* header, std::size_t headerSize, std::string_view payload,
                     std::optional<Clock::time_point> deadline);
// Reads exactly n bytes. Closed: the peer closed before all bytes came (clean close).
IoResult recvExact(int fd, char* out, std::size_t n, std::optional<Clock::time_point> deadline);

// Reads a byte stream through a buffer, so a header and its payload usually arrive with one
// system call. Works on blocking sockets (with or without a receive time-out) and on
// non-blocking ones; the deadline bounds every wait, also across signals.
class StreamReader {
public:
    // socketTimeout: the receive time-out set on a blocking socket (SO_RCVTIMEO), zero for
    // none. A read with a deadline blocks in the system only while that much time is left, so
    // neither the socket's time-out nor a signal can carry a wait past the deadline.
    explicit StreamReader(int fd = -1, std::chrono::milliseconds socketTimeout = {})
        : fd_(fd), socketTimeout_(socketTimeout) {}
    void reset(int fd, std::chrono::milliseconds socketTimeout = {}) {
        fd_ = fd;
        socketTimeout_ = socketTimeout;
        begin_ = end_ = 0;
        filled_ = false;
    }
    IoResult read(char* out, std::size_t n, std::optional<Clock::time_point> deadline);

private:
    int fd_ = -1;
    std::chrono::milliseconds socketTimeout_{0};
    std::string buf_;
    std::size_t begin_ = 0, end_ = 0;
    bool filled_ = false;  // the last read filled the buffer: let it grow
};

// Sets TCP_NODELAY and close-on-exec; returns false on failure.
bool tuneSocket(int fd);

// ---- Access code proof ----

// 32 bytes from the system's cryptographic random source; empty on failure.
std::string makeNonce();
// HMAC-SHA256(key = code, "NXS1-ACCESS" || nonce).
std::string accessProof(std::string_view code, std::string_view nonce);
// Constant-time comparison of two proofs.
bool proofEquals(std::string_view a, std::string_view b);

}  // namespace nox::proto

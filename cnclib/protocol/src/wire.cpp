/*
 * Frames messages for a TCP socket and moves them: a fixed-size header that starts with a
 * four-byte mark, then a payload whose length the header carries. Headers are copied field by
 * field through put and get, so each encoder and its decoder must keep the same order and widths.
 * The send and receive loops carry on after partial transfers and measure all their waits against
 * one absolute deadline. StreamReader also keeps surplus bytes for the next read. The nonce and
 * proof functions serve a challenge and answer keyed by an access code.
 */
#include "noxproto/wire.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace nox::proto {

namespace {

struct OpNameEntry {
    Op op;
    const char* name;
};

// Both opName and isKnownOp search this table, so an operation without an entry here counts as
// unknown and is shown by number.
constexpr OpNameEntry kOpNames[] = {
    {Op::Hello, "hello"},
    {Op::Auth, "auth"},
    {Op::Bye, "cnc_freelibhndl"},
    {Op::SetPath, "cnc_setpath"},
    {Op::SysInfo, "cnc_sysinfo"},
    {Op::SysInfoEx, "cnc_sysinfo_ex"},
    {Op::GetOption, "cnc_getnoxapi1opt"},
    {Op::RdParam, "cnc_rdparam"},
    {Op::RdProgDir3, "cnc_rdprogdir3"},
    {Op::RdProgInfo, "cnc_rdproginfo"},
    {Op::RdPrgNumO8, "cnc_rdprgnumo8"},
    {Op::DeleteO8, "cnc_deleteo8"},
    {Op::SearchO8, "cnc_searcho8"},
    {Op::DwnStart3, "cnc_dwnstart3"},
    {Op::Download3, "cnc_download3"},
    {Op::DwnEnd3, "cnc_dwnend3"},
    {Op::UpStart3, "cnc_upstart3"},
    {Op::Upload3, "cnc_upload3"},
    {Op::UpEnd3, "cnc_upend3"},
    {Op::RdPdfDrive, "cnc_rdpdf_drive"},
    {Op::RdPdfInf, "cnc_rdpdf_inf"},
    {Op::RdPdfCurDir, "cnc_rdpdf_curdir"},
    {Op::RdPdfSubDirN, "cnc_rdpdf_subdirn"},
    {Op::RdPdfAllDir, "cnc_rdpdf_alldir"},
    {Op::RdPdfPrgInf, "cnc_rdpdf_prginf"},
    {Op::PdfAdd, "cnc_pdf_add"},
    {Op::PdfDel, "cnc_pdf_del"},
    {Op::PdfSlctMain, "cnc_pdf_slctmain"},
    {Op::PdfRename, "cnc_pdf_rename"},
    {Op::PdfRdMain, "cnc_pdf_rdmain"},
    {Op::DwnStart4, "cnc_dwnstart4"},
    {Op::Download4, "cnc_download4"},
    {Op::DwnEnd4, "cnc_dwnend4"},
    {Op::UpStart4, "cnc_upstart4"},
    {Op::Upload4, "cnc_upload4"},
    {Op::UpEnd4, "cnc_upend4"},
    {Op::CanMcdFInfo, "cnc_canmcdfinfo"},
    {Op::RdMcdFInfo, "cnc_rdmcdfinfo"},
    {Op::FileReadStart, "cnc_fileread_start"},
    {Op::FileRead, "cnc_fileread"},
    {Op::FileReadEnd, "cnc_fileread_end"},
    {Op::FileWriteStart, "cnc_filewrite_start"},
    {Op::FileWrite, "cnc_filewrite"},
    {Op::FileWriteEnd, "cnc_filewrite_end"},
    {Op::ChkMcdFile, "cnc_chkmcdfile"},
    {Op::DelMcdFile, "cnc_delmcdfile"},
    {Op::RdTofsInfo, "cnc_rdtofsinfo"},
    {Op::DelTool, "cnc_deltool"},
    {Op::DelMagazine, "cnc_delmagazine"},
    {Op::PmcRdPmcRng, "pmc_rdpmcrng"},
};

// The type of the argument sets the width on the wire, so changing a header field's type changes
// the format. Bytes go out in the host's order, and memcpy allows any alignment of p.
template <typename T>
void put(char*& p, T v) {
    std::memcpy(p, &v, sizeof v);
    p += sizeof v;
}

// T cannot be deduced and must be named by the caller, with the width that put wrote. The caller
// also makes sure that enough bytes remain.
template <typename T>
T get(const char*& p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

// Milliseconds left until the deadline for poll(); -1 without a deadline.
int pollTimeout(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left.count() <= 0) return 0;
    // The cast drops fractions, so one is added to avoid waking early: 7.6 ms left becomes 7, then
    // 8. The cap of 1 << 30 ms, about 12 days, keeps the value within int.
    return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

// Waits until fd is ready for events; Timeout when the deadline passed.
IoResult waitFor(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int t = pollTimeout(deadline);
        int r = ::poll(&p, 1, t);
        // An error or hang-up on the socket also counts as ready; the send or receive that follows
        // then reports it.
        if (r > 0) return {};
        if (r == 0) {
            // A zero from poll does not prove that the deadline passed, because the wait may have
            // been capped or rounded down. The clock decides, and otherwise the loop waits again.
            if (deadline && Clock::now() >= *deadline) return {IoStatus::Timeout, ETIMEDOUT};
            continue;
        }
        if (errno == EINTR) continue;
        return {IoStatus::Error, errno};
    }
}

}  // namespace

std::string opName(uint16_t op) {
    for (const auto& e : kOpNames)
        if (static_cast<uint16_t>(e.op) == op) return e.name;
    return "op#" + std::to_string(op);
}

bool isKnownOp(uint16_t op) {
    for (const auto& e : kOpNames)
        if (static_cast<uint16_t>(e.op) == op) return true;
    return false;
}

// Writes 4 + 2 + 2 + 4 + 4 = 16 bytes without padding, in the order decodeRequestHeader reads
// them; out must have room for them.
void encodeRequestHeader(const RequestHeader& h, char out[kRequestHeaderSize]) {
    char* p = out;
    std::memcpy(p, kRequestMagic, 4);
    p += 4;
    put(p, h.opcode);
    put(p, h.flags);
    put(p, h.sequence);
    put(p, h.length);
}

// Writes 4 + 2 + 4 + 2 + 2 + 2 + 4 = 20 bytes; the sequence directly follows the opcode, as there
// is no flags field here.
void encodeReplyHeader(const ReplyHeader& h, char out[kReplyHeaderSize]) {
    char* p = out;
    std::memcpy(p, kReplyMagic, 4);
    p += 4;
    put(p, h.opcode);
    put(p, h.sequence);
    put(p, h.rc);
    put(p, h.err_no);
    put(p, h.err_dtno);
    put(p, h.length);
}

// A wrong mark returns false and leaves h untouched. Opcode and length are passed on as received,
// with no range check.
bool decodeRequestHeader(const char in[kRequestHeaderSize], RequestHeader& h) {
    if (std::memcmp(in, kRequestMagic, 4) != 0) return false;
    const char* p = in + 4;
    h.opcode = get<uint16_t>(p);
    h.flags = get<uint16_t>(p);
    h.sequence = get<uint32_t>(p);
    h.length = get<uint32_t>(p);
    return true;
}

bool decodeReplyHeader(const char in[kReplyHeaderSize], ReplyHeader& h) {
    if (std::memcmp(in, kReplyMagic, 4) != 0) return false;
    const char* p = in + 4;
    h.opcode = get<uint16_t>(p);
    h.sequence = get<uint32_t>(p);
    h.rc = get<int16_t>(p);
    h.err_no = get<int16_t>(p);
    h.err_dtno = get<int16_t>(p);
    h.length = get<uint32_t>(p);
    return true;
}

IoResult sendMessage(int fd, const char* header, std::size_t headerSize, std::string_view payload,
                     std::optional<Clock::time_point> deadline) {
    iovec iov[2] = {{const_cast<char*>(header), headerSize},
                    {const_cast<char*>(payload.data()), payload.size()}};
    // An empty payload leaves out the second piece, so the loop ends as soon as the header is
    // sent.
    int count = payload.empty() ? 1 : 2;
    iovec* cur = iov;
    for (;;) {
        msghdr msg{};
        msg.msg_iov = cur;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
        // the process. MSG_DONTWAIT keeps the waiting in waitFor, where the deadline applies.
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                IoResult w = waitFor(fd, POLLOUT, deadline);
                if (w.status != IoStatus::Ok) return w;
                continue;
            }
            return {IoStatus::Error, errno};
        }
        // Skips the pieces sent in full and shortens the one sent in part. With a 20-byte header,
        // a 100-byte payload and n = 50, the header is done and the payload moves on by 30,
        // leaving 70.
        auto left = static_cast<std::size_t>(n);
        while (count > 0 && left >= cur->iov_len) {
            left -= cur->iov_len;
            ++cur;
            --count;
        }
        if (count == 0) return {};
        cur->iov_base = static_cast<char*>(cur->iov_base) + left;
        cur->iov_len -= left;
    }
}

// Bytes already received stay in out when this fails, but their number is not reported, so the
// stream position is lost to the caller.
IoResult recvExact(int fd, char* out, std::size_t n, std::optional<Clock::time_point> deadline) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::recv(fd, out + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0) return {IoStatus::Closed, ECONNRESET};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            IoResult w = waitFor(fd, POLLIN, deadline);
            if (w.status != IoStatus::Ok) return w;
            continue;
        }
        if (errno == ECONNRESET) return {IoStatus::Closed, ECONNRESET};
        return {IoStatus::Error, errno};
    }
    return {};
}

IoResult StreamReader::read(char* out, std::size_t n, std::optional<Clock::time_point> deadline) {
    // The buffer starts small and grows while the reads fill it, up to kChunk (or the size
    // asked for): an idle connection holds little memory, a busy one few system calls.
    constexpr std::size_t kFirst = 4 * 1024;
    constexpr std::size_t kChunk = 64 * 1024;
    while (end_ - begin_ < n) {
        // Unread bytes move to the front before the size is worked out, so room for n bytes in
        // total is enough.
        if (begin_ > 0) {  // keep the unread bytes at the front
            std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        std::size_t want = std::max({n, kFirst, buf_.size()});
        // Doubles only after a receive that filled the buffer: 4096 becomes 8192, and so on up to
        // 65536. A larger n is still granted in full.
        if (filled_ && want < kChunk) want = std::min(kChunk, 2 * want);
        if (buf_.size() < want) buf_.resize(want);
        filled_ = false;
        // Blocking in the system ends within the socket's own time-out: taken only while that
        // much is left before the deadline, else the wait is poll's, bounded by what is left.
        const bool block =
            !deadline || (socketTimeout_.count() > 0 && *deadline - Clock::now() >= socketTimeout_);
        // The length is never zero here, because the buffer holds at least n bytes and end_ is
        // below n. A result of 0 therefore means that the peer closed.
        ssize_t r = ::recv(fd_, buf_.data() + end_, buf_.size() - end_, block ? 0 : MSG_DONTWAIT);
        if (r > 0) {
            end_ += static_cast<std::size_t>(r);
            filled_ = end_ == buf_.size();
            // Late data counts as a time-out only if the request is still incomplete; the bytes
            // stay buffered either way.
            if (deadline && Clock::now() > *deadline && end_ - begin_ < n) return {IoStatus::Timeout, ETIMEDOUT};
            continue;
        }
        if (r == 0) return {IoStatus::Closed, ECONNRESET};
        // A signal (with or without SA_RESTART: a socket with a receive time-out gives EINTR
        // either way) goes on with what is left of the deadline, never with a time-out anew.
        if (errno == EINTR) {
            if (deadline && Clock::now() >= *deadline) return {IoStatus::Timeout, ETIMEDOUT};
            continue;
        }
        // Reached when a non-blocking try found nothing or a blocking one hit the socket's
        // time-out; poll covers the rest.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            IoResult w = waitFor(fd_, POLLIN, deadline);
            if (w.status != IoStatus::Ok) return w;
            continue;
        }
        if (errno == ECONNRESET) return {IoStatus::Closed, ECONNRESET};
        return {IoStatus::Error, errno};
    }
    std::memcpy(out, buf_.data() + begin_, n);
    begin_ += n;
    if (begin_ == end_) begin_ = end_ = 0;
    return {};
}

// The result reflects TCP_NODELAY alone; a failure to set close-on-exec is not reported.
bool tuneSocket(int fd) {
    int one = 1;
    bool ok = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    return ok;
}

// An empty string means that the random generator failed, so callers must test for it before use.
std::string makeNonce() {
    std::string nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(kNonceSize)) != 1)
        return {};
    return nonce;
}

// HMAC-SHA256 with the code as key over the label followed by the nonce. A fresh nonce thus gives
// a different proof for the same code; an empty result means failure.
std::string accessProof(std::string_view code, std::string_view nonce) {
    std::string message(kAccessLabel);
    message.append(nonce);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    static const unsigned char kEmpty = 0;
    // An empty view may hold a null pointer, so HMAC gets a valid address together with length 0.
    const void* key = code.empty() ? static_cast<const void*>(&kEmpty) : code.data();
    if (!HMAC(EVP_sha256(), key, static_cast<int>(code.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &outLen))
        return {};
    OPENSSL_cleanse(message.data(), message.size());
    return std::string(reinterpret_cast<char*>(out), outLen);
}

// Lengths are checked first, since CRYPTO_memcmp reads kProofSize bytes from both sides. Its
// running time does not depend on where the bytes differ.
bool proofEquals(std::string_view a, std::string_view b) {
    if (a.size() != kProofSize || b.size() != kProofSize) return false;
    return CRYPTO_memcmp(a.data(), b.data(), kProofSize) == 0;
}

}  // namespace nox::proto

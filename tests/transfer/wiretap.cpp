/*
 * Runs a loopback relay that cuts both directions of each connection into protocol frames and
 * keeps a tally of the download blocks. An accept thread starts one relay thread per client, and
 * each relay opens its own connection to the target port. Requests are forwarded or answered on
 * the spot; replies may be edited, are counted, and then go back to the client. The settings and
 * tallies are shared by all connections under mutex_ and looked up frame by frame, so a setting
 * also affects connections that are already open.
 */
#include "wiretap.h"

#include "noxproto/wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace qelcomm::test {
namespace {

namespace proto = nox::proto;
// Ties the literal default of blockOpcode in the class declaration to the protocol's own opcode,
// so a change there stops the build.
static_assert(static_cast<uint16_t>(proto::Op::Download3) == 0x0031);

bool sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into a false result; without it SIGPIPE could end the
        // whole test process.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Moves what a socket has into a buffer: false when the peer closed or failed.
bool fill(int fd, std::string& buffer) {
    char chunk[65536];
    const ssize_t r = ::recv(fd, chunk, sizeof chunk, 0);
    // An interrupted or empty read is not a close, so the connection stays open; only 0 bytes or
    // another error ends it.
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (r <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(r));
    return true;
}

}  // namespace

WireTap::WireTap(uint16_t target, uint16_t blockOpcode) : target_(target), blockOp_(blockOpcode) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one, which getsockname reads back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 16) != 0)
        throw std::runtime_error("wire tap: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, because the loop uses listen_ at once.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

WireTap::~WireTap() {
    stop_ = true;
    // The accept thread must end first: after that no new relay can be added, and the listening
    // socket is no longer in use.
    acceptThread_.join();
    ::close(listen_);
    std::vector<std::thread> relays;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The threads are moved out and joined without the lock, since a relay may need mutex_ to
        // finish its pass; joining under it could deadlock.
        relays.swap(relays_);
    }
    for (auto& t : relays) t.join();
}

void WireTap::answerBusy(std::set<int> blocks) {
    std::lock_guard<std::mutex> lock(mutex_);
    busyBlocks_ = std::move(blocks);
}

// The edit later runs on a relay thread with mutex_ held, so it must not call this object's
// locking methods.
void WireTap::rewriteReplies(uint16_t opcode, ReplyEdit edit) {
    std::lock_guard<std::mutex> lock(mutex_);
    rewrites_[opcode] = std::move(edit);
}

std::string WireTap::accepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

std::string WireTap::refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

int WireTap::blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_;
}

int WireTap::busyAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busyAnswers_;
}

void WireTap::acceptLoop() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        // The short time-out lets the loop notice stop_ within about 20 ms when no client
        // connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        relays_.emplace_back([this, client] { relay(client); });
    }
}

// One connection: requests go on (renumbered past the ones the relay answered itself),
// replies come back (numbered as the library sent them).
void WireTap::relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(target_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);
        return;
    }
    for (int fd : {client, server}) {
        // Header and payload leave in separate sends, so without TCP_NODELAY the payload could
        // wait for the header's acknowledgement.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }

    std::string up, down;      // bytes not yet passed on, each way
    uint32_t skipped = 0;      // requests the relay answered itself
    std::string openBlock;     // data of the download block waiting for its reply
    bool blockOpen = false;
    bool open = true;
    while (open && !stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0) continue;
        // A close only clears open; complete frames already buffered are still handled in this
        // pass.
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !fill(client, up)) open = false;
        if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !fill(server, down)) open = false;

        // Whole requests.
        while (up.size() >= proto::kRequestHeaderSize) {
            proto::RequestHeader h;
            if (!proto::decodeRequestHeader(up.data(), h)) {
                open = false;
                break;
            }
            const std::size_t whole = proto::kRequestHeaderSize + h.length;
            // An incomplete frame stays in the buffer until more bytes arrive.
            if (up.size() < whole) break;
            // This view points into up, so it is valid only until the erase at the end of the
            // pass.
            const std::string_view payload(up.data() + proto::kRequestHeaderSize, h.length);
            bool answerHere = false;
            if (h.opcode == blockOp_) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Blocks answered here count too: with busy set {2}, the second block gets code 10
                // and its repeat is number 3, which passes.
                const int number = ++blocks_;
                answerHere = busyBlocks_.count(number) != 0;
                if (answerHere) ++busyAnswers_;
                // The first 4 payload bytes are not block data. One block is remembered per
                // connection, so its reply must come before the next block.
                openBlock.assign(payload.size() >= 4 ? payload.substr(4) : std::string_view());
                blockOpen = !answerHere;
            }
            if (answerHere) {
                proto::ReplyHeader r;
                r.opcode = h.opcode;
                r.sequence = h.sequence;
                r.rc = 10;
                char head[proto::kReplyHeaderSize];
                proto::encodeReplyHeader(r, head);
                if (!sendAll(client, head, sizeof head)) open = false;
                ++skipped;
            } else {
                // Closes the gap left by requests the CNC never saw: after one local answer to
                // sequence 5, request 6 goes on as 5 and its reply 5 returns as 6. This relies on
                // no reply being outstanding when skipped grows.
                h.sequence -= skipped;
                char head[proto::kRequestHeaderSize];
                proto::encodeRequestHeader(h, head);
                if (!sendAll(server, head, sizeof head) ||
                    !sendAll(server, payload.data(), payload.size()))
                    open = false;
            }
            up.erase(0, whole);
        }

        // Whole replies.
        while (down.size() >= proto::kReplyHeaderSize) {
            proto::ReplyHeader h;
            if (!proto::decodeReplyHeader(down.data(), h)) {
                open = false;
                break;
            }
            const std::size_t whole = proto::kReplyHeaderSize + h.length;
            if (down.size() < whole) break;
            std::string payload(down.data() + proto::kReplyHeaderSize, h.length);
            {
                // This scope releases the lock before the tally below takes it again; std::mutex
                // is not recursive.
                std::lock_guard<std::mutex> lock(mutex_);
                auto edit = rewrites_.find(h.opcode);
                if (edit != rewrites_.end()) {
                    // Edits come before the tally, so a rewritten return code decides where the
                    // block is counted.
                    edit->second(payload, h.rc);
                    h.length = static_cast<uint32_t>(payload.size());
                }
            }
            if (h.opcode == blockOp_ && blockOpen) {
                blockOpen = false;
                std::lock_guard<std::mutex> lock(mutex_);
                if (h.rc == 0 && payload.size() >= 4) {
                    int32_t took = 0;
                    std::memcpy(&took, payload.data(), 4);
                    // The reply's leading 32-bit value says how much was taken: 4 of "O1234" adds
                    // "O123". A value above the block's size is clamped by append, and zero or
                    // less adds nothing.
                    if (took > 0) accepted_.append(openBlock, 0, static_cast<std::size_t>(took));
                } else if (h.rc == 10) {
                    // Only busy replies to forwarded blocks arrive here, as a local answer leaves
                    // blockOpen false; no block is counted twice.
                    ++busyAnswers_;
                } else {
                    refused_ += openBlock;
                }
            }
            h.sequence += skipped;
            char head[proto::kReplyHeaderSize];
            proto::encodeReplyHeader(h, head);
            if (!sendAll(client, head, sizeof head) || !sendAll(client, payload.data(), payload.size()))
                open = false;
            down.erase(0, whole);
        }
    }
    ::close(server);
    ::close(client);
}

}  // namespace qelcomm::test

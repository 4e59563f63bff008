#pragma once
// A relay on loopback between the CNC library and the simulated CNC that reads the wire's
// frames as they pass. It records what the CNC took of each download block, and can answer
// chosen download blocks itself with the busy code, for busy patterns the simulator's
// triggers cannot express.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qelcomm::test {

class WireTap {
public:
    // Relays every connection to 127.0.0.1:target. blockOpcode: the download call whose
    // blocks are read (cnc_download3 by default; 0x0051 for cnc_download4).
    explicit WireTap(uint16_t target, uint16_t blockOpcode = 0x0031);
    ~WireTap();
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    uint16_t port() const { return port_; }

    // The download blocks (cnc_download3, counted from 1 over all connections) that the
    // relay answers with code 10 instead of passing them on.
    void answerBusy(std::set<int> blocks);

    // Lets edit change the payload and the return code of every reply to a call (by
    // opcode): answers the simulator cannot give.
    using ReplyEdit = std::function<void(std::string& payload, int16_t& rc)>;
    void rewriteReplies(uint16_t opcode, ReplyEdit edit);

    // The bytes the CNC took: of each block it accepted, the first `accepted` bytes.
    std::string accepted() const;
    // The bytes of blocks the CNC refused with a code other than 10.
    std::string refused() const;
    // Download blocks seen, and how many of them were answered busy (by the CNC or the relay).
    int blocks() const;
    int busyAnswers() const;

private:
    void acceptLoop();
    void relay(int client);

    int listen_ = -1;
    uint16_t port_ = 0;
    uint16_t target_ = 0;
    uint16_t blockOp_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::vector<std::thread> relays_;
    std::set<int> busyBlocks_;
    std::map<uint16_t, ReplyEdit> rewrites_;
    std::string accepted_;
    std::string refused_;
    int blocks_ = 0;
    int busyAnswers_ = 0;
};

}  // namespace qelcomm::test

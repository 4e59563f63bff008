#pragma once
// Signals coming all along a wait: SIGUSR1 to one thread every few milliseconds, its handler
// installed with or without SA_RESTART, for the tests that a wait keeps its deadline across
// signals.
#include <atomic>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <thread>

namespace qel::test {

class SignalBarrage {
public:
    // Signals to target for at most lasting (a bound, so a wait that never ends is freed).
    SignalBarrage(pthread_t target, bool restart, std::chrono::milliseconds lasting) {
        delivered() = 0;
        struct sigaction act {};
        act.sa_handler = &SignalBarrage::count;
        sigemptyset(&act.sa_mask);
        act.sa_flags = restart ? SA_RESTART : 0;
        ::sigaction(SIGUSR1, &act, &old_);
        thread_ = std::thread([this, target, lasting] {
            const auto end = std::chrono::steady_clock::now() + lasting;
            while (!stop_ && std::chrono::steady_clock::now() < end) {
                ::pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
        });
    }
    ~SignalBarrage() {
        stop_ = true;
        thread_.join();
        ::sigaction(SIGUSR1, &old_, nullptr);
    }
    SignalBarrage(const SignalBarrage&) = delete;
    SignalBarrage& operator=(const SignalBarrage&) = delete;

    // The signals the handler took since the barrage began.
    static std::atomic<int>& delivered() {
        static std::atomic<int> n{0};
        return n;
    }

private:
    static void count(int) { ++delivered(); }

    std::atomic<bool> stop_{false};
    std::thread thread_;
    struct sigaction old_ {};
};

}  // namespace qel::test

#pragma once
// The data server's side of one command of the program. Every call a session makes on the network
// passes the gate of its command: once a call of the command finds the server gone (refused, reset,
// unreachable), stalled (a time-out), refusing the login, cutting a reply or answering out of step,
// every later call of that command fails at once without touching the network, and the command's end
// takes the one report of it. The next command goes out again.
// Outside a command the gate stands open and keeps nothing, and tells each call that passes
// it to its watch (a road of the program that no command holds). After stop() (the program
// ends: a close of the window, a stop signal) it stays shut, and a call waiting then ends at
// its next abort check. While a call is under way (its wait may run the window's events) no
// command of the program starts.
#include "ftp/ftptypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qel::ftp {

class FtpGate {
public:
    struct Loss {
        bool lost = false;
        std::string reason;  // the failing call's reason, as the session gave it
        FtpFailure failure;  // what happened, where the session could tell it
        std::string note;    // what the command's calls had to say after it (lines)
    };

    // A command starts; nested commands are the caller's to count.
    void begin();
    // The command is over: what its calls found. The gate opens again.
    Loss end();
    bool inCommand() const { return inCommand_; }

    // True when no call may go out: the running command lost the server, or the program ends.
    bool shut() const { return loss_.lost || stopped_; }
    // A call goes out on the network now (call: its request, as the session names it); false
    // when the gate is shut and it may not. Outside a command the watch is told of it.
    bool pass(const std::string& call);
    // Told of every call that passes outside a command; none: nothing is told.
    void watchOutside(std::function<void(const std::string& call)> watch) { watch_ = std::move(watch); }
    // Told at the end of a command that lost the server, while the gate is still shut:
    // nothing the watch does reaches the server. None: nothing is told.
    void watchLoss(std::function<void()> watch) { lossWatch_ = std::move(watch); }
    // A call ended with error (a session error code) and the server's reply code of that
    // call; a failure of the line's kind shuts the gate for the rest of the command.
    void noteOutcome(uint32_t error, int replyCode, const std::string& reason,
                     const FtpFailure& failure = {});
    // What counts as the line's failure: no connection, a time-out, a connection cut
    // (a reply cut short too, replies out of step), a refused login, and the server's own
    // "closing" reply (421).
    static bool isLineFailure(uint32_t error, int replyCode);
    // After the running command lost the server: a line its end's report gives after the reason
    // (what a name on the server holds now). Outside a command, or before a loss, nothing.
    void noteForLoss(const std::string& line);

    // The program ends: no call goes out any more, and the one waiting ends.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // A session's call on the network is under way, for as long as the call lives.
    class Call {
    public:
        explicit Call(FtpGate* gate) : gate_(gate) {
            if (gate_) ++gate_->calls_;
        }
        ~Call() {
            if (gate_) --gate_->calls_;
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        FtpGate* gate_;
    };
    bool calling() const { return calls_ > 0; }

private:
    int calls_ = 0;
    bool inCommand_ = false;
    bool stopped_ = false;
    Loss loss_;
    std::function<void(const std::string&)> watch_;
    std::function<void()> lossWatch_;
};

}  // namespace qel::ftp

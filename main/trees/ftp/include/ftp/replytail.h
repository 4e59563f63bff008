#pragma once
// What a call leaves on its control connection once the transfer library is done with it, and what
// the session does about it. The library reads the connection in chunks and hands on one reply at a
// time: bytes it read past the reply it stopped at stay with it, and what the server sent later waits
// on the connection. After a final reply, any such byte is no reply of a command sent: the next
// command would take it for its own, and every command after it the reply of the one before. So a
// call leaves the connection for the next one only where neither holds a byte; otherwise the
// connection goes and the next call opens one. So it goes too after a transfer the server took and
// then refused (a 1xx, then a 4xx or 5xx): what such a server sends after its refusal may come at
// any time. A transfer whose last reply is a preliminary one has its final reply still to come: it is
// read on to, from what the library holds and then from the connection, and the connection goes
// after it.
#include <cstdint>

namespace qel::ftp {

struct ReplyTail {
    bool transfer = false;  // the call moved data: a final reply follows its preliminary one
    // Cancelled, timed out, or ended by this side (a local file, a bound, a foreign data peer):
    // nothing more is read.
    bool stopped = false;
    bool taken = false;        // a preliminary reply came
    int lastCode = 0;          // the last complete reply's code; 0: none came
    bool midReply = false;     // a line or a multi-line reply began and did not end
    int64_t held = 0;          // bytes the library read past the last reply it handed on
    int64_t waiting = 0;       // bytes unread on the connection; -1: the connection ended
    bool libraryHolds = true;  // the library still holds the connection, and what it read
    // A command went out to have the library hand on a reply it held: its own reply follows.
    bool broughtUp = false;
    bool readOn = false;  // the session read the connection itself
};

enum class TailStep {
    Keep,         // in step: the connection serves the next call
    Drop,         // out of step, or nothing more can be read: the connection goes
    BringUpHeld,  // the library holds the start of the next reply: have it hand that one on
    ReadOn,       // read the next reply off the connection
};

TailStep nextStep(const ReplyTail& tail);

// A call's last command, where its reply must show that the replies before it were the commands' own.
// Replies come in order: a line no command asked for, taken as a command's reply, leaves that
// command's own reply to the one after it. A NOOP is answered with a positive completion (2xx), and
// follows a command that changes the server, whose own reply then is a success (2xx) too; a PWD is
// answered with a 257 (a server that names no folder in it has always been taken as it is).
enum class Sync {
    None,  // no such command: the call goes by its replies
    Noop,  // a NOOP after a command that changes the server (after RNTO for a rename)
    Pwd,   // a PWD
};

// What a call heard against what it asked for. Every command has one final reply, and so has the
// greeting of a connection opened in the call; a preliminary reply (1xx) is none.
struct ReplyCount {
    int sent = 0;    // commands the transfer library sent
    int opened = 0;  // control connections it opened
    int finals = 0;  // final replies heard
    // A final reply was handed on while bytes were already there after it (held by the library or
    // waiting on the connection): no command had asked for them. The call stopped there.
    bool strayAfterFinal = false;
    Sync sync = Sync::None;  // what the call's last command is
    // The transfer library took a reply for each command, the last one's too (the call's last reply).
    bool answered = false;
    int beforeLast = 0;  // the code of the final reply before the last one
};

enum class CallOutcome {
    AsHeard,    // the call's last reply (or its failure) is its outcome
    OutOfStep,  // the server's replies fell out of step with the commands: nothing it said is this call's
};

// A call nobody stopped is out of step where it heard more final replies than it asked for, where a
// last command sent to see the replies in step was answered otherwise than it must be (see Sync), or
// where bytes are left after its last final reply. After a transfer the server took and then refused,
// what follows is the server's own, as it is after a final reply read on to (see nextStep): the
// refusal stands.
CallOutcome outcomeOf(const ReplyTail& tail, const ReplyCount& count);

}  // namespace qel::ftp

#include "ftp/replytail.h"

namespace qel::ftp {

TailStep nextStep(const ReplyTail& tail) {
    if (tail.stopped) return TailStep::Drop;
    if (tail.transfer && tail.lastCode / 100 == 1) {
        // What the library holds came before anything else; once a command went out to bring it up,
        // what comes off the connection may be that command's reply.
        if (tail.held > 0) return tail.libraryHolds ? TailStep::BringUpHeld : TailStep::Drop;
        if (tail.broughtUp || tail.midReply || tail.waiting < 0) return TailStep::Drop;
        return tail.readOn ? TailStep::Drop : TailStep::ReadOn;
    }
    if (tail.midReply || tail.held != 0 || tail.waiting != 0 || tail.broughtUp || tail.readOn)
        return TailStep::Drop;
    if (tail.transfer && tail.taken && tail.lastCode >= 400) return TailStep::Drop;
    return TailStep::Keep;
}

CallOutcome outcomeOf(const ReplyTail& tail, const ReplyCount& count) {
    if (count.strayAfterFinal) return CallOutcome::OutOfStep;
    if (tail.stopped) return CallOutcome::AsHeard;
    if (count.finals > count.sent + count.opened) return CallOutcome::OutOfStep;
    // A call that failed before its last command was answered (a refusal among them) fails as it is.
    if (count.answered && count.sync == Sync::Noop &&
        (count.beforeLast / 100 != 2 || tail.lastCode / 100 != 2))
        return CallOutcome::OutOfStep;
    if (count.answered && count.sync == Sync::Pwd && tail.lastCode != 257) return CallOutcome::OutOfStep;
    // No final reply, or the line failed before it: the call fails as it is.
    if (tail.lastCode / 100 <= 1) return CallOutcome::AsHeard;
    if (tail.readOn || tail.broughtUp) return CallOutcome::AsHeard;
    if (tail.transfer && tail.taken && tail.lastCode >= 400) return CallOutcome::AsHeard;
    if (tail.midReply || tail.held > 0 || tail.waiting > 0) return CallOutcome::OutOfStep;
    return CallOutcome::AsHeard;
}

}  // namespace qel::ftp

/*
 * Keeps a list of injected faults and works out which of them hit a given request or new
 * connection. evaluate runs an event past the stored entries in the order they were added, filters
 * by opcode and scope, lets the trigger count the event and decide, and merges the hits into one
 * FaultEffects. The counters and the expired flag live in the entries, so evaluating an event
 * changes later answers and must happen once per event. Spent entries are marked during a pass and
 * erased after it.
 */
#include "faults.h"

#include <algorithm>

namespace cncsim {

// Opcode 0 stands for a new connection, so connection faults and request faults exclude each other
// here. evaluate asks this before it counts, which means a Busy fault for the next 2 requests is
// not used up by calls that cannot be busy.
bool faultApplies(FaultKind kind, uint16_t opcode) {
    switch (kind) {
    case FaultKind::RefuseConnect:
    case FaultKind::CloseAfterAccept: return opcode == 0;
    case FaultKind::Stall:
    case FaultKind::Latency:
    case FaultKind::Drop:
    case FaultKind::CorruptReply: return opcode != 0;
    case FaultKind::Drain:
    case FaultKind::StopDownload: return opcode == op::Download3 || opcode == op::Download4;
    case FaultKind::Partial:
        return opcode == op::Download3 || opcode == op::Download4 || opcode == op::FileWrite;
    case FaultKind::Busy:
        return opcode == op::Download3 || opcode == op::Upload3 || opcode == op::Download4 ||
               opcode == op::Upload4 || opcode == op::FileWrite || opcode == op::FileRead;
    case FaultKind::TruncateUpload: return opcode == op::Upload3 || opcode == op::Upload4;
    case FaultKind::CardNotReady:
        return opcode == op::RdMcdFInfo || opcode == op::FileReadStart || opcode == op::FileRead ||
               opcode == op::FileWriteStart || opcode == op::FileWrite || opcode == op::ChkMcdFile ||
               opcode == op::DelMcdFile;
    case FaultKind::Mode: return opcode == op::PdfSlctMain;
    case FaultKind::PmcError: return opcode == op::PmcRdPmcRng;
    case FaultKind::SessionLimit:
    case FaultKind::SeriesRefused: return opcode == op::Hello;
    case FaultKind::Alarm:
    case FaultKind::Emergency:
        return opcode != 0 && opcode != op::Hello && opcode != op::Auth && opcode != op::Bye;
    }
    return false;
}

FaultId FaultSet::add(const Fault& f) {
    Entry e;
    e.id = next_++;
    e.fault = f;
    // The deadline is fixed at the moment of adding, by the same clock that fires and list read
    // later; other triggers leave until unset and do not look at it.
    if (f.trigger.kind == FaultTrigger::Kind::ForMs)
        e.until = now() + std::chrono::milliseconds(f.trigger.n);
    entries_.push_back(e);
    return e.id;
}

void FaultSet::remove(FaultId id) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; }),
                   entries_.end());
}

void FaultSet::clear() { entries_.clear(); }

std::vector<std::pair<FaultId, Fault>> FaultSet::list() const {
    std::vector<std::pair<FaultId, Fault>> out;
    const Clock::time_point t = now();
    for (const auto& e : entries_) {
        // Being const, this cannot mark or erase entries, so it works out for itself whether a
        // timed fault has run out since the last pass.
        const bool ranOut = e.fault.trigger.kind == FaultTrigger::Kind::ForMs && t >= e.until;
        if (!e.expired && !ranOut) out.emplace_back(e.id, e.fault);
    }
    return out;
}

bool FaultSet::scopeMatches(const FaultScope& s, const FaultEvent& ev) {
    switch (s.kind) {
    case FaultScope::Kind::Global: return true;
    case FaultScope::Kind::Opcode: return ev.opcode == s.value;
    case FaultScope::Kind::Path: return ev.path == static_cast<int>(s.value);
    case FaultScope::Kind::Session: return ev.session == s.value;
    // An event without a folder is refused first, so a scope whose folder is empty does not match
    // calls that are no listings.
    case FaultScope::Kind::Folder: return !ev.folder.empty() && ev.folder == s.folder;
    }
    return false;
}

// Counts the event before judging it, so the current event is part of matches and bytes. Call it
// only for an event that passed the kind and scope tests.
bool FaultSet::fires(Entry& e, const FaultEvent& ev) {
    const FaultTrigger& t = e.fault.trigger;
    ++e.matches;
    e.bytes += ev.bytes;
    switch (t.kind) {
    case FaultTrigger::Kind::Always: return true;
    case FaultTrigger::Kind::NextN:
        // With n = 2 the second match sets expired and still returns true; purge drops the entry
        // after the pass. With n = 0 the first match expires it without firing.
        if (e.matches >= t.n) e.expired = true;
        return e.matches <= t.n;
    // With n = 3 it fires on matches 3, 6 and 9; the test for 0 comes first to keep the modulo
    // from dividing by zero.
    case FaultTrigger::Kind::EveryNth: return t.n > 0 && e.matches % t.n == 0;
    // With n = 100 and two requests of 60 bytes, the second brings the sum to 120 and fires, as do
    // later matches.
    case FaultTrigger::Kind::AfterBytes: return e.bytes >= t.n;
    case FaultTrigger::Kind::ForMs:
        if (now() >= e.until) {
            e.expired = true;
            return false;
        }
        return true;
    }
    return false;
}

void FaultSet::purge() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.expired; }),
                   entries_.end());
}

FaultEffects FaultSet::evaluate(const FaultEvent& ev) {
    FaultEffects fx;
    for (auto& e : entries_) {
        if (e.expired || !faultApplies(e.fault.kind, ev.opcode) || !scopeMatches(e.fault.scope, ev)) continue;
        if (!fires(e, ev)) continue;
        const int64_t v = e.fault.value;
        switch (e.fault.kind) {
        case FaultKind::RefuseConnect: fx.refuse = true; break;
        case FaultKind::CloseAfterAccept: fx.closeAfterAccept = true; break;
        case FaultKind::Stall: fx.stall = true; break;
        case FaultKind::Latency: fx.latencyMs = std::max(fx.latencyMs, v); break;
        // A negative rate means no limit yet, so the first fault sets it and further ones can only
        // lower it; a plain min would keep -1.
        case FaultKind::Drain: fx.drainRate = fx.drainRate < 0 ? v : std::min(fx.drainRate, v); break;
        case FaultKind::Busy: fx.busy = true; break;
        case FaultKind::Partial: fx.partial = fx.partial < 0 ? v : std::min(fx.partial, v); break;
        case FaultKind::Drop: fx.drop = true; break;
        case FaultKind::SessionLimit: fx.sessionLimit = true; break;
        case FaultKind::SeriesRefused: fx.seriesRefused = true; break;
        case FaultKind::CorruptReply: fx.corrupt = true; break;
        case FaultKind::StopDownload: fx.stopDownload = true; break;
        case FaultKind::TruncateUpload: fx.truncateUpload = true; break;
        // Emergency overwrites 15 with 16 and Alarm leaves a set value alone, so 16 wins in
        // whichever order the two were added.
        case FaultKind::Alarm: if (fx.alarm == 0) fx.alarm = 15; break;
        case FaultKind::Emergency: fx.alarm = 16; break;
        case FaultKind::CardNotReady: fx.cardNotReady = true; break;
        case FaultKind::Mode: fx.mode = true; break;
        case FaultKind::PmcError:
            fx.pmcError = true;
            fx.pmcErrNo = static_cast<int16_t>(v);
            fx.pmcErrDtNo = static_cast<int16_t>(e.fault.value2);
            break;
        }
    }
    // Erasing waits until here because removing entries inside the loop would invalidate its
    // iterators.
    purge();
    return fx;
}

bool FaultSet::refusingConnections() {
    bool refusing = false;
    for (auto& e : entries_) {
        if (e.expired || e.fault.kind != FaultKind::RefuseConnect) continue;
        const FaultTrigger::Kind trigger = e.fault.trigger.kind;
        if (trigger != FaultTrigger::Kind::Always && trigger != FaultTrigger::Kind::ForMs) continue;
        // The default event has opcode, path and session 0, so a fault scoped to a real session or
        // path does not close the listener.
        if (!scopeMatches(e.fault.scope, FaultEvent{})) continue;
        if (trigger == FaultTrigger::Kind::ForMs && now() >= e.until) {
            e.expired = true;
            continue;
        }
        refusing = true;
    }
    purge();
    return refusing;
}

}  // namespace cncsim

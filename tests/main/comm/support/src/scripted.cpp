/*
 * Runs the scripted event pump and the fake direct CNC calls, recording what the code under test
 * asked for. Waits return at once, so scripted delays cost no time. Handles listed in gone
 * override the scripted results, and their stage is then read through cnc_getdtailerr. The
 * goodbyes share a mutex because they may come from another thread.
 */
#include "commtest/scripted.h"

#include "foundation/rterror.h"

#include <chrono>
#include <cstring>

namespace qel::comm::test {

void ScriptedEventPump::pump() {
    ++pumps;
    events.push_back("pump");
    // pumps is already raised, so the first pump is number 1.
    if (auto it = actions_.find(pumps); it != actions_.end()) {
        // Moved out and erased first, so the action can pump again or schedule new actions without
        // touching its own entry.
        auto action = std::move(it->second);
        actions_.erase(it);
        action();
    }
}

void ScriptedEventPump::wait(int32_t ms) {
    events.push_back("wait " + std::to_string(ms));
    waits.push_back(ms);
}

int16_t FakeCncDirect::cnc_setpath(uint16_t handle, int16_t path) {
    calls.push_back("cnc_setpath(" + std::to_string(handle) + "," + std::to_string(path) + ")");
    if (setpathThrows.count(path)) throw foundation::makeRtError(foundation::kErrEntryPoint);
    if (auto g = gone.find(handle); g != gone.end()) return g->second.rc;
    auto it = setpathResults.find(path);
    return it == setpathResults.end() ? 0 : it->second;
}

int16_t FakeCncDirect::cnc_sysinfo_ex(uint16_t handle, nox::SysInfoEx* info) {
    calls.push_back("cnc_sysinfo_ex(" + std::to_string(handle) + ")");
    std::memset(info, 0, sizeof *info);
    if (auto g = gone.find(handle); g != gone.end()) return g->second.rc;
    if (sysinfoResult == 0) info->ctrl_path = controlledPaths;
    return sysinfoResult;
}

int16_t FakeCncDirect::cnc_freelibhndl(uint16_t handle) {
    std::unique_lock lock(freedMutex_);
    // Returns at once unless goodbyes are held; the mutex is released while waiting, so
    // releaseGoodbyes can get in.
    released_.wait_for(lock, std::chrono::seconds(5), [this] { return !held_; });
    freed_.push_back(handle);
    return 0;
}

void FakeCncDirect::holdGoodbyes() {
    const std::lock_guard lock(freedMutex_);
    held_ = true;
}

void FakeCncDirect::releaseGoodbyes() {
    {
        const std::lock_guard lock(freedMutex_);
        held_ = false;
    }
    released_.notify_all();
}

std::vector<uint16_t> FakeCncDirect::freed() const {
    const std::lock_guard lock(freedMutex_);
    return freed_;
}

int16_t FakeCncDirect::cnc_getdtailerr(uint16_t handle, nox::Detail* detail) {
    auto g = gone.find(handle);
    detail->err_no = g == gone.end() ? 0 : g->second.stage;
    detail->err_dtno = 0;
    return 0;
}

}  // namespace qel::comm::test

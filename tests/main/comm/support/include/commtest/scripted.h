#pragma once
// Scripted stand-ins of the event pump, the direct CNC-library calls, the progress sink and
// the overwrite dialog.
#include "comm/cncdirect.h"
#include "comm/eventpump.h"
#include "comm/progresssink.h"
#include "foundation/ncoverwrite.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qel::comm::test {

// Records every pump and wait ("pump", "wait 4"); runs an action at the n-th pump.
class ScriptedEventPump : public EventPump {
public:
    void atPump(int n, std::function<void()> action) { actions_[n] = std::move(action); }

    void pump() override;
    // Counted apart: the waits on the data server pump this way.
    void pumpWithoutInput() override { ++pumpsWithoutInput; }
    void wait(int32_t ms) override;

    std::vector<std::string> events;
    std::vector<int32_t> waits;
    int pumps = 0;
    int pumpsWithoutInput = 0;

private:
    std::map<int, std::function<void()>> actions_;
};

// The overwrite dialog: answers from a script (Cancel when it runs out), inputs recorded.
class ScriptedOverwrite : public foundation::OverwriteDialog {
public:
    int32_t show(const foundation::OverwriteInputs& inputs) override {
        shown.push_back(inputs);
        if (answers.empty()) return 2;
        const int32_t a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<int32_t> answers;
    std::vector<foundation::OverwriteInputs> shown;
};

class FakeCncDirect : public CncDirect {
public:
    // cnc_setpath: the result per path (0 when not set); paths whose call throws.
    std::map<int16_t, int16_t> setpathResults;
    std::set<int16_t> setpathThrows;
    // cnc_sysinfo_ex: the result and the controlled paths it reports.
    int16_t sysinfoResult = 0;
    int16_t controlledPaths = 1;
    // Handles whose connection is gone: every call on one answers this result (-16 or
    // -17) and, for -16, the stage given as its detail.
    struct Gone {
        int16_t rc = -16;
        int16_t stage = 6;
    };
    std::map<uint16_t, Gone> gone;

    std::vector<std::string> calls;

    int16_t cnc_setpath(uint16_t handle, int16_t path) override;
    int16_t cnc_sysinfo_ex(uint16_t handle, nox::SysInfoEx* info) override;
    int16_t cnc_getdtailerr(uint16_t handle, nox::Detail* detail) override;
    // Recorded apart, once it returns: it may come on a thread of its own.
    int16_t cnc_freelibhndl(uint16_t handle) override;
    std::vector<uint16_t> freed() const;
    // A CNC that does not answer goodbyes: from holdGoodbyes on, cnc_freelibhndl returns
    // only once releaseGoodbyes is called (or after 5 s, so no test hangs on it).
    void holdGoodbyes();
    void releaseGoodbyes();
    // The check installed (null when none): the real library asks it before each request.
    void cnc_setendcheck(NoxEndCheck check, void* context) override {
        endCheck = check;
        endCheckContext = context;
    }
    NoxEndCheck endCheck = nullptr;
    void* endCheckContext = nullptr;

private:
    mutable std::mutex freedMutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::vector<uint16_t> freed_;
};

class RecordingSink : public ProgressSink {
public:
    void progress(int64_t done, int64_t total) override { reports.emplace_back(done, total); }
    std::vector<std::pair<int64_t, int64_t>> reports;
};

}  // namespace qel::comm::test

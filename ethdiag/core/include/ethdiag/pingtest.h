#pragma once
// The ping test: the target against the PC's adapters and subnets, a gateway when the target
// lies beyond one, then the target itself.
#include "ethdiag/adapters.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::ethdiag {

struct ProbeContext;
class ProbeView;
class EchoSender;
class HostResolver;

// The wait after each echo request: four slices, each letting the window's events run and
// ending early on a stop request, then sleeping. Tests shorten the slices.
class Pacer {
public:
    explicit Pacer(int sliceMs = 250) : sliceMs_(sliceMs) {}
    virtual ~Pacer() = default;
    // False when a stop request came.
    virtual bool afterRequest(ProbeContext& ctx, ProbeView& view);

private:
    int sliceMs_;
};

struct PingDeps {
    EchoSender& echo;
    HostResolver& resolver;
    Pacer& pacer;
    std::function<bool(std::vector<AdapterInfo>&)> adapters = CRI_ADPTRINFO_GetAdapterList;
};

// True when the target answered. Clears mTesting and mStopRequest at its end.
bool Form1_PingTest(ProbeContext& ctx, ProbeView& view, PingDeps& deps);

// count echo requests to target, one line each; true when the target itself answered one
// with an echo reply.
bool Form1_SendPing(ProbeContext& ctx, ProbeView& view, PingDeps& deps, const std::string& target, int32_t count);

// The text of an IP status code.
std::string EvaluatePingResponse(int32_t status);

}  // namespace qel::ethdiag

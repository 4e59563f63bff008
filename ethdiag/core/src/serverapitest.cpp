#include "ethdiag/serverapitest.h"

#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"

#include "foundation/promptservice.h"

namespace qel::ethdiag {

std::string ServerApi_NoTargetText(const ProbeContext& ctx) {
    return ctx.gLanguageMode == 0 ? "対象アドレスがありません" : "No target address";
}

std::string ServerApi_NotAvailableText(const ProbeContext& ctx) {
    return ctx.gLanguageMode == 0 ? "接続サーバのライブラリ (q7api) はこのシステムでは使用できません。"
                                  : "The connection-server library (q7api) is not available on this system.";
}

bool Form1_ServerApiTest(ProbeContext& ctx, ProbeView& view) {
    if (ctx.gQ7ApiMissing) return true;
    bool hourglass = false;
    auto cleanUp = [&] {
        // No handle was allocated and the library was never started: nothing to release.
        ctx.mStopRequest = false;
        ctx.mQ7ApiTesting = false;
        view.setQ7ApiCaption("&Test");
        if (hourglass) view.setWaitCursor(false);
        return false;
    };
    if (view.addressText().empty()) {
        ctx.prompt.show(ServerApi_NoTargetText(ctx), "", foundation::kPromptOk);
        return cleanUp();
    }
    view.setWaitCursor(true);
    hourglass = true;
    view.setQ7ApiCaption("&Stop");
    view.AddToList("");
    view.AddToList("Q7Api test....");
    // The library's first call cannot be bound: no such library exists on this platform.
    ctx.prompt.show(ServerApi_NotAvailableText(ctx), "", foundation::kPromptOk);
    return cleanUp();
}

}  // namespace qel::ethdiag

#pragma once
// One run of QelMain's window in the test's process, with a scripted prompt service and a
// transfer library that is never started.
#include "window/ui/frmqelmain.h"

#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"

#include "support.h"
#include "testsupport/testenv.h"

namespace qel::window::ui {

struct WindowSession {
    WindowSession() = default;
    // The window over the given transfer library start.
    explicit WindowSession(TransferStart& start) : window{ctx, start} {}

    foundation::ScriptedResponder prompt;
    foundation::MainContext ctx{prompt};
    PendingTransferStart transfer;
    foundation::InstanceGuard guard{foundation::test::uniqueScope()};
    foundation::ComMainEnv env;
    FrmQelMain window{ctx, transfer};

    int load() {
        env.guard = &guard;
        env.processRoot = qel::test::processRoot();
        env.ownName = "QelMain";
        return window.Form_Load(env);
    }
    ~WindowSession() {
        if (window.isVisible()) window.close();
        if (ctx.gConfIO) ctx.gConfIO->mTerminate();
    }
};

}  // namespace qel::window::ui

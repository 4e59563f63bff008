#pragma once
// One run of QelMain's window in the test's process, with a scripted prompt service and a
// transfer library that is never started.
#include "window/ui/frmqelmain.h"

#include "comm/ui/transferstart.h"
#include "foundation/instanceguard.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/qtprompt.h"

#include "support.h"
#include "testsupport/testenv.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>

#include <string>
#include <vector>

namespace qel::window::ui {

template <typename Responder>
struct BasicWindowSession {
    BasicWindowSession() = default;
    // The window over the given transfer library start.
    explicit BasicWindowSession(TransferStart& start) : window{ctx, start} {}

    Responder prompt;
    foundation::MainContext ctx{prompt};
    PendingTransferStart transfer;
    foundation::InstanceGuard guard{foundation::test::uniqueScope(), qel::test::lockRoots()};
    foundation::ComMainEnv env;
    FrmQelMain window{ctx, transfer};

    int load() {
        env.guard = &guard;
        env.processRoot = qel::test::processRoot();
        env.ownName = "QelMain";
        return window.Form_Load(env);
    }
    ~BasicWindowSession() {
        if (window.isVisible()) window.close();
        if (ctx.gConfIO) ctx.gConfIO->mTerminate();
    }
    // The texts of the boxes shown, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& r : prompt.requests()) out.push_back(r.text);
        return out;
    }
};
using WindowSession = BasicWindowSession<foundation::ScriptedResponder>;

// What the window's own drag from the PC list carries and sets, for a drop the test makes:
// mime stands for the dragged data until the drop.
inline void startPcListDrag(FrmQelMain& w, QMimeData& mime) {
    mime.setData(FrmQelMain::kMimeDragText, "Pc->Nc");
    mime.setText("Pc->Nc");
    w.mDragMime = &mime;
    w.mPcDragging = true;
    w.mPcDragSelKind = 1;
}

// A drop of the given data on a list's or a tree's viewport, as a drag ends there: enter, move,
// drop. True when the drop was taken; a command it posts runs later.
inline bool dropOn(QWidget* viewport, const QPoint& at, QMimeData* data) {
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QDropEvent dropEvent(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &dropEvent);
    return dropEvent.isAccepted();
}

// The program's transfer library, made before the window that uses it.
struct ProgramTransfer {
    comm::ui::QelCommTransferStart program;
};

// The window over the program's transfer library, its boxes real message boxes.
struct RealBoxWindowRun : ProgramTransfer, BasicWindowSession<foundation::ui::QtPromptService> {
    RealBoxWindowRun() : BasicWindowSession(program) {}
    // Loaded, named and sized as the tests on a real display show it: the load's result.
    int loadToShow() {
        const int loaded = load();
        window.setObjectName("window");
        window.resize(1024, 768);
        return loaded;
    }
};

}  // namespace qel::window::ui

// The program: the prompt service first, then the window's load, then the event loop.
#include "window/ui/frmqelmain.h"

#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/qtstopsignals.h"
#include "foundation/ui/textboxkeys.h"
#include "foundation/ui/wholeonscreen.h"

#include <QApplication>

namespace qel::window::ui {

int QelMain_Run(foundation::PromptService& prompt, TransferStart& transfer, ShellHooks hooks,
                const std::string& commandLine) {
    // Before the first window: the splash, the boxes, the window and its dialogs.
    foundation::ui::WholeOnScreen onScreen;
    foundation::ui::TextBoxKeys textBoxKeys;
    foundation::MainContext ctx(prompt);
    // The boxes before the language texts are read carry the program's name.
    prompt.setProgramTitle("QelMain");
    foundation::InstanceGuard guard(hooks.instanceScope, userfolders::rootsBelow(hooks.machineRoot));
    foundation::ComMainEnv env;
    env.guard = &guard;
    env.processRoot = hooks.processRoot;
    env.ownName = hooks.ownName;
    FrmQelMain window(ctx, transfer, std::move(hooks));
    window.commandLine = commandLine;
    // From the first moment on, a stop signal takes the orderly way out.
    foundation::ui::StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &foundation::ui::StopSignalNotifier::stopRequested, &window,
                     [&window](int sig) { window.requestStop(sig); });
    const int rc = window.Form_Load(env);
    if (rc >= 0) return rc;
    return QApplication::exec() == 0 ? 0 : 1;
}

}  // namespace qel::window::ui

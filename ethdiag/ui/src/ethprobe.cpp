#include "ethdiag/ui/ethprobe.h"

#include "ethdiag/hosts.h"
#include "ethdiag/probecontext.h"
#include "ethdiag/probetests.h"

#include "foundation/promptservice.h"
#include "foundation/ui/qtstopsignals.h"
#include "foundation/ui/textboxkeys.h"
#include "foundation/ui/wholeonscreen.h"

#include "QelConfIO.h"

#include <QApplication>

#include <unistd.h>

namespace qel::ethdiag::ui {

int Ethprobe_Run(foundation::PromptService& prompt, const std::vector<std::string>& args, EthprobeHooks hooks) {
    // Before the first window: the boxes, the window and its dialogs.
    foundation::ui::WholeOnScreen onScreen;
    foundation::ui::TextBoxKeys textBoxKeys;
    prompt.setProgramTitle(kProbeTitle);
    ProbeContext ctx(prompt);
    ctx.noxlibSearchPath = hooks.noxlibSearchPath;
    IcmpEcho echo(hooks.icmpOpener);
    SystemResolver resolver;
    Pacer pacer(hooks.pacerSliceMs);
    ProbeTestSet own(ctx, PingDeps{echo, resolver, pacer});
    ProbeTests& tests = hooks.tests ? *hooks.tests : own;
    Form1 window(ctx, echo, tests, hooks.window);
    own.setView(window);

    // A signal ends the program as closing its window does; a running test stops first.
    foundation::ui::StopSignalNotifier stopSignals;
    QObject::connect(&stopSignals, &foundation::ui::StopSignalNotifier::stopRequested, [&](int) {
        if (QApplication::activeModalWidget()) {
            // Inside a box the code below it must not go on.
            window.Form_Unload();
            ::_exit(0);
        }
        window.endRequested();
    });
    ProbeStore store;
    store.Initialize = &::Initialize;
    store.GetLanguage = &::GetLanguage;
    store.Terminate = &::Terminate;
    store.GetCommonDataFolder2 = &::GetCommonDataFolder2;
    window.Form_Load(store, args);
    if (window.unloaded()) return 0;
    window.show();
    if (hooks.loaded) hooks.loaded(window);
    if (window.unloaded()) return 0;
    QApplication::setQuitOnLastWindowClosed(true);
    const int rc = QApplication::exec();
    window.Form_Unload();
    return rc == 0 ? 0 : 1;
}

}  // namespace qel::ethdiag::ui

#include "conftool/ui/qelconf.h"

#include "conftool/ui/frmabout.h"
#include "conftool/ui/frmbkuprstr.h"
#include "conftool/ui/frmselectfolder.h"

#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/versionlist.h"

#include "foundation/instanceguard.h"
#include "foundation/promptservice.h"
#include "foundation/ui/qtinstanceguard.h"
#include "foundation/ui/qtstopsignals.h"
#include "foundation/ui/textboxkeys.h"
#include "foundation/ui/wholeonscreen.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <memory>
#include <unistd.h>

namespace qel::conftool::ui {

using namespace foundation;

int QelConf_Run(PromptService& prompt, const std::string& commandLine, QelConfHooks hooks) {
    // Before the first window: the boxes, the window and its dialogs.
    foundation::ui::WholeOnScreen onScreen;
    foundation::ui::TextBoxKeys textBoxKeys;
    ConfContext ctx(prompt);
    InstanceGuard guard(hooks.instanceScope, userfolders::rootsBelow(hooks.machineRoot));
    std::unique_ptr<FrmSelectFolder> picker;
    std::unique_ptr<FrmMain> window;
    // A stop signal from the first moment on. Until the window is up, the start's boxes (a
    // refusal, a store failure) are dismissed one by one and the program ends with 1, as
    // QelMain does; afterwards it ends as the window's End does, without questions.
    foundation::ui::StopSignalNotifier stopSignals;
    bool windowUp = false;
    bool stoppedEarly = false;
    const auto dismissBox = [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    };
    QTimer dismissBoxes;
    dismissBoxes.setInterval(20);
    QObject::connect(&dismissBoxes, &QTimer::timeout, dismissBox);
    QObject::connect(&stopSignals, &foundation::ui::StopSignalNotifier::stopRequested, [&](int) {
        if (!windowUp) {
            stoppedEarly = true;
            dismissBox();
            dismissBoxes.start();  // and each box the start shows after it
            return;
        }
        window->unloadWithoutQuestions();
        // Inside a box or a modal window the code below it must not go on.
        if (QApplication::activeModalWidget()) ::_exit(0);
        QApplication::quit();
    });
    ConfStartEnv env;
    env.confSource = hooks.confSource;
    env.guard = &guard;
    env.processRoot = hooks.processRoot;
    env.ownName = hooks.ownName;
    env.commandLine = commandLine;
    // Takes back only the pointers the start set: another owner's stay shown.
    env.busyPointer = [set = std::make_shared<int>(0)](bool on) {
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ++*set;
        } else {
            for (; *set > 0; --*set) QApplication::restoreOverrideCursor();
        }
    };
    env.createPicker = [&] { picker = std::make_unique<FrmSelectFolder>(ctx); };
    env.createVersionList = [&] { comMain_CreateVersionList(ctx); };
    if (!comMain_Main(ctx, env)) return 1;  // a refusal, or a stop during the start
    env.busyPointer(false);

    // The backup window is made once, hidden, and shown for each use.
    auto backup = std::make_unique<FrmBkupRstr>(ctx, hooks.chooser);
    backup->LoadResource(*ctx.gResource, ctx);
    FrmMainHooks windowHooks = hooks.window;
    if (!windowHooks.showBackupRestore)
        windowHooks.showBackupRestore = [b = backup.get()](FrmMain& w) {
            b->clearRestored();
            w.CenterForm(b);
            b->exec();
            if (b->restored()) w.SetRestored();
        };
    if (!windowHooks.showAbout)
        windowHooks.showAbout = [&ctx](FrmMain& w) {
            FrmAbout about(ctx, &w);
            w.CenterForm(&about);
            about.exec();
        };
    window = std::make_unique<FrmMain>(ctx, picker.get(), windowHooks);
    picker->setParent(window.get(), picker->windowFlags());
    picker.release();  // owned by the window from now on
    backup->setParent(window.get(), backup->windowFlags());
    backup.release();
    if (!window->Form_Load()) {
        // A configuration read failed: the store's box has been shown; the process ends
        // at once, without the end line.
        return 1;
    }
    if (stoppedEarly) {
        window->unloadWithoutQuestions();
        return 1;
    }
    windowUp = true;
    dismissBoxes.stop();
    // From now on a later start brings this window forward.
    std::unique_ptr<foundation::ui::InstanceListener> listener;
    if (guard.held()) {
        listener = std::make_unique<foundation::ui::InstanceListener>(guard);
        QObject::connect(listener.get(), &foundation::ui::InstanceListener::activateRequested, window.get(), [&] {
            window->showNormal();
            window->raise();
            window->activateWindow();
            if (hooks.activated) hooks.activated(*window);
        });
        if (int rc = listener->start(); rc != 0) ctx.log(0, "Cannot listen for later starts: errno " + std::to_string(rc));
    }
    QApplication::setQuitOnLastWindowClosed(true);
    const int rc = window->unloaded() ? 0 : QApplication::exec();
    listener.reset();
    if (!window->unloaded()) window->frmMain_UnloadForms();
    return rc == 0 ? 0 : 1;
}

}  // namespace qel::conftool::ui

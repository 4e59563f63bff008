#pragma once
// The configuration program: the start-up, the window and the event loop, with an orderly
// end on SIGTERM, SIGINT and SIGHUP.
#include "conftool/ui/frmmain.h"

#include <functional>
#include <string>

namespace qel::foundation {
class ConfIOExportSource;
class PromptService;
}  // namespace qel::foundation

namespace qel::conftool::ui {

struct QelConfHooks {
    FrmMainHooks window;
    // A later start asked for the window (tests).
    std::function<void(FrmMain&)> activated;
    // The store's exports (tests); null for the library.
    foundation::ConfIOExportSource* confSource = nullptr;
};

// Runs the program until its window closes; the process's exit code. A QApplication must
// exist. commandLine: the arguments after the program's name.
int QelConf_Run(foundation::PromptService& prompt, const std::string& commandLine, QelConfHooks hooks = {});

// Ends the program in order when one of SIGTERM, SIGINT or SIGHUP arrives: the window's
// position is written and every object released, without any question. Installed by
// QelConf_Run; onSignal runs in the event loop.
class SignalCloser;

}  // namespace qel::conftool::ui

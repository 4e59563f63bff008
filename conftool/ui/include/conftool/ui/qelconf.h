#pragma once
// The configuration program: the start-up, the window and the event loop, with an orderly
// end on SIGTERM, SIGINT and SIGHUP.
#include "conftool/bkuprstr.h"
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
    // The archive dialogs (tests); null for the Qt file dialogs.
    FileChooser* chooser = nullptr;
    // Kept empty by the program. A test build gives its own instance-name scope (see
    // InstanceGuard) and process-search folder (see ConfStartEnv), so that its instances
    // never meet a real QelMain or QelConf, nor another test's.
    std::string instanceScope;
    std::string processRoot;
    // The program's own name (see ConfStartEnv); kept empty by the program, given by a test
    // that runs the program in its own process.
    std::string ownName;
    // Stands for "/" where the user's runtime and temporary folders are looked for (see
    // userfolders::rootsBelow).
    std::string machineRoot;
};

// Runs the program until its window closes; the process's exit code. SIGTERM, SIGINT and
// SIGHUP end it in order, as its window's End does but without questions: the position is
// written and every object released. A QApplication must
// exist. commandLine: the arguments after the program's name.
int QelConf_Run(foundation::PromptService& prompt, const std::string& commandLine, QelConfHooks hooks = {});

}  // namespace qel::conftool::ui

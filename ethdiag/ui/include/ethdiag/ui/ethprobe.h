#pragma once
// The diagnosis program: the window, its start-up and the event loop, with an orderly end on
// SIGTERM, SIGINT and SIGHUP.
#include "ethdiag/icmpecho.h"
#include "ethdiag/startup.h"
#include "ethdiag/ui/form1.h"

#include <string>
#include <vector>

namespace qel::foundation {
class PromptService;
}

namespace qel::ethdiag {
class ProbeTests;
}

namespace qel::ethdiag::ui {

struct EthprobeHooks {
    Form1Hooks window;
    // The window's tests; null: the program's own.
    ProbeTests* tests = nullptr;
    // How the echo handle opens its socket; empty: socket(2).
    IcmpEcho::SocketOpener icmpOpener;
    // Where the CNC library is looked for; empty: where the program binds it from.
    std::string noxlibSearchPath;
    // The slices of the wait after each echo request, in ms.
    int pacerSliceMs = 250;
    // The window is loaded (tests).
    std::function<void(Form1&)> loaded;
};

// Runs the program until its window closes; the process's exit code. A QApplication must
// exist. args: the arguments after the program's name.
int Ethprobe_Run(foundation::PromptService& prompt, const std::vector<std::string>& args, EthprobeHooks hooks = {});

}  // namespace qel::ethdiag::ui

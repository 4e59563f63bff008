// QelConf: the configuration program.
#include "conftool/ui/qelconf.h"

#include "foundation/cmdlineopt.h"
#include "foundation/ui/qtprompt.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Every box of the program goes through this service, from the first one on.
    qel::foundation::ui::QtPromptService prompt;
    const std::string commandLine = qel::foundation::CmdLineOpt::commandLineFromArgs(argc, argv);
    return qel::conftool::ui::QelConf_Run(prompt, commandLine);
}

// Ethprobe: the Ethernet diagnosis program.
#include "ethdiag/ui/ethprobe.h"

#include "foundation/ui/qtprompt.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Every box of the program goes through this service, from the first one on.
    qel::foundation::ui::QtPromptService prompt;
    return qel::ethdiag::ui::Ethprobe_Run(prompt, std::vector<std::string>(argv + 1, argv + argc));
}

// QelMain: the main transfer program.
#include "comm/ui/transferstart.h"
#include "foundation/cmdlineopt.h"
#include "foundation/ui/qtprompt.h"
#include "window/ui/frmqelmain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Every box of the program goes through this service, from the first one on.
    qel::foundation::ui::QtPromptService prompt;
    qel::comm::ui::QelCommTransferStart transfer;
    return qel::window::ui::QelMain_Run(prompt, transfer, {},
                                        qel::foundation::CmdLineOpt::commandLineFromArgs(argc, argv));
}

// noxlog: the viewer of the CNC library's ring log files.
#include "foundation/ui/qtprompt.h"
#include "foundation/stopsignals.h"
#include "noxlog/ui/noxlogapp.h"

#include <QApplication>

int main(int argc, char** argv) {
    // First of all, so an end signal at any later moment ends the program in order.
    qel::foundation::StopSignals::install();
    QApplication app(argc, argv);
    qel::foundation::ui::QtPromptService prompt;
    qel::noxlog::ui::CNoxlogApp noxlog(prompt);
    return noxlog.Run(QApplication::arguments());
}

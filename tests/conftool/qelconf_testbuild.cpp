// QelConf as the tests run it: the program with a recording prompt service.
//   QEL_TEST_RECORD  file that gets one line per box ("prompt<TAB>flags<TAB>title<TAB>text",
//                    CR and LF written as \r and \n), "shown" when the window is up,
//                    "activate" per request of a later start, "readonly" / "clear" for a
//                    read-only window and secrets shown in clear
//   QEL_TEST_CLOSE   "shown": End once the window is up; "activate": End after the first
//                    activate; anything else: stay until a signal
//   QEL_TEST_INSTANCE_SCOPE  the instance-name scope (see InstanceGuard); unset: the
//                    program's own names
//   QEL_TEST_PROCESS_ROOT  the folder below which the start rules' process search looks;
//                    unset: every process of the machine
//   QEL_TEST_MACHINE_ROOT  a folder whose "run/user" and "tmp" stand for the machine's where
//                    the instance locks' folder is looked for; unset: the machine's
//   QEL_TEST_HOLD_BOXES  "1": each box stays open as a modal dialog after its line is
//                    written, until something closes it
// Every box is answered with its default button.
#include "conftool/ui/qelconf.h"

#include "foundation/cmdlineopt.h"
#include "foundation/promptservice.h"
#include "testsupport/recordfile.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace qel::foundation;
using qel::conftool::ui::FrmMain;

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void record(const std::string& line) { qel::test::appendRecord(line + "\n"); }

using qel::test::escapedRecord;

class RecordingPrompt : public PromptService {
public:
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        record("prompt\t" + std::to_string(flags) + "\t" + escapedRecord(effectiveTitle(title)) + "\t" + escapedRecord(text));
        if (envText("QEL_TEST_HOLD_BOXES") == "1") {
            QDialog box;
            box.setModal(true);
            box.exec();
        }
        return defaultAnswer(flags);
    }
};

void endSoon(FrmMain& w) {
    QTimer::singleShot(0, &w, [&w] { w.cmdEnd_Click(); });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    RecordingPrompt prompt;
    const std::string closeOn = envText("QEL_TEST_CLOSE");
    qel::conftool::ui::QelConfHooks hooks;
    hooks.window.shown = [closeOn](FrmMain& w) {
        record("shown");
        if (!w.cmdSave->isEnabled() && !w.mnuSave->isEnabled()) record("readonly");
        if (w.txtFtpPassword->echoMode() == QLineEdit::Normal) record("clear");
        if (closeOn == "shown") endSoon(w);
    };
    hooks.activated = [closeOn](FrmMain& w) {
        record("activate");
        if (closeOn == "activate") endSoon(w);
    };
    hooks.instanceScope = envText("QEL_TEST_INSTANCE_SCOPE");
    hooks.processRoot = envText("QEL_TEST_PROCESS_ROOT");
    hooks.machineRoot = envText("QEL_TEST_MACHINE_ROOT");
    return qel::conftool::ui::QelConf_Run(prompt, CmdLineOpt::commandLineFromArgs(argc, argv), hooks);
}

#pragma once
// The configuration window in this process: the start-up with the instance name and process
// search of this test alone, the window over the test installation, and a scripted prompt
// service.
#include "support.h"

#include "conftool/commain.h"
#include "conftool/confcontext.h"
#include "conftool/ui/frmmain.h"
#include "conftool/ui/frmselectfolder.h"

#include "foundation/instanceguard.h"
#include "foundation/promptservice.h"
#include "qttestsupport/uiapp.h"

#include <QApplication>

#include <memory>
#include <string>

namespace qel::conftool::test {

class ConfWindowTest : public ConfEnvTest, public qel::test::WithApp {
protected:
    void TearDown() override;

    // Runs the start-up and the window's load; false when either failed.
    bool start(const std::string& commandLine = "", foundation::ConfIOExportSource* source = nullptr,
               const ui::FrmMainHooks& hooks = {});

    // The texts of the boxes shown so far (and forgets them).
    std::vector<std::string> boxes();
    // Text n of the program's English message file.
    static std::string t(int n) { return englishText(n); }

    // Focus to a box, then to another control (the leave rule runs).
    void leave(QWidget* box, QWidget* next);
    void selectMachine(int mcnNo);

    // A screenshot into the build's test-output folder.
    static void screenshot(QWidget* w, const std::string& name);

    foundation::ScriptedResponder prompt;
    std::unique_ptr<foundation::InstanceGuard> guard;
    std::unique_ptr<ConfContext> ctx;
    std::unique_ptr<ui::FrmSelectFolder> picker;
    std::unique_ptr<ui::FrmMain> w;
};

}  // namespace qel::conftool::test

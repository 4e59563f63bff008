// The viewer and the editor of the selected PC file: the built-in viewer, or a configured
// program started by argument vector and watched until it ends, while the window stays
// usable.
#include "window/ui/frmqelmain.h"
#include "window/ui/launcher.h"

#include "window/launchcommand.h"
#include "window/messages.h"

#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "platform/settings.h"
#include "platform/syserr.h"

#include <algorithm>
#include <cstdlib>

namespace qel::window::ui {

namespace {

constexpr const char* kOpenerSection = "Software\\Varda\\Qelport\\QelMain";

// The user's opener, in place of the Windows default editor.
std::string defaultOpenCommand() {
    return settings::getString(settings::Scope::User, kOpenerSection, "DefaultOpenCommand", "xdg-open");
}

}  // namespace

void FrmQelMain::Edit_SelectedFile() {
    const std::string file = Get_SelectedPcFilePath();
    if (!file.empty()) Edit_File(file);
}

void FrmQelMain::View_SelectedFile() {
    const std::string file = Get_SelectedPcFilePath();
    if (!file.empty()) View_File(file);
}

void FrmQelMain::Edit_File(const std::string& file) {
    const std::string opener = defaultOpenCommand();
    const std::string command = session_.gSpecifyEditor ? session_.gEditorCommand : opener;
    Launch_File(CommandWords(command, opener), file, 8206);
}

void FrmQelMain::View_File(const std::string& file) {
    if (session_.gSpecifyViewer) View_FileWithViewer(file);
    else View_FileInViewer(file);
}

void FrmQelMain::View_FileInViewer(const std::string& file) {
    Lock_Screen(true);
    session_.gViewFilePath = file;
    Show_FrmView();
}

void FrmQelMain::View_FileWithViewer(const std::string& file) {
    Launch_File(CommandWords(session_.gViewerCommand, defaultOpenCommand()), file, 8205);
}

void FrmQelMain::Launch_File(const std::vector<std::string>& words, const std::string& file, int32_t errorCode) {
    LaunchCommand cmd = MakeLaunchCommand(words, file);
    const char* path = std::getenv("PATH");
    std::string program;
    int error = ResolveProgram(cmd.argv.empty() ? std::string() : cmd.argv.front(), path ? path : "", program);
    auto* launcher = new Launcher(this);
    if (error == 0) {
        cmd.argv.front() = program;
        error = launcher->start(cmd.argv, cmd.workFolder, [this, launcher] {
            launches_.erase(std::remove(launches_.begin(), launches_.end(), launcher), launches_.end());
            launcher->deleteLater();
            // Nothing of the window runs once it has closed.
            if (unloaded_) return;
            Refresh_PcSide(false);
            raise();
            activateWindow();
        });
    }
    if (error != 0) {
        delete launcher;
        // The box names the system's reason, and the command as plain words.
        const ErrorBox box = ErrorMessageBox(
            errorCode, error, cmd.display, [this](int32_t n) { return text(n); },
            [](int32_t n) { return qel::systemErrorText(n); });
        ctx_.prompt.show(box.text, box.title, box.flags);
        return;
    }
    launches_.push_back(launcher);
}

}  // namespace qel::window::ui

// How the window runs its CNC commands (through the command class, window/nccommands.h, which
// sees the window through the view below), the built-in viewer, and the checks the menus ask
// before they open.
#include "window/ui/frmqelmain.h"

#include "window/nccommands.h"

#include "comm/ui/qteventpump.h"
#include "fileops/ui/frmview.h"
#include "foundation/cncdatacol.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/uitext.h"
#include "trees/ui/cdtree.h"

#include <QApplication>
#include <QTreeWidget>

namespace qel::window::ui {

// ---- The CNC commands: each one runs in the window's command class ----

// What the command class sees of the window.
class FrmQelMain::CommandsView : public CommandView {
public:
    explicit CommandsView(FrmQelMain& w) : w_(w) {}

    void lockScreen(bool mode) override {
        // A command runs: a rename a click asked for does not start after it.
        if (mode) w_.cancelLabelEdits();
        w_.screenLock_.Lock_Screen(mode);
        if (mode) w_.Pump_Events();
    }
    int lockDepth() const override { return w_.screenLock_.depth(); }
    bool dialogOpen() const override { return QApplication::activeModalWidget() != nullptr; }
    bool greyNcTree() override {
        QTreeWidget* tree = w_.tvwFtp;
        if (!tree || !tree->isEnabled()) return false;
        treeHadFocus_ = tree->window()->focusWidget() == tree;
        if (treeHadFocus_) tree->clearFocus();
        tree->setEnabled(false);
        // The window thread waits on the CNC next: painted now or never.
        tree->repaint();
        return true;
    }
    void giveNcTreeBack() override {
        w_.tvwFtp->setEnabled(true);
        if (treeHadFocus_) w_.tvwFtp->setFocus();
    }
    std::string statusText() const override {
        return w_.sbarMain ? foundation::ui::str(w_.sbarMain->panelText(1)) : std::string();
    }
    void setStatusText(const std::string& text) override {
        if (!w_.sbarMain) return;
        w_.sbarMain->setPanelText(1, foundation::ui::qs(text));
        w_.sbarMain->repaintNow();
    }
    void showStatus(int32_t code) override {
        if (w_.sbarMain) w_.Show_StatusMessage(code);
    }
    void clearNcList() override { w_.clearNcList(); }
    bool stopRequested() const override { return w_.stopRequested_; }
    bool endAsked() override {
        // The window's thread waited on the CNC: a close given meanwhile is still in the
        // queues, and the window takes it (or the stop signal's notice) only here.
        if (!w_.stopRequested_) comm::ui::QtEventPump().pumpWithoutInput();
        return w_.stopRequested_;
    }
    void commandUnderWay(bool on) override {
        if (on)
            comm::ui::QtEventPump::commandStarts(&w_);
        else
            comm::ui::QtEventPump::commandEnds();
    }
    std::string text(int32_t n) const override { return w_.text(n); }
    void showBox(const std::string& text, const std::string& title) override {
        w_.ctx_.prompt.show(text, title, foundation::kPromptWarning);
    }

private:
    FrmQelMain& w_;
    bool treeHadFocus_ = false;
};

std::unique_ptr<CommandView> FrmQelMain::newCommandView() {
    return std::make_unique<CommandsView>(*this);
}

bool FrmQelMain::ncCommand(const std::function<void()>& routine, const std::function<bool()>& check,
                           std::optional<foundation::ServerWait> waits) {
    return commands_->run(routine, check, waits);
}

// ---- Dialogs ----

// The built-in viewer gives back the screen lock once it has loaded the file.
void FrmQelMain::Show_FrmView() {
    if (commandDialogs.frmView) return commandDialogs.frmView();
    // The viewer gives the lock back once it has read the file, shown or not.
    fileops::ui::View_ShowFile(ctx_, this, session_.gViewFilePath, [this] { Lock_Screen(false); });
}

void FrmQelMain::Refresh_FtpIgnoreCase() {
    session_.gFtpIgnoreCaseText = clsFtpTree && clsFtpTree->FtpIgnoreCase();
}

// On the data server and on a folder memory the list's tag is the folder it shows; the
// current key may name a folder opened or chosen in the tree that was never listed.
void FrmQelMain::Take_NcListFolder() {
    foundation::SessionState& s = session_;
    const bool folders = s.gConnKind == 2 || (s.gConnKind == 1 && s.gCncFamily == "KR64e");
    if (!folders || s.gNcDataMode || lvwNcFile->Tag().isEmpty()) return;
    s.gNcCurrentKey = foundation::ui::str(lvwNcFile->Tag());
}

// ---- What the menus check before they open ----

int16_t FrmQelMain::Check_ItemSelectedName(const FileListView& list, std::string& name) {
    int16_t count = 0;
    for (int i = 0; i < list.itemCount(); ++i) {
        if (!list.isSelected(i)) continue;
        ++count;
        name = list.text(i);
    }
    return count;
}

int16_t FrmQelMain::Check_DeletableCncData(int16_t& nType) {
    std::string name;
    const int16_t n = Check_ItemSelectedName(*lvwNcFile, name);
    if (n != 1) return n;
    if (name.empty() || !ctx_.gCncDataCol) return -2;
    foundation::clsCncDataInfo info;
    if (!ctx_.gCncDataCol->pGetDataInfoFromDataName(name, info)) return -2;
    if (!info.bDelete) return -1;
    nType = info.nType;
    return 1;
}

}  // namespace qel::window::ui

// The Tool, Help and View menus: the options dialog and what the window redoes after it,
// the version box, the toolbar and status bar switches, the lower list's menu and Refresh.
#include "window/ui/frmqelmain.h"

#include "trapped.h"

#include "fileops/ui/frmoption.h"

#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/rterror.h"
#include "foundation/ui/forms.h"

#include "trees/ui/cdtree.h"

#include <QAction>
#include <QTreeWidget>

namespace qel::window::ui {
namespace {

// The window's parts the follow-up touches.
class FollowUp : public OptionFollowUpTarget {
public:
    explicit FollowUp(FrmQelMain& w) : w_(w) {}
    void setMenuEnabled(const std::string& array, int16_t index, bool enabled) override {
        if (QAction* a = w_.menuItem(array, index)) a->setEnabled(enabled);
    }
    void Refresh_PcSide(bool toFirstPage) override { w_.Refresh_PcSide(toFirstPage); }
    bool sourceNodeBelowTop() const override {
        const QTreeWidgetItem* node = w_.tvwSource ? w_.tvwSource->currentItem() : nullptr;
        return node && node->parent();
    }
    void Change_PathNo(int32_t pathNo, bool rereadPc) override { w_.Change_PathNo(pathNo, rereadPc); }
    void Get_MachineList() override { w_.Get_MachineList(); }
    bool setSxTreeSubDirCheck(bool check) override {
        if (!w_.clsSxTree) return false;
        w_.clsSxTree->CheckSubDirAtExpand(check);
        return true;
    }
    bool setFtpTreeSubDirCheck(bool check) override {
        if (!w_.clsFtpTree) return false;
        w_.clsFtpTree->CheckSubDirAtExpand(check);
        return true;
    }

private:
    FrmQelMain& w_;
};

}  // namespace

void FrmQelMain::mnuTool_Click() {}

void FrmQelMain::mnuToolSub_Click(int16_t index) {
    if (index != 1) return;
    trapped(ctx_, "mnuToolSub_Click", std::to_string(index), [this] {
        const OptionsBefore before = NoteOptions(session_);
        fileops::ui::Option_Show(ctx_, session_, this, [this] { ChangeFtpTransferTypeDisplay(); });
        Apply_OptionsFollowUp(before);
    });
}

void FrmQelMain::Apply_OptionsFollowUp(const OptionsBefore& before) {
    FollowUp target(*this);
    ApplyOptionsFollowUp(before, session_, target);
}

void FrmQelMain::mnuHelpSub_Click(int16_t index) {
    if (index != 0) return;
    foundation::ui::FrmAbout about(ctx_, this);
    about.exec();
}

void FrmQelMain::mnuView_Click() {
    if (QAction* lower = menuItem("mnuViewSub", 4))
        lower->setEnabled(session_.gNcConnected || ftpConnected());
}

void FrmQelMain::mnuViewSub_Click(int16_t index) {
    switch (index) {
    // What shows decides: a menu's own click has already moved the check mark.
    case 0: Set_ToolbarVisible(!panes().toolBandVisible); break;
    case 1: Set_StatusBarVisible(!panes().statusBandVisible); break;
    case 10:
    case 11:
    case 12: ScreenRefresh(); break;
    default: break;
    }
}

}  // namespace qel::window::ui

// The machine list of the source combo and the CNC-side tree, the machine's configuration
// values for other routines, and the window's confirmation boxes.
#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include "comm/commlib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/struty.h"
#include "foundation/ui/ncprogui.h"
#include "trees/clsftpclient.h"

#include <QAction>
#include <QComboBox>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

// Fills the combo and, when the tree has a MACHINE_LIST node, that node's children in the same
// loop. A failed read returns false with the entries added so far left in place; the old list is
// gone by then.
bool FrmQelMain::Get_MachineList() {
    try {
        // Clearing the selection closes the current machine's connections (the switch ends
        // at once without a selection).
        cmbSource->setCurrentIndex(-1);
        cmbSource->clear();
        QTreeWidgetItem* list = foundation::ui::findNodeByKey(tvwFtp, "MACHINE_LIST");
        if (list) Collapse_Node(tvwFtp, list);
        int32_t count = 0;
        if (ctx_.gConfIO->mGetEnableMcnList(count, ctx_.gEnableMcnList) != 0) return false;
        // Bounded by the reported count and by the vector's size, so a count that is too large
        // cannot read past the end.
        for (int32_t i = 0; i < count && i < static_cast<int32_t>(ctx_.gEnableMcnList.size()); ++i) {
            const int32_t n = ctx_.gEnableMcnList[static_cast<size_t>(i)];
            if (!IsMachineNo(n)) continue;
            // The number selects the record to read. gConfMcn is shared through ctx_, so after the
            // loop it stands at the last machine listed, not at a selected one.
            ctx_.gConfMcn->McnNo = n;
            if (readMachineRecord(*ctx_.gConfMcn) != 0) return false;
            const std::string text = MachineListText(n, ctx_.gConfMcn->McnInfo.McnName);
            {
                // Adding to an empty combo selects nothing here: the switch runs only on a
                // choice.
                const QSignalBlocker block(cmbSource);
                cmbSource->addItem(qs(text), n);
                cmbSource->setCurrentIndex(-1);
            }
            if (list) {
                auto* node = new QTreeWidgetItem(list);
                node->setText(0, qs(text));
                // Comm_Ftp_Connect takes the tag as the entry name and looks the node up by that
                // name plus a slash, so key and tag must stay in step.
                node->setData(0, foundation::ui::kNodeKeyRole, qs(MachineNodeKey(n)));
                node->setData(0, foundation::ui::kNodeTagRole, qs(std::to_string(n)));
                node->setData(0, foundation::ui::kNodeImageRole, QStringLiteral("CONN_MCN_SMALL"));
                node->setData(0, foundation::ui::kNodeSelectedImageRole, QStringLiteral("CONN_MCN_SMALL"));
                node->setIcon(0, imglstSources.icon("CONN_MCN_SMALL"));
            }
        }
        // The list sorts its machines by their text, that is by number.
        if (list) list->sortChildren(0, Qt::AscendingOrder);
        if (session_.gShowCommMachinesOnly && tvwFtp->topLevelItemCount() > 0)
            tvwFtp->topLevelItem(0)->setExpanded(true);
        return true;
    } catch (const foundation::RtError& e) {
        foundation::modNcProg_ShowErrorMessage(ctx_, "frmQelMain", "Get_MachineList", "", &e);
        return false;
    }
}

int32_t FrmQelMain::readMachineRecord(foundation::clsConfIO_Mcn& record) {
    // The record comes without the password; newFtpConnection supplies a separate read for it.
    return ctx_.gConfIO->mGetMcnData(record, foundation::clsConfIO::McnPassword::LeftOut);
}

bool FrmQelMain::Get_Machine_Path(const std::string& szKeyName, int32_t& lPath) {
    // The text must begin with a number or std::stoi throws; what follows the digits is ignored,
    // so "12/" gives 12. This also moves the shared gConfMcn to that machine.
    ctx_.gConfMcn->McnNo = std::stoi(szKeyName);
    if (readMachineRecord(*ctx_.gConfMcn) != 0) {
        lPath = 0;
        return false;
    }
    lPath = ctx_.gConfMcn->McnInfo.ControlPath;
    return true;
}

int16_t FrmQelMain::Set_DispONumberType(int32_t lDigits, int32_t lOption) {
    session_.gONumberDispType = DispONumberType(lDigits, lOption);
    return session_.gONumberDispType;
}

void FrmQelMain::Show_CheckMachineStatus(int32_t, bool& ok) {
    // Locked and released by hand, not by a LockScope: a return added in between must release it
    // too.
    Lock_Screen(true);
    Show_StatusMessage(5);
    Show_StatusMessage(0);
    Lock_Screen(false);
    ok = true;
}

int32_t FrmQelMain::Show_ConfirmMessage(int32_t code, int32_t buttons, const std::string& value) {
    const ConfirmBox box = ConfirmMessageBox(code);
    std::string prompt = text(box.prompt);
    // Only code 3 puts value into its prompt; the other codes ignore it.
    if (code == 3) foundation::StrUty_ReplaceSharp(prompt, value);
    // The icon is added to the button flags, so buttons must not already include one.
    return ctx_.prompt.show(prompt, text(box.title), buttons + box.icon);
}

}  // namespace qel::window::ui

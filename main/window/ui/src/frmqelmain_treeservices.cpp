// Services of the two trees and lists: the move of folders (or files) to the front after a
// sort, the deferred node click, the pruning of the CNC-side tree, the memory-card guard,
// the machine node's click, and the start machine of the command line.
#include "window/frontsort.h"
#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "foundation/ui/uitext.h"
#include "treenodes.h"

#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/ui/ncprogui.h"
#include "trees/clssx.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <exception>

namespace qel::window::ui {

using foundation::ui::str;

namespace {

// The tag as a machine number; 0 when it is not a decimal number.
int32_t tagNumber(const QTreeWidgetItem* node) {
    const std::string tag = node ? str(node->data(0, foundation::ui::kNodeTagRole).toString()) : "";
    if (tag.empty() || tag.size() > 9) return 0;
    for (char c : tag)
        if (c < '0' || c > '9') return 0;
    return std::stoi(tag);
}

// Removes every child of node (the tree's controller follows the removals).
void removeChildren(QTreeWidgetItem* node) {
    while (node->childCount() > 0) delete node->child(0);
}

}  // namespace

// ---- Sort, timer, pruning ----

void FrmQelMain::Sort_ListView(FileListView* list, const std::string& front) {
    list->setSorted(false);
    std::vector<std::string> tags;
    for (int i = 0; i < list->itemCount(); ++i) tags.push_back(list->tag(i));
    const std::vector<FrontSortMove> order = FrontSortOrder(tags, front);
    const bool moves = std::any_of(order.begin(), order.end(), [](const FrontSortMove& m) { return m.moved; });
    if (moves) {
        const std::vector<FileListRow> rows = list->model()->rows();
        std::vector<bool> selected;
        for (int i = 0; i < list->itemCount(); ++i) selected.push_back(list->isSelected(i));
        const int focused = list->focusedRow();
        list->clearItems();
        for (const FrontSortMove& m : order) list->addItem(rows[static_cast<size_t>(m.from)]);
        // A moved item is a new one: only the others keep their selection and the focus,
        // which View, Edit and Rename go by.
        for (int i = 0; i < static_cast<int>(order.size()); ++i) {
            const FrontSortMove& m = order[static_cast<size_t>(i)];
            if (m.moved) continue;
            if (selected[static_cast<size_t>(m.from)]) list->setSelected(i, true);
            if (m.from == focused) list->setFocusedRow(i);
        }
    }
    list->update();
}

void FrmQelMain::tNodeClick_Timer() {
    tNodeClick->stop();
    // The click goes to the tree that still has the focus; otherwise it is dropped.
    QWidget* active = QApplication::focusWidget();
    if (active == tvwSource && clsDTree)
        clsDTree->NodeClickTimer();
    else if (active == tvwFtp && clsFtpTree)
        clsFtpTree->NodeClickTimer();
}

void FrmQelMain::Collapse_NcTree() {
    // Folding a machine's node that holds the selection makes the tree click that machine;
    // taken as a choice, it would connect again the machine a connection end just left.
    const QScopedValueRollback<bool> folding(collapsingNcTree_, true);
    for (int t = 0; t < tvwFtp->topLevelItemCount(); ++t) {
        QTreeWidgetItem* top = tvwFtp->topLevelItem(t);
        for (int c = 0; c < top->childCount(); ++c) {
            QTreeWidgetItem* child = top->child(c);
            removeChildren(child);
            child->setExpanded(false);
        }
    }
    // The selection the fold moved to the machine's node is no click either: the tree would
    // report it a moment later and fill the list with that machine's programs, after
    // whatever the routine has since put there.
    if (clsFtpTree) clsFtpTree->CancelNodeClick();
}

void FrmQelMain::Collapse_Node(QTreeWidget*, QTreeWidgetItem* node) {
    if (!node) return;
    removeChildren(node);
    node->setExpanded(false);
}

// ---- The memory card ----

bool FrmQelMain::Check_NcMemCard() {
    foundation::NcProgEnv env = ncProgEnv();
    switch (foundation::modNcProg_CheckMemCard(env)) {
    case 1:
        Reselect_NcCurrentFolder();
        return false;
    case -1:
        return false;
    default:
        return true;
    }
}

void FrmQelMain::Check_MemCardBeforeRefresh(bool& answer) { answer = Check_NcMemCard(); }

void FrmQelMain::Reselect_NcCurrentFolder() {
    const std::string machine = MachineNodeKey(session_.gSourceNo);
    if (clsFtpTree) clsFtpTree->Path(machine);
    refreshScreen();
    std::string fore, back;
    if (!mclsSX || mclsSX->ReadCurrDir(3, fore, back) == 0) return;
    if (clsFtpTree) clsFtpTree->Path(machine + (fore.size() >= 2 ? fore.substr(2) : std::string()));
    Refresh_NcSide();
}


// ---- The command line and the start machine ----

bool FrmQelMain::Parse_CommandLine(bool apply) {
    mStartFlags = 0;
    mStartMcnNo = -1;
    mStartPathNo = -1;
    const CommandLineResult r = ParseCommandLine(commandLine, apply);
    if (r.usage) {
        ctx_.prompt.show(CommandLineUsageText(), "", foundation::kPromptOk);
        return false;
    }
    if (!apply) return true;
    Set_StartFlag(r.flags);
    mStartMcnNo = r.startMcnNo;
    mStartPathNo = r.startPathNo;
    if (r.multiPathOn) session_.gMultiPathEnable = true;
    if (r.showDebugFrame) frDmyComm->setVisible(true);
    return true;
}

bool FrmQelMain::Select_StartMachine(int32_t mcnNo) {
    QTreeWidgetItem* list = foundation::ui::findNodeByKey(tvwFtp, "MACHINE_LIST");
    if (!list) return false;
    for (int i = 0; i < list->childCount(); ++i) {
        QTreeWidgetItem* node = list->child(i);
        if (tagNumber(node) != mcnNo) continue;
        const QSignalBlocker block(tvwFtp);
        tvwFtp->setCurrentItem(node);
        return true;
    }
    return false;
}

void FrmQelMain::Open_StartMachine() {
    if (!Has_StartFlag(kStartFlagOpenComm)) return;
    if (tvwFtp->topLevelItemCount() > 0) tvwFtp->topLevelItem(0)->setExpanded(true);
    if (!Select_StartMachine(mStartMcnNo)) {
        ctx_.prompt.show("Specified McnNo=" + std::to_string(mStartMcnNo) + " is not exist.", "",
                         foundation::kPromptOk);
        return;
    }
    // Only a path the machine has: a larger one would name a path the CNC lacks.
    int32_t paths = 0;
    Get_Machine_Path(std::to_string(mStartMcnNo), paths);
    session_.gPathNo = StartPathFor(mStartPathNo, paths);
    clsFtpTree_NodeClick(tvwFtp->currentItem());
}

}  // namespace qel::window::ui

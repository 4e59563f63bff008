// The CNC status bar, the path change of a multi-path CNC, and the CNC-side refresh.
#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/ui/ncprogui.h"
#include "trees/ui/cdtree.h"

#include <QAction>
#include <QComboBox>
#include <QTreeWidget>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

namespace {

}  // namespace

void FrmQelMain::Set_NcStatusBar(const std::string& cncType, const std::string& protocol, bool details) {
    NcStatusInputs in;
    if (!cncType.empty()) {
        in.displayName = ctx_.gCncTypeCol ? ctx_.gCncTypeCol->pGetDispStr(cncType) : std::string();
        if (in.displayName.empty()) in.displayName = cncType;
    }
    session_.gProtocol = protocol;
    in.protocol = protocol;
    in.details = details;
    in.sourceText = str(cmbSource->currentText());
    in.connKind = session_.gConnKind;
    in.sourceKind = session_.gSourceKind;
    in.ncCurrentKey = session_.gNcCurrentKey;
    in.ftpRootDir = session_.gFtpRootDir;
    in.ftpBinary = session_.gFtpTransferType;
    in.multiPathEnable = session_.gMultiPathEnable;
    in.pathNo = session_.gPathNo;
    in.cncFamily = session_.gCncFamily;
    in.ncDataMode = session_.gNcDataMode;
    in.mcdTextArea = foundation::modNcProg_IsMcdTextArea(session_);
    in.mcdBinArea = foundation::modNcProg_IsMcdBinArea(session_);
    const NcStatusPanels p = NcStatusBarPanels(in, [this](int32_t n) { return text(n); });
    // The area and the source take what they need; the type, or else the path, the rest.
    sbarNcFile->setPanelAutoSize(1, PanelBar::AutoSize::Contents);
    sbarNcFile->setPanelAutoSize(2, PanelBar::AutoSize::Contents);
    sbarNcFile->setPanelVisible(4, p.panel4Visible);
    sbarNcFile->setPanelAutoSize(3, p.panel4Visible ? PanelBar::AutoSize::Contents : PanelBar::AutoSize::Spring);
    sbarNcFile->setPanelAutoSize(4, PanelBar::AutoSize::Spring);
    for (int i = 0; i < 4; ++i) sbarNcFile->setPanelText(i + 1, qs(p.panel[static_cast<size_t>(i)]));
    sbarNcFile->setToolTip(plainToolTip(qs(p.tooltip)));
    sbarNcFile->repaintNow();
}

void FrmQelMain::ChangeFtpTransferTypeDisplay() {
    const std::string now = str(sbarNcFile->panelText(3));
    const std::string swapped =
        NcSwapTransferType(now, session_.gFtpTransferType, [this](int32_t n) { return text(n); });
    if (swapped != now) sbarNcFile->setPanelText(3, qs(swapped));
}

void FrmQelMain::Change_PathNo(int32_t pathNo, bool rereadPc) {
    ncCommand([&] { pathChangeRoutine(pathNo, rereadPc); });
}

void FrmQelMain::pathChangeRoutine(int32_t pathNo, bool rereadPc) {
    const int32_t connKind = session_.gConnKind;
    if (changePathBusy_) return;
    changePathBusy_ = true;
    for (int16_t i = 0; i <= 9; ++i)
        if (QAction* a = menuItem("mnuCommPath", i)) a->setChecked(false);
    if (pathNo < 1 || pathNo > 10) {
        session_.gPathNo = 0;
        changePathBusy_ = false;
        return;
    }
    if (QAction* a = menuItem("mnuCommPath", static_cast<int16_t>(pathNo - 1))) a->setChecked(true);
    if (session_.gCncFamily != "KR64e") {
        const std::string key = std::to_string(session_.gSourceNo) + "/" + std::to_string(pathNo) + "/";
        // Quietly: the tree would report the new node as a click of its own a moment later
        // and list the path again.
        selectNcNode(foundation::ui::findNodeByKey(tvwFtp, key));
    }
    session_.gPathNo = pathNo;
    Set_PcStatusBar(true);
    if (rereadPc) {
        if (clsDTree) {
            clsDTree->Path(session_.gMcnDefFolder);
            session_.gPcFolder = clsDTree->Path();
        }
        Read_PcFileList(0, true);
        Set_PcStatusBar(true);
    }
    if (!session_.gNcConnected) {
        Set_NcStatusBar("", "", false);
    } else {
        Set_NcStatusBar(ctx_.gConfMcn ? ctx_.gConfMcn->McnInfo.CncType : std::string(), "Marlo1ETHER", true);
        clearNcList();
        if (session_.gCncFamily == "KR64e") {
            Collapse_NcTree();
            // The fold takes the selected folder away; the folder tree of the new path is
            // built below the machine's node.
            if (!tvwFtp->currentItem())
                selectNcNode(foundation::ui::findNodeByKey(tvwFtp, MachineNodeKey(session_.gSourceNo)));
        }
        Comm_ReadDirectory();
    }
    if (session_.gConnKind != connKind) Arrange_Controls();
    changePathBusy_ = false;
}

void FrmQelMain::Refresh_NcSide() {
    if (stopRequested_) return;
    if (session_.gConnKind == 1) Refresh_NcMemNode();
    else if (session_.gConnKind == 2) Refresh_FtpNode();
}

// Both list the selected node again as a click would; the top node stands for the node
// of the current key.
void FrmQelMain::Refresh_FtpNode() {
    QTreeWidgetItem* node = tvwFtp->currentItem();
    if (node && !node->parent())
        if (QTreeWidgetItem* current = foundation::ui::findNodeByKey(tvwFtp, session_.gNcCurrentKey)) node = current;
    if (node) clsFtpTree_NodeClick(node);
}

void FrmQelMain::Refresh_NcMemNode() { Refresh_FtpNode(); }

}  // namespace qel::window::ui

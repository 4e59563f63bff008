// The CNC status bar and the CNC-side refresh.
#include "window/sources.h"
#include "window/ui/frmqelmain.h"

#include "comm/ui/plaintext.h"

#include "foundation/confio.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/ui/fittedtext.h"
#include "foundation/ui/ncprogui.h"
#include "trees/ui/cdtree.h"

#include <QAction>
#include <QComboBox>
#include <QTreeWidget>

namespace qel::window::ui {

using comm::ui::qs;
using foundation::ui::str;

// The listings call this last, once type, family, current key and area are in the session. Those
// values are gathered into one input, NcStatusBarPanels turns them into texts, and the rest places
// them.
void FrmQelMain::Set_NcStatusBar(const std::string& cncType, const std::string& protocol, bool details) {
    NcStatusInputs in;
    if (!cncType.empty()) {
        in.displayName = ctx_.gCncTypeCol ? ctx_.gCncTypeCol->pGetDispStr(cncType) : std::string();
        // A type without a display name is shown as it is; an empty type leaves the name empty.
        if (in.displayName.empty()) in.displayName = cncType;
    }
    // The protocol is also kept in the session, so the call changes more than the display.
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
    // One panel must take up the remaining width: panel 4 if it is visible, otherwise panel 3.
    sbarNcFile->setPanelAutoSize(3, p.panel4Visible ? PanelBar::AutoSize::Contents : PanelBar::AutoSize::Spring);
    sbarNcFile->setPanelAutoSize(4, PanelBar::AutoSize::Spring);
    // The texts 0 to 3 go to panels 1 to 4; panel 0 is left alone.
    for (int i = 0; i < 4; ++i) sbarNcFile->setPanelText(i + 1, qs(p.panel[static_cast<size_t>(i)]));
    sbarNcFile->setToolTip(foundation::ui::pathToolTip(qs(p.tooltip), sbarNcFile));
    sbarNcFile->repaintNow();
}

void FrmQelMain::ChangeFtpTransferTypeDisplay() {
    const std::string now = str(sbarNcFile->panelText(3));
    // The shown text itself is converted, so the other panels need no rebuilding. An unchanged
    // result is not written back.
    const std::string swapped =
        NcSwapTransferType(now, session_.gFtpTransferType, [this](int32_t n) { return text(n); });
    if (swapped != now) sbarNcFile->setPanelText(3, qs(swapped));
}

void FrmQelMain::Refresh_NcSide() {
    if (stopRequested_) return;
    // Connection kinds other than 1 and 2 have nothing to list again here.
    if (session_.gConnKind == 1) Refresh_NcMemNode();
    else if (session_.gConnKind == 2) Refresh_FtpNode();
}

// Both list the selected node again as a click would; the top node stands for the node
// of the current key.
void FrmQelMain::Refresh_FtpNode() {
    QTreeWidgetItem* node = tvwFtp->currentItem();
    // If the current key is not found, the top node stays chosen, and the click handler returns
    // without listing for a node that has no parent.
    if (node && !node->parent())
        if (QTreeWidgetItem* current = foundation::ui::findNodeByKey(tvwFtp, session_.gNcCurrentKey)) node = current;
    if (node) clsFtpTree_NodeClick(node);
}

// Both kinds share one tree, and the click handler tells their nodes apart.
void FrmQelMain::Refresh_NcMemNode() { Refresh_FtpNode(); }

}  // namespace qel::window::ui

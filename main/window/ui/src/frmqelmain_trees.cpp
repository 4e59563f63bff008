// The window's three folder trees: the PC tree, the CNC-side tree and the CNC-memory tree.
#include "window/ui/frmqelmain.h"

#include "window/ftpconnection.h"

#include "window/nccommands.h"

#include "foundation/maincontext.h"
#include "foundation/ui/ncprogui.h"
#include "trees/clsftpclient.h"

#include <QTimer>
#include <QTreeWidget>

namespace qel::window::ui {

std::unique_ptr<trees::ui::cDTree> FrmQelMain::newTree(bool cncSide) {
    trees::ui::cDTreeEnv env(ctx_, session_);
    // Every road of a CNC-side tree to its source is a CNC command.
    if (cncSide) env.runCommand = [this](const std::function<void()>& work) { return commands_->runForTree(work); };
    return std::make_unique<trees::ui::cDTree>(std::move(env));
}

void FrmQelMain::Build_Trees() {
    Lock_Screen(true);
    clsDTree = newTree(false);
    // The folder pictures under their keys, in both list sizes (256 icon, 2 open, 1 small).
    trees::ui::cDTree::AddFolderIconToImageList(imglstIcons, "", strOpenIcon, strCloseIcon, 256, 258);
    trees::ui::cDTree::AddFolderIconToImageList(imglstSmallIcons, "", strOpenIcon, strCloseIcon, 257, 259);
    Setup_SourceTree();
    Bind_PcTreeEvents();
    clsFtpTree = newTree(true);
    Setup_NcTree();
    clsSxTree = newTree(true);
    Setup_SxTree();
    session_.gConnKind = 0;
    Attach_NcSideEvents();
    attachTreeDrops();
    treesBuilt_ = true;
    Lock_Screen(false);
}

void FrmQelMain::Terminate_Trees() {
    // The connection ends first, its goodbye the program's end's; the trees then let go of its
    // client, which sends nothing more.
    ftp_->terminate();
    for (std::unique_ptr<trees::ui::cDTree>* tree : {&clsDTree, &clsFtpTree}) {
        if (!*tree) continue;
        (*tree)->Terminate();
        tree->reset();
    }
}

}  // namespace qel::window::ui

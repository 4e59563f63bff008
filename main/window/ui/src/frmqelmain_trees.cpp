// The window's three folder trees: the PC tree, the CNC-side tree and the CNC-memory tree.
#include "window/ui/frmqelmain.h"

#include "foundation/maincontext.h"
#include "foundation/ui/ncprogui.h"
#include "trees/clsftpclient.h"

#include <QTimer>
#include <QTreeWidget>

namespace qel::window::ui {

namespace {

void addRoot(QTreeWidget* tree, const ImageList& images, const std::string& key, const std::string& text,
             const QString& image, const std::string& tag) {
    auto* node = new QTreeWidgetItem(tree);
    node->setText(0, QString::fromStdString(text));
    node->setData(0, foundation::ui::kNodeKeyRole, QString::fromStdString(key));
    node->setData(0, foundation::ui::kNodeTagRole, QString::fromStdString(tag));
    node->setData(0, foundation::ui::kNodeImageRole, image);
    node->setIcon(0, images.icon(image));
}

}  // namespace

std::unique_ptr<trees::ui::cDTree> FrmQelMain::newTree() {
    return std::make_unique<trees::ui::cDTree>(trees::ui::cDTreeEnv(ctx_, session_));
}

void FrmQelMain::Build_Trees() {
    Lock_Screen(true);
    clsDTree = newTree();
    // The folder pictures under their keys, in both list sizes (256 icon, 2 open, 1 small).
    trees::ui::cDTree::AddFolderIconToImageList(imglstIcons, "", strOpenIcon, strCloseIcon, 256, 258);
    trees::ui::cDTree::AddFolderIconToImageList(imglstSmallIcons, "", strOpenIcon, strCloseIcon, 257, 259);
    Setup_SourceTree();
    Bind_PcTreeEvents();
    clsFtpTree = newTree();
    Setup_NcTree();
    clsSxTree = newTree();
    Setup_SxTree();
    session_.gConnKind = 0;
    treesBuilt_ = true;
    Lock_Screen(false);
}

// The trees are bound here; their sources and listings come with the window's sources.
void FrmQelMain::Setup_SourceTree() {
    clsDTree->TreeView(tvwSource);
    clsDTree->SetImageList(&imglstSources);
    clsDTree->ListView(lvwFile->currentView());
    clsDTree->SetNodeClickTimer(tNodeClick, 1000);
    clsDTree->DriveTreeTopNode("MYCOMPUTER");
    clsDTree->DriveTreeTopNodeText(text(134));
    addRoot(tvwSource, imglstSources, "MYCOMPUTER", text(134), "MYCOMPUTER", "");
}

void FrmQelMain::Setup_NcTree() {
    clsFtpTree->TreeView(tvwFtp);
    clsFtpTree->SetImageList(&imglstSources);
    clsFtpTree->ListView(lvwNcFile->currentView());
    clsFtpTree->SetNodeClickTimer(tNodeClick, 1000);
    clsFtpTree->SetModeFtp();
    clsFtpTree->CheckSubDirAtExpand(!session_.gFtpDispSpeed);
    addRoot(tvwFtp, imglstSources, "MACHINE_LIST", text(130), "CONN_MCN", "NODE_FIXED");
}

void FrmQelMain::Setup_SxTree() {
    clsSxTree->SetImageList(&imglstSources);
    clsSxTree->ListView(lvwNcFile->currentView());
    clsSxTree->CheckSubDirAtExpand(!session_.gNcDispSpeed);
}

void FrmQelMain::Terminate_Trees() {
    for (std::unique_ptr<trees::ui::cDTree>* tree : {&clsDTree, &clsFtpTree}) {
        if (!*tree) continue;
        (*tree)->Terminate();
        tree->reset();
    }
    if (mclsFTP_) {
        mclsFTP_->Terminate();
        mclsFTP_.reset();
    }
}

}  // namespace qel::window::ui

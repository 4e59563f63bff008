/*
 * Offers backup and restore of the configuration in a small modal window with three buttons. The
 * work is done by a BkupRstr object, which asks a FileChooser for the archive's path: the one
 * handed in, or else an ArchiveFileChooser that opens FrmArchiveFile. A successful restore closes
 * the window as accepted, while a backup leaves it open.
 */
#include "conftool/ui/frmbkuprstr.h"
#include "conftool/ui/frmarchivefile.h"
#include "conftool/ui/uitext.h"

#include "conftool/confcontext.h"

#include "foundation/resource.h"
#include "foundation/ui/dialogframe.h"
#include "foundation/ui/qtcontrols.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/textfit.h"

#include <QPushButton>
#include <QShowEvent>

namespace qel::conftool::ui {

// The folder is remembered after Cancel too, so the next dialog opens where this one was left.
// path is changed only after OK.
bool ArchiveFileChooser::choose(std::string& path, bool save) {
    FrmArchiveFile dialog(ctx_, save, folder_, parent_);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    folder_ = dialog.folder();
    if (!chosen) return false;
    path = dialog.path();
    return true;
}

FrmBkupRstr::FrmBkupRstr(ConfContext& ctx, FileChooser* chooser, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName("frmBkupRstr");
    foundation::ui::setDialogFrame(this, foundation::ui::DialogButtons::none);
    setModal(true);
    // A chooser passed in stays the caller's; the built-in one is owned by dialogs_.
    if (!chooser) {
        dialogs_ = std::make_unique<ArchiveFileChooser>(ctx, this);
        chooser = dialogs_.get();
    }
    logic_ = std::make_unique<BkupRstr>(ctx, *chooser);
    cmdBackup = new QPushButton(this);
    cmdBackup->setObjectName("cmdBackup");
    cmdRestore = new QPushButton(this);
    cmdRestore->setObjectName("cmdRestore");
    cmdEnd = new QPushButton(this);
    cmdEnd->setObjectName("cmdEnd");
    place(cmdBackup, 120, 180, 1635, 375);
    place(cmdRestore, 1920, 180, 1635, 375);
    place(cmdEnd, 3720, 180, 1635, 375);
    setFixedSize(foundation::ui::pixelsX(this, 5550), foundation::ui::pixelsY(this, 690));
    connect(cmdBackup, &QPushButton::clicked, this, [this] { logic_->cmdBackup_Click(); });
    connect(cmdRestore, &QPushButton::clicked, this, [this] {
        if (logic_->cmdRestore_Click()) {
            // Set before the dialog finishes, so it can be read as soon as exec returns. A failed
            // or cancelled restore keeps the window open.
            restored_ = true;
            hide();
            done(QDialog::Accepted);
        }
    });
    connect(cmdEnd, &QPushButton::clicked, this, [this] { reject(); });
}

FrmBkupRstr::~FrmBkupRstr() = default;

// The constructor leaves the buttons without captions, so this has to run before the window is
// shown.
void FrmBkupRstr::LoadResource(foundation::Resource& res, ConfContext& ctx) {
    setWindowTitle(qs(ctx.text(150)));
    foundation::ui::LoadRes(res, cmdBackup, 151);
    foundation::ui::LoadRes(res, cmdRestore, 152);
    foundation::ui::LoadRes(res, cmdEnd, 23);
    foundation::ui::fitFormTexts(this);
}

void FrmBkupRstr::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs at every showing. With the focus on End, the space bar leaves the window instead of
    // starting a backup or restore.
    cmdEnd->setFocus();
}

}  // namespace qel::conftool::ui

/*
 * Builds a small fixed-size, non-modal dialog with the program title, its own version, the DLL
 * version text from the probe context and a button that starts the system information tool. The
 * constructor does the whole job in order: create the widgets, place them, connect the buttons,
 * fill in the texts and fit them. The texts are read once, so an open dialog does not follow a
 * later change of the context.
 */
#include "ethdiag/ui/frmabout.h"

#include "ethdiag/probecontext.h"

#include "conftool/fileutil.h"
#include "conftool/sysinfo.h"
#include "foundation/ui/dialogframe.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/textfit.h"
#include "foundation/ui/uitext.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace qel::ethdiag::ui {

using foundation::ui::place;
using foundation::ui::qs;
using foundation::ui::str;

FrmAbout::FrmAbout(const ProbeContext& ctx, QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    // A fixed dialog without a task-bar entry of its own.
    foundation::ui::setDialogFrame(this, foundation::ui::DialogButtons::controlBox);
    setModal(false);
    picIcon = new QLabel(this);
    picIcon->setPixmap(foundation::ui::programIcon().pixmap(32, 32));
    lblTitle = new QLabel(this);
    lblTitle->setObjectName("lblTitle");
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    lblDllVersion = new QLabel(this);
    lblDllVersion->setObjectName("lblDllVersion");
    lblDllVersion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDescription = new QLabel(this);
    lblDescription->setObjectName("lblDescription");
    lblDisclaimer = new QLabel(this);
    lblDisclaimer->setObjectName("lblDisclaimer");
    // Without the plain format QLabel guesses the format from the text, and a version string
    // containing tags would be drawn as markup.
    for (QLabel* l : {lblTitle, lblVersion, lblDllVersion, lblDescription, lblDisclaimer})
        l->setTextFormat(Qt::PlainText);
    // The etched separator: a grey line over a white one.
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    cmdOK = new QPushButton("&OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    cmdSysInfo = new QPushButton("&System ...", this);
    cmdSysInfo->setObjectName("cmdSysInfo");

    // The numbers are x, y, width and height in twips, 1440 to the inch. The separator's 8055
    // equals the form width, which is 537 pixels at 96 dpi.
    place(picIcon, 120, 120, 540, 540);
    place(lblTitle, 1050, 240, 3885, 240);
    place(lblVersion, 1050, 480, 3885, 240);
    place(lblDllVersion, 120, 720, 7935, 1695);
    place(lblDescription, 0, 2520, 7965, 400);
    place(line, 0, 3000, 8055, 30);
    place(lblDisclaimer, 135, 3120, 6300, 600);
    place(cmdOK, 6600, 3120, 1260, 345);
    place(cmdSysInfo, 6600, 3480, 1260, 345);
    setFixedSize(foundation::ui::pixelsX(this, 8055), foundation::ui::pixelsY(this, 4020));
    connect(cmdOK, &QPushButton::clicked, this, [this] { close(); });
    // The lambda keeps a reference to the prompt object, not a copy, so that object must outlive
    // the dialog.
    connect(cmdSysInfo, &QPushButton::clicked, this,
            [&prompt = ctx.prompt] { conftool::StartSysInfo(prompt, "Cannot display the system information"); });

    setWindowTitle(qs(std::string(kProbeTitle) + " Version Information"));
    lblVersion->setText(qs("Version " + conftool::FileUtil::ownVersion()));
    lblTitle->setText(qs(kProbeTitle));
    lblDescription->clear();
    lblDllVersion->setText(foundation::ui::displayText(ctx.gDllVersionText));
    // Fitting comes last because it has to work on the final texts.
    foundation::ui::fitFormTexts(this);
}

}  // namespace qel::ethdiag::ui

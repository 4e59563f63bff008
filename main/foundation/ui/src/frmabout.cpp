#include "foundation/ui/forms.h"

#include "foundation/ctrluty.h"
#include "foundation/maincontext.h"
#include "foundation/ui/dialogframe.h"
#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"

#include <qel_version.h>

#include <QLabel>
#include <QPushButton>

#include <cstdio>

namespace qel::foundation::ui {
namespace {

constexpr double kIconTwips = 480;

}  // namespace

std::string FrmAbout::appNameText(const std::string& productName) {
    char version[64];
    // Minor and patch numbers get at least two digits: 3, 4 and 12 give 3.04.12.
    std::snprintf(version, sizeof version, "%d.%02d.%02d", QEL_VERSION_MAJOR, QEL_VERSION_MINOR, QEL_VERSION_PATCH);
    return productName + "  Version " + version;
}

FrmAbout::FrmAbout(MainContext& ctx, QWidget* owner)
    : QDialog(owner) {
    setDialogFrame(this, DialogButtons::controlBox);
    setObjectName("frmAbout");
    setModal(true);
    imgIcon = new QLabel(this);
    imgIcon->setObjectName("imgIcon");
    imgIcon->setScaledContents(true);
    lblAppName = new QLabel(this);
    lblAppName->setObjectName("lblAppName");
    lblCopyright = new QLabel(this);
    lblCopyright->setObjectName("lblCopyright");
    for (QLabel* l : {lblAppName, lblCopyright}) l->setTextFormat(Qt::PlainText);
    cmdOK = new QPushButton(this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    setWindowTitle(displayText(Resource2_GetResString(ctx, 28)));
    lblAppName->setText(displayText(appNameText(Resource2_GetResString(ctx, 0))));
    lblCopyright->setText(displayText(QEL_LEGAL_COPYRIGHT));
    cmdOK->setText(displayText(Resource2_GetResString(ctx, 113)));

    QtLayoutItem icon(imgIcon, LayoutKind::Other);
    icon.setWidth(kIconTwips);
    icon.setHeight(kIconTwips);
    // Follows the sizing, since the pixmap is asked for at the label's size. Without an owner the
    // picture stays empty but keeps its room.
    if (owner) imgIcon->setPixmap(owner->windowIcon().pixmap(imgIcon->size()));

    QtLayoutItem form(this);
    QtLayoutItem name(lblAppName), copyright(lblCopyright), ok(cmdOK);
    form.setWidth(1);
    form.setHeight(1);
    CTRLUTY_BeginLayout(form, nullptr);
    CTRLUTY_SizeToText(name, "", 1, 1);
    CTRLUTY_SizeToText(copyright, "", 1, 1);
    CTRLUTY_UniformSize({&name, &copyright}, true, true);
    CTRLUTY_SizeToText(ok, "", 5, 2);
    CTRLUTY_PlaceControl(icon, 0, nullptr, 5);
    CTRLUTY_PlaceControl(name, 11, &icon, 10);
    CTRLUTY_PlaceControl(copyright, 13, &name, 5);
    CTRLUTY_PlaceControl(ok, 13, &copyright, 10);
    // The form is fitted to the label first because centring the button needs its inner width:
    // 3000 with a button of 900 gives a left of 1050. The second fit then takes in the button.
    CTRLUTY_FitContainer(copyright, nullptr, 5);
    ok.setLeft((form.innerWidth() - ok.width()) / 2);
    CTRLUTY_FitContainer(ok, nullptr, 5);
    CTRLUTY_EndLayout();
    // Fixes the size the layout arrived at, so it has to follow the end of the layout.
    setFixedSize(size());

    if (owner) modNcProg_PlaceFormNearOwner(this, owner);
}

}  // namespace qel::foundation::ui

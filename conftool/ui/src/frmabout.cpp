/*
 * Shows the about box: program title, version numbers, a list of version lines, and a button that
 * starts the system information. The constructor builds and places the controls, then fills them
 * from the texts and objects in ctx_, and at the end fits the form to its texts. The version lines
 * come from ctx_.gVersionList, which both fills the list and is read again when a double click
 * copies it to the clipboard. The dialog keeps a reference to the context, so the context must
 * outlive it.
 */
#include "conftool/ui/frmabout.h"
#include "conftool/ui/uitext.h"

#include "conftool/confcontext.h"
#include "conftool/entrychecks.h"
#include "conftool/fileutil.h"
#include "conftool/sysinfo.h"

#include "foundation/ui/dialogframe.h"
#include "foundation/ui/forms.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/textfit.h"
#include "platform/folders.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <exception>

namespace qel::conftool::ui {

// Needs the list placed and filled first, as it reads both the items and the contents width. The
// longest item is chosen by its count of characters and measured once, so a shorter text of wider
// letters does not count.
void SetHorizonScrollToList(QWidget* frm, QListWidget* aListBox) {
    QString longest;
    for (int i = 0; i < aListBox->count(); ++i)
        if (aListBox->item(i)->text().size() > longest.size()) longest = aListBox->item(i)->text();
    // Four spaces are added as a margin. An empty list measures just these and normally gets no
    // scroll bar.
    const int width = QFontMetrics(frm->font()).horizontalAdvance(longest + "    ");
    aListBox->setHorizontalScrollBarPolicy(width > aListBox->contentsRect().width() ? Qt::ScrollBarAlwaysOn
                                                                                   : Qt::ScrollBarAlwaysOff);
}

FrmAbout::FrmAbout(ConfContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
    setObjectName("frmAbout");
    foundation::ui::setDialogFrame(this, foundation::ui::DialogButtons::controlBox);
    setModal(true);
    imgIcon = new QLabel(this);
    imgIcon->setPixmap(foundation::ui::programIcon().pixmap(32, 32));
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    lblTitle = new QLabel(this);
    lblTitle->setObjectName("lblTitle");
    lstVersion = new QListWidget(this);
    lstVersion->setObjectName("lstVersion");
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton(this);
    cmdSysInfo->setObjectName("cmdSysInfo");
    lblDisclaimer = new QLabel(this);
    // Plain text keeps QLabel from reading a text with tags in it as rich text.
    for (QLabel* l : {lblVersion, lblTitle, lblDisclaimer}) l->setTextFormat(Qt::PlainText);

    place(imgIcon, 240, 240, 540, 540);
    place(lblVersion, 1050, 240, 5000, 285);
    place(lblTitle, 1050, 600, 5000, 285);
    place(lstVersion, 240, 1050, 5800, 2400);
    place(line, 240, 3600, 5800, 30);
    place(lblDisclaimer, 240, 3700, 3500, 500);
    place(cmdOK, 4560, 3750, 1480, 375);
    place(cmdSysInfo, 4560, 4230, 1480, 375);
    setFixedSize(foundation::ui::pixelsX(this, 6280), foundation::ui::pixelsY(this, 4800));

    connect(cmdOK, &QPushButton::clicked, this, [this] { accept(); });
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(ctx_.prompt, ctx_.text(192)); });
    connect(lstVersion, &QListWidget::itemDoubleClicked, this, [this] { lstVersion_DblClick(); });

    // A text that throws ends the filling there: what follows in the block keeps its empty state,
    // but the box still opens.
    try {
        const std::string title = ctx_.text(0);
        setWindowTitle(qs(ReplaceMarker(ctx_.text(190), "%1", title)));
        const std::string appVersion = ctx_.gConfInstall ? ctx_.gConfInstall->AppVersion : std::string();
        lblVersion->setText(qs(ctx_.text(194) + " " + ctx_.text(191) + appVersion));
        std::string t = title + " " + ctx_.text(191) + FileUtil::ownVersion();
        // The note gives the wanted language and, where the resource has loaded another, that one
        // too: wanted 3 and loaded 3 gives " (3)", wanted 3 and loaded 1 gives " (3->1)".
        if (ctx_.gResource && !ctx_.gResource->pUsingOldResource()) {
            std::string note = std::to_string(ctx_.gLanguage);
            if (ctx_.gResource->pLanguage() != ctx_.gLanguage)
                note += "->" + std::to_string(ctx_.gResource->pLanguage());
            t += " (" + note + ")";
        }
        lblTitle->setText(qs(t));
        cmdSysInfo->setText(qs(ctx_.text(193)));
        lblDisclaimer->hide();
        lstVersion->clear();
        for (const auto& l : ctx_.gVersionList) lstVersion->addItem(qs(l));
        SetHorizonScrollToList(this, lstVersion);
    } catch (const std::exception&) {
        // The box shows what was filled so far.
    }
    foundation::ui::fitFormTexts(this);
}

// Copies from the context and not from the list widget. Every line ends in CR LF, the last one
// too.
void FrmAbout::lstVersion_DblClick() {
    std::string text;
    for (const auto& l : ctx_.gVersionList) text += l + "\r\n";
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(qs(text));
}

}  // namespace qel::conftool::ui

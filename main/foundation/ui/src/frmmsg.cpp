/*
 * Asks an overwrite question, showing the details of the destination file and, in mode 0, of the
 * source file, and hands back the number of the button pressed. The constructor makes the
 * controls, then sets the captions, then arranges, since the layout measures the texts. Mode and
 * operation kind choose the wording and the buttons on offer. An answer, by button or by Esc, ends
 * in done(), which gives up the arrow cursor; FrmMsgDialog::show() runs the box and reads the
 * number.
 */
#include "foundation/ui/forms.h"

#include "foundation/ctrluty.h"
#include "foundation/maincontext.h"
#include "foundation/ui/boxwatch.h"
#include "foundation/ui/dialogframe.h"
#include "foundation/ui/dialogparts.h"
#include "foundation/ui/qtlayout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <cassert>
#include <vector>

namespace qel::foundation::ui {
namespace {

constexpr double kPictureTwips = 495;
constexpr double kDetailIndentTwips = 500;
// The room right of the widest label (the margin of its fit, factor 15).
constexpr double kRightMarginTwips = 600;
// Pixels a window manager's frame may take round the dialog.
constexpr int kFrameAllowance = 24;

QPushButton* makeButton(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    // Lets Enter press whichever of the buttons has the focus.
    b->setAutoDefault(true);
    return b;
}

// Reads the geometry as it stands at the call, in twips, so the widget must have been placed
// already.
double rightEdge(QWidget* w) {
    QtLayoutItem i(w);
    return i.left() + i.width();
}

// The first of the labels with the largest right edge.
QWidget* widest(const std::vector<QWidget*>& labels) {
    // The list must hold at least one label, since front() is read unconditionally.
    QWidget* best = labels.front();
    for (QWidget* l : labels)
        if (rightEdge(l) > rightEdge(best)) best = l;
    return best;
}

}  // namespace

FrmMsg::FrmMsg(MainContext& ctx, const OverwriteInputs& inputs, QWidget* owner)
    : QDialog(owner), ctx_(ctx), in_(inputs) {
    setDialogFrame(this, DialogButtons::none);
    setObjectName("frmMsg");
    setModal(true);
    pctOverWrite = plainLabel(this, "pctOverWrite");
    lblFirst = plainLabel(this, "lblFirst");
    lblSecond = plainLabel(this, "lblSecond");
    lblFileDest = new PathLabel(this, "lblFileDest");
    lblSizeDest = plainLabel(this, "lblSizeDest");
    lblDateDest = plainLabel(this, "lblDateDest");
    lblThird = plainLabel(this, "lblThird");
    lblFileSrc = new PathLabel(this, "lblFileSrc");
    lblSizeSrc = plainLabel(this, "lblSizeSrc");
    lblDateSrc = plainLabel(this, "lblDateSrc");
    cmdFirst = makeButton(this, "cmdFirst");
    cmdSecond = makeButton(this, "cmdSecond");
    cmdThird = makeButton(this, "cmdThird");
    cmdCan = makeButton(this, "cmdCan");
    // press() keeps the number for PushButton() to return. Of the four, 2 is the one that rejects
    // the dialog, and it is also the answer for Esc.
    connect(cmdFirst, &QPushButton::clicked, this, [this] { press(6); });
    connect(cmdSecond, &QPushButton::clicked, this, [this] { press(1); });
    connect(cmdThird, &QPushButton::clicked, this, [this] { press(7); });
    connect(cmdCan, &QPushButton::clicked, this, [this] { press(2); });

    // While the question is open the pointer is the normal arrow, whatever the caller set.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    // Records that one cursor of ours lies on the application-wide stack, so popCursor() takes off
    // that one and no more.
    cursorPushed_ = true;
    mPainted_ = false;

    QtLayoutItem pct(pctOverWrite, LayoutKind::PictureBox);
    pct.setWidth(kPictureTwips);
    pct.setHeight(kPictureTwips);
    // The label has its size by now, and the pixmap is asked for at that size.
    pctOverWrite->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(pctOverWrite->size()));
    pctOverWrite->setScaledContents(true);

    Set_Captions();
    Arrange_Controls();
    // Fixed before the centring below, which needs the final size.
    setFixedSize(size());

    // Centred on the owner, not clipped to the screen.
    QtLayoutItem form(this);
    if (owner) {
        const QRect o = owner->frameGeometry();
        const double tx = twipsPerPixelX(this), ty = twipsPerPixelY(this);
        // Owner pixels are turned into twips first. With 15 twips per pixel, an owner at 100
        // pixels and 800 wide and a form 6000 twips wide give 1500 + (12000 - 6000) / 2 = 4500
        // twips, or pixel 300.
        form.setLeft(o.left() * tx + (o.width() * tx - form.width()) / 2);
        form.setTop(o.top() * ty + (o.height() * ty - form.height()) / 2);
    }
}

// Covers a dialog destroyed without an answer, which would otherwise leave its arrow on the whole
// application.
FrmMsg::~FrmMsg() { popCursor(); }

void FrmMsg::popCursor() {
    // Both done() and the destructor call this. The flag makes the second call do nothing, so a
    // cursor set by the caller is not taken off as well.
    if (!cursorPushed_) return;
    cursorPushed_ = false;
    QGuiApplication::restoreOverrideCursor();
}

void FrmMsg::Set_Captions() {
    auto t = [this](int32_t n) { return Resource2_GetResString(ctx_, n); };
    auto set = [](QLabel* l, const std::string& s) { l->setText(displayText(s)); };
    auto unit = [&t](int32_t u) {
        switch (u) {
        case 0: return t(234);
        case 1: return t(235);
        case 2: return t(236);
        case 3: return t(237);
        // Any other unit number falls back to text 233.
        default: return t(233);
        }
    };
    // The asserts are gone when NDEBUG is defined, so the branches below test the values again. An
    // unexpected mode then leaves lblFirst without its second line.
    assert((in_.gMsgMode == 0 || in_.gMsgMode == 1) && "overwrite dialog: mode 0 or 1");
    assert(in_.gMsgOpKind >= 0 && in_.gMsgOpKind <= 7 && "overwrite dialog: kind 0 to 7");

    setWindowTitle(displayText(t(422)));
    std::string first = t(423) + "\r\n";
    if (in_.gMsgMode == 0)
        first += t(425);
    else if (in_.gMsgMode == 1 && in_.gMsgOpKind == 5)
        first += t(430);
    else if (in_.gMsgMode == 1 && in_.gMsgOpKind >= 0 && in_.gMsgOpKind <= 7)
        first += t(429);
    set(lblFirst, first);
    set(lblSecond, t(424));
    set(lblThird, in_.gMsgMode == 1 ? std::string() : t(515));
    auto setPath = [](QLabel* l, const std::string& s) {
        // The cast is unchecked and holds because the constructor makes both of these labels as
        // PathLabel. The caption is empty, so the label's whole width is left to the path.
        static_cast<PathLabel*>(l)->setCaptionAndPath({}, displayText(s), displayText(s));
    };
    setPath(lblFileDest, in_.gMsgDestFile);
    setPath(lblFileSrc, in_.gMsgSrcFile);
    set(lblSizeDest, t(228) + "(" + unit(in_.gMsgDestSizeUnit) + ")" + ": " + in_.gMsgDestSize);
    set(lblSizeSrc, t(228) + "(" + unit(in_.gMsgSrcSizeUnit) + ")" + ": " + in_.gMsgSrcSize);
    set(lblDateDest, t(428) + in_.gMsgDestDate);
    set(lblDateSrc, t(428) + in_.gMsgSrcDate);
    cmdFirst->setText(displayText(t(127)));
    cmdSecond->setText(displayText(t(129)));
    // Mode 1 changes only this button's text; its answer stays 7.
    cmdThird->setText(displayText(in_.gMsgMode == 1 ? t(113) : t(128)));
    cmdCan->setText(displayText(t(114)));
    // The labels size themselves to their texts.
    for (QLabel* l : {lblFirst, lblSecond, lblFileDest, lblSizeDest, lblDateDest, lblThird, lblFileSrc,
                      lblSizeSrc, lblDateSrc})
        autoSizeLabel(l);
}

// Sizes the controls, stacks the labels beside the picture, limits the paths to the screen, then
// adds the button row that mode and kind call for. The form is fitted to whichever reaches further
// right, the row or the widest label, and the file details are indented at the end.
void FrmMsg::Arrange_Controls() {
    QtLayoutItem form(this);
    QtLayoutItem pct(pctOverWrite, LayoutKind::PictureBox);
    QtLayoutItem first(lblFirst), second(lblSecond), third(lblThird);
    QtLayoutItem fileDest(lblFileDest), sizeDest(lblSizeDest), dateDest(lblDateDest);
    QtLayoutItem fileSrc(lblFileSrc), sizeSrc(lblSizeSrc), dateSrc(lblDateSrc);
    QtLayoutItem b1(cmdFirst), b2(cmdSecond), b3(cmdThird), bc(cmdCan);

    form.setWidth(1);
    form.setHeight(1);
    CTRLUTY_BeginLayout(form, nullptr);
    CTRLUTY_SizeToText(first, "", 1, 1);
    // Sizing lblFirst gave the form its font until the layout ends.
    const TextExtent w20 = form.measure("WWWWWWWWWWWWWWWWWWWW");
    // Widths follow the font instead of the captions: if the twenty letters measure 3600, a ninth
    // is 400, so cmdSecond gets 2200 and the others 1400.
    b1.setWidth(w20.width / 9 * 3.5);
    b2.setWidth(w20.width / 9 * 5.5);
    b3.setWidth(b1.width());
    bc.setWidth(b1.width());
    for (QtLayoutItem* b : {&b1, &b2, &b3, &bc}) b->setHeight(w20.height * 2);

    CTRLUTY_PlaceControl(pct, 0, nullptr, 5);
    CTRLUTY_PlaceControl(first, 23, &pct, 1);
    CTRLUTY_PlaceControl(first, 11, &pct, 10);
    CTRLUTY_PlaceControl(second, 13, &first, 10);
    CTRLUTY_PlaceControl(fileDest, 13, &second, 5);
    CTRLUTY_PlaceControl(sizeDest, 13, &fileDest, 1);
    CTRLUTY_PlaceControl(dateDest, 13, &sizeDest, 1);
    CTRLUTY_PlaceControl(third, 13, &dateDest, 5);
    // Has to come before the limit on the paths, which sizing the labels to their texts again
    // would undo.
    for (QLabel* l : {lblFileSrc, lblFileDest, lblFirst, lblSecond, lblThird}) autoSizeLabel(l);
    // A file's path no wider than the screen leaves room for, with the dialog's margin right of
    // it and the indent the details get: the dialog stays on the screen, and a longer path
    // keeps its end behind an ellipsis.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (screen) {
        // With 1920 pixels available, 15 twips per pixel and a first.left() of 700, this is 1896 *
        // 15 - 700 - 500 - 600 = 26640 twips, or 1776 pixels.
        const double room =
            (screen->availableGeometry().width() - kFrameAllowance) * twipsPerPixelX(this) -
            first.left() - kDetailIndentTwips - kRightMarginTwips;
        for (QLabel* l : {lblFileDest, lblFileSrc}) {
            QtLayoutItem path(l);
            // Only the label's width is cut here; PathLabel shortens the text when it is shown.
            // The lower bound of 1 covers a screen so narrow that room comes out zero or negative.
            if (path.width() > room) path.setWidth(std::max(room, 1.0));
        }
    }

    // These starting values hold for a mode other than 0 and 1, so that the fitting below still
    // has a label to work with.
    QWidget* wide = lblFirst;
    double m = 0;
    if (in_.gMsgMode == 1) {
        for (QWidget* w : std::initializer_list<QWidget*>{lblFileSrc, lblSizeSrc, lblDateSrc, cmdFirst, cmdSecond})
            w->setVisible(false);
        cmdThird->setVisible(true);
        cmdCan->setVisible(true);
        wide = widest({lblFileDest, lblDateDest, lblFirst, lblSecond, lblThird});
        m = bc.width() + b3.width() + 10;
        // The source labels are hidden in this mode, so the row hangs from the destination's date.
        CTRLUTY_PlaceControl(b3, 13, &dateDest, 10);
        CTRLUTY_PlaceControl(bc, 11, &b3, 5);
    } else if (in_.gMsgMode == 0) {
        for (QWidget* w : {lblFileSrc, lblSizeSrc, lblDateSrc}) w->setVisible(true);
        CTRLUTY_PlaceControl(fileSrc, 13, &third, 5);
        CTRLUTY_PlaceControl(sizeSrc, 13, &fileSrc, 1);
        CTRLUTY_PlaceControl(dateSrc, 13, &sizeSrc, 1);
        wide = widest({lblFileSrc, lblFileDest, lblDateSrc, lblDateDest, lblFirst, lblSecond, lblThird});
        const double all = b1.width() + b2.width() + b3.width() + bc.width();
        // Each button is placed against the one before it, so a hidden button must be left out of
        // the chain. Kinds 2, 5 and 6 do without cmdSecond, and b3 therefore follows b1 directly.
        switch (in_.gMsgOpKind) {
        case 2:
        case 5:
        case 6:
            cmdFirst->setVisible(true);
            cmdSecond->setVisible(false);
            cmdThird->setVisible(true);
            cmdCan->setVisible(true);
            m = all + 10;
            CTRLUTY_PlaceControl(b1, 13, &dateSrc, 10);
            CTRLUTY_PlaceControl(b3, 11, &b1, 5);
            CTRLUTY_PlaceControl(bc, 11, &b3, 5);
            break;
        case 7:
            lblSizeSrc->setVisible(false);
            lblDateSrc->setVisible(false);
            for (QWidget* b : {cmdFirst, cmdSecond, cmdThird, cmdCan}) b->setVisible(true);
            m = all + 15;
            // With the source's size and date hidden, the row hangs from the source path, which
            // closes the gap they would leave.
            CTRLUTY_PlaceControl(b1, 13, &fileSrc, 10);
            CTRLUTY_PlaceControl(b2, 11, &b1, 5);
            CTRLUTY_PlaceControl(b3, 11, &b2, 5);
            CTRLUTY_PlaceControl(bc, 11, &b3, 5);
            break;
        case 0:
        case 1:
        case 3:
        case 4:
            for (QWidget* b : {cmdFirst, cmdSecond, cmdThird, cmdCan}) b->setVisible(true);
            m = all + 15;
            CTRLUTY_PlaceControl(b1, 13, &dateSrc, 10);
            CTRLUTY_PlaceControl(b2, 11, &b1, 5);
            CTRLUTY_PlaceControl(b3, 11, &b2, 5);
            CTRLUTY_PlaceControl(bc, 11, &b3, 5);
            break;
        default: break;
        }
    }

    QtLayoutItem wideItem(wide);
    // The row is taken to start at the left of lblFirst. With that at 700 and m at 5000 it ends at
    // 5700, so a label reaching 6200 decides the width.
    if (first.left() + m < wideItem.left() + wideItem.width())
        CTRLUTY_FitContainer(wideItem, nullptr, 15);
    else
        CTRLUTY_FitContainer(bc, nullptr, 15);
    // The row measure counts a hidden button, so a label can reach past the buttons' end and
    // still not be chosen: it is held whole all the same.
    CTRLUTY_FitContainer(wideItem, nullptr, 15);
    // bc stands in the row of both modes, so its top gives the row's place. A top of 3000 and a
    // height of 400 make the form 4000 high, which leaves one and a half button heights below the
    // row.
    form.setHeight(bc.top() + 2.5 * bc.height());
    CTRLUTY_EndLayout();

    // Done after the layout, so that the controls placed against these labels do not take over the
    // indent. The shift uses 500 of the 600 twips kept right of the widest label, so that label
    // still ends inside the form.
    for (QLabel* l : {lblFileDest, lblSizeDest, lblDateDest, lblFileSrc, lblSizeSrc, lblDateSrc}) {
        QtLayoutItem i(l);
        i.setLeft(i.left() + kDetailIndentTwips);
    }
}

void FrmMsg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!mPainted_) {
        // With the focus here, Enter answers 7 and not the 6 of cmdFirst. Later shows leave the
        // focus where it is.
        if (cmdThird->isVisibleTo(this)) cmdThird->setFocus(Qt::OtherFocusReason);
        mPainted_ = true;
    }
}

void FrmMsg::press(int32_t value) {
    // Stored before the dialog closes, since show() reads it as soon as exec() returns.
    pushButton_ = value;
    if (value == 2)
        QDialog::reject();
    else
        accept();
}

void FrmMsg::reject() {
    // Esc and a close of the window answer Cancel.
    pushButton_ = 2;
    QDialog::reject();
}

void FrmMsg::done(int r) {
    // The watch hears of the answer and the arrow is taken off before QDialog::done() hides the
    // dialog and ends exec().
    BoxWatch::answered(this);
    popCursor();
    QDialog::done(r);
}

int32_t FrmMsgDialog::show(const OverwriteInputs& inputs) {
    // Declared before the watch, and so destroyed after it: the dialog outlives the object that
    // was given its address.
    FrmMsg dlg(ctx_, inputs, owner_);
    // A question box: it takes only what the user can have meant for it.
    const BoxWatch watch(&dlg, owner_);
    dlg.exec();
    // The result of exec() would not do here, as it is the same for the three buttons that accept.
    return dlg.PushButton();
}

}  // namespace qel::foundation::ui

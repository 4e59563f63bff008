/*
 * Builds a frameless splash window, an icon beside one bold message, and closes it once a modal
 * window is shown. The constructor creates the widgets, sizes and places them in twips through the
 * layout wrappers, then fixes the pixel size and moves the window on its screen. Its last step
 * makes the window an event filter on the whole application, which is how eventFilter sees the
 * events of other windows.
 */
#include "foundation/ui/forms.h"

#include "foundation/ctrluty.h"
#include "foundation/maincontext.h"
#include "foundation/ui/qtlayout.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

namespace qel::foundation::ui {
namespace {

constexpr double kImageTwips = 480;
constexpr double kLabelWidthTwips = 4815;
constexpr double kLabelHeightTwips = 375;
constexpr double kSplashTopTwips = 3885;

}  // namespace

FrmStartup::FrmStartup(MainContext& ctx, const QIcon& icon)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("frmStartup");
    // close() then only hides the window, so the object still exists when eventFilter goes on
    // after calling it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QString());

    imgStartUp = new QLabel(this);
    imgStartUp->setObjectName("imgStartUp");
    imgStartUp->setScaledContents(true);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setTextFormat(Qt::PlainText);
    lblMessage->setAlignment(Qt::AlignCenter);
    QFont font(QApplication::font().family());
    font.setPointSize(12);
    font.setBold(true);
    lblMessage->setFont(font);
    lblMessage->setText(displayText(Resource2_GetResString(ctx, 1)));

    QtLayoutItem form(this);
    QtLayoutItem img(imgStartUp, LayoutKind::Other);
    QtLayoutItem lbl(lblMessage);
    // setWidth and setHeight raise one twip to one pixel, so the layout starts from the smallest
    // form.
    form.setWidth(1);
    form.setHeight(1);
    img.setWidth(kImageTwips);
    img.setHeight(kImageTwips);
    // Needs the size set just above: 480 twips at 96 dpi, 15 twips a pixel, ask for a 32 pixel
    // pixmap.
    imgStartUp->setPixmap(icon.pixmap(imgStartUp->size()));
    lbl.setWidth(kLabelWidthTwips);
    lbl.setHeight(kLabelHeightTwips);

    CTRLUTY_BeginLayout(form, nullptr);
    // A longer text (another language) widens the label; the design size is the least.
    CTRLUTY_SizeToText(lbl, "", -1, -1);
    CTRLUTY_PlaceControl(img, 0, nullptr, 5);
    CTRLUTY_PlaceControl(lbl, 11, &img, 10);
    CTRLUTY_FitContainer(img, nullptr, 5);
    CTRLUTY_FitContainer(lbl, nullptr, 5);
    lbl.setTop((form.innerHeight() - lbl.height()) / 2);
    CTRLUTY_EndLayout();
    setFixedSize(size());

    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect g = screen->geometry();
        const double screenWidth = g.width() * twipsPerPixelX(this);
        // A 1920 pixel screen at 96 dpi is 28800 twips wide, so a 6000 twip form gets left 11400,
        // pixel 760; g.left() shifts that to a screen that does not start at 0.
        form.setLeft((screenWidth - form.width()) / 2 + g.left() * twipsPerPixelX(this));
        form.setTop(kSplashTopTwips + g.top() * twipsPerPixelY(this));
    }
    qApp->installEventFilter(this);
}

bool FrmStartup::eventFilter(QObject* watched, QEvent* event) {
    // A box or dialog hears of its show before it maps: the splash, kept above every window,
    // is gone before the box is on the screen.
    if (event->type() == QEvent::Show && watched != this) {
        // Show events also reach objects that are no widgets; the cast gives null for them.
        const auto* shown = qobject_cast<QWidget*>(watched);
        if (shown && shown->isWindow() && shown->isModal()) close();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qel::foundation::ui

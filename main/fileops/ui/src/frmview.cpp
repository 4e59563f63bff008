/*
 * Shows a text file read-only in a modal dialog. View_ShowFile builds the dialog, and Form_Load
 * sets its captions, restores its position and reads the file before exec() is reached. A failed
 * load is reported in a prompt and the dialog is never run. The position restored on loading is
 * written back in done(), so both ends of the dialog's life share one stored place.
 */
#include "fileops/ui/frmview.h"

#include "fileops/textviewer.h"

#include "comm/ui/plaintext.h"

#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "foundation/ui/formposition.h"
#include "foundation/ui/qtlayout.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qel::fileops::ui {
namespace {

using comm::ui::qs;

constexpr int32_t kTextViewer = 27;
constexpr int32_t kTextExit = 213;
constexpr int32_t kTextOpenFailed = 532;
constexpr int32_t kTextReadFailed = 533;
constexpr int32_t kTextSizeOver = 534;

// Design size 6420 x 4170 twips.
constexpr double kDesignWidth = 6420;
constexpr double kDesignHeight = 4170;

}  // namespace

FrmView::FrmView(foundation::MainContext& ctx, QWidget* owner) : QDialog(owner), ctx_(ctx) {
    setObjectName(QStringLiteral("frmView"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    menuBar = new QMenuBar(this);
    // The action starts without text; Set_Captions must run before the dialog is shown, or the
    // menu entry stays blank.
    mnuExit = menuBar->addAction(QString());
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuExit, &QAction::triggered, this, [this] { close(); });
    txtView = new QPlainTextEdit(this);
    txtView->setObjectName(QStringLiteral("txtView"));
    txtView->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtView->setReadOnly(true);
    // Read-only still lets the keys move the cursor and select.
    txtView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The text widget has the focus and gets the keys first, so the dialog has to filter them
    // there.
    txtView->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(txtView);
    foundation::ui::QtLayoutItem form(this);
    form.setWidth(kDesignWidth);
    form.setHeight(kDesignHeight);
}

void FrmView::Set_Captions(const std::string& path) {
    // The title is plain text whatever the path holds.
    setWindowTitle(qs(foundation::Resource2_GetResString(ctx_, kTextViewer) + "  [" + path + "]"));
    mnuExit->setText(qs(foundation::Resource2_GetResString(ctx_, kTextExit)));
}

// Returns whether there is a text to show; the caller runs the dialog only on true.
bool FrmView::Form_Load(const std::string& path, const std::function<void()>& unlock) {
    Set_Captions(path);
    foundation::ui::ScrUty_LoadingFormPosition(ctx_, this);
    const bool shown = Show_TextFile(path);
    // Runs after a failed load too, and before exec() blocks, so the caller's lock does not last
    // as long as the viewer is open. An empty function is skipped.
    if (unlock) unlock();
    return shown;
}

bool FrmView::Show_TextFile(const std::string& path) {
    txtView->clear();
    const ViewerText r = Load_TextFile(path);
    if (r.error != 0) {
        Show_ViewerError(r.error, r.errorText, path);
        return false;
    }
    txtView->setPlainText(foundation::ui::displayText(r.text));
    // Oversize is a warning, not a failure: the text delivered is still shown and the result stays
    // true.
    if (r.oversize) {
        const std::string text = foundation::Resource2_GetResString(ctx_, kTextSizeOver) + " (MaxSize=" +
                                 std::to_string(kViewerSizeLimit / 1024) + "KB.)";
        ctx_.prompt.show(text, "", foundation::kPromptWarning);
    }
    return true;
}

void FrmView::Show_ViewerError(int32_t code, const std::string& errorText, const std::string& path) {
    // Every code other than kErrViewerOpen is reported as a read failure.
    const int32_t n = code == kErrViewerOpen ? kTextOpenFailed : kTextReadFailed;
    const std::string text = foundation::Resource2_GetResString(ctx_, n) + "\r\r" + errorText + "\r\r" + path;
    ctx_.prompt.show(text, foundation::Resource2_GetResString(ctx_, kTextViewer), foundation::kPromptWarning);
}

void FrmView::done(int r) {
    // Must come before QDialog::done, which hides the window and would make isVisible() false. The
    // flag keeps a second call from saving again.
    if (!saved_ && isVisible()) {
        saved_ = true;
        foundation::ui::ScrUty_SavingFormPosition(ctx_, this);
    }
    QDialog::done(r);
}

bool FrmView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtView && event->type() == QEvent::KeyPress) {
        // Returning true consumes the key, so neither the text nor the dialog sees it.
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter would press a default button, Esc closes as the close box does; anything else
        // the read-only text keeps to navigation and selection.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void View_ShowFile(foundation::MainContext& ctx, QWidget* owner, const std::string& path,
                   const std::function<void()>& unlock) {
    FrmView view(ctx, owner);
    // exec() blocks until the dialog closes, so the local view outlives its use.
    if (view.Form_Load(path, unlock)) view.exec();
}

}  // namespace qel::fileops::ui

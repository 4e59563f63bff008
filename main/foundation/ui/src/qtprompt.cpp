#include "foundation/ui/qtprompt.h"

#include "foundation/ui/qtlayout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <vector>

namespace qel::foundation::ui {
namespace {

std::vector<QMessageBox::StandardButton> buttonsOf(int32_t flags) {
    switch (flags & 0x0F) {
    case kPromptOkCancel: return {QMessageBox::Ok, QMessageBox::Cancel};
    case kPromptAbortRetryIgnore: return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case 3: return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case kPromptYesNo: return {QMessageBox::Yes, QMessageBox::No};
    case 5: return {QMessageBox::Retry, QMessageBox::Cancel};
    default: return {QMessageBox::Ok};
    }
}

QMessageBox::Icon iconOf(int32_t flags) {
    switch (flags & 0x70) {
    case 16: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case 64: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int32_t promptResult(int standardButton) {
    switch (standardButton) {
    case QMessageBox::Ok: return kResultOk;
    case QMessageBox::Cancel: return kResultCancel;
    case QMessageBox::Abort: return kResultAbort;
    case QMessageBox::Retry: return kResultRetry;
    case QMessageBox::Ignore: return kResultIgnore;
    case QMessageBox::Yes: return kResultYes;
    case QMessageBox::No: return kResultNo;
    default: return 0;
    }
}

std::unique_ptr<QMessageBox> QtPromptService::buildBox(const std::string& text, const std::string& title,
                                                       int32_t flags, QWidget* parent) const {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setTextFormat(Qt::PlainText);  // names and messages from outside never become markup
    box->setText(displayText(text));
    box->setWindowTitle(QString::fromStdString(effectiveTitle(title)));
    box->setIcon(iconOf(flags));
    const std::vector<QMessageBox::StandardButton> buttons = buttonsOf(flags);
    for (QMessageBox::StandardButton b : buttons) box->addButton(b);
    std::size_t def = (flags & kPromptDefault3) ? 2 : (flags & kPromptDefault2) ? 1 : 0;
    if (def >= buttons.size()) def = 0;
    box->setDefaultButton(buttons[def]);
    return box;
}

int32_t QtPromptService::show(const std::string& text, const std::string& title, int32_t flags) {
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    std::unique_ptr<QMessageBox> box = buildBox(text, title, flags, parent);
    // The box shows the normal pointer, whatever the caller set.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box->exec();
    QGuiApplication::restoreOverrideCursor();
    QAbstractButton* clicked = box->clickedButton();
    int32_t r = clicked ? promptResult(box->standardButton(clicked)) : 0;
    return r ? r : kResultCancel;
}

void QtScreenOps::setWaitCursor(bool on) {
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void QtBusyCue::blocking() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }

void QtBusyCue::live() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }

void QtBusyCue::done() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace qel::foundation::ui

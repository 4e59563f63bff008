#include "qttestsupport/modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace qel::test {

namespace {

QString plainText(QString text) {
    text.remove(QLatin1Char('&'));
    return text;
}

QAbstractButton* findButton(QWidget* dialog, const QString& name) {
    for (auto* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || !button->isEnabled()) continue;
        if (button->objectName() == name || plainText(button->text()) == name) return button;
    }
    return nullptr;
}

}  // namespace

ModalAnswerer::ModalAnswerer(int intervalMs) {
    timer_.setInterval(intervalMs);
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
}

void ModalAnswerer::answer(const QString& button) {
    answers_.push_back(button);
    if (!timer_.isActive()) timer_.start();
}

bool ModalAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == last_) {
        watched->removeEventFilter(this);
        last_ = nullptr;
    }
    return false;
}

void ModalAnswerer::poll() {
    if (answers_.empty()) {
        timer_.stop();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // A dialog answered that stayed open is not pressed again.
    if (modal == last_) return;
    QAbstractButton* button = findButton(modal, answers_.front());
    if (!button) {
        missing_ << answers_.front();
        answers_.pop_front();
        return;
    }
    answers_.pop_front();
    names_ << modal->objectName();
    titles_ << modal->windowTitle();
    // Until it hides, the dialog is not pressed again; shown anew, it is a new question.
    last_ = modal;
    modal->installEventFilter(this);
    // Pressed from the event loop, so a dialog the button opens is answered by this timer too.
    QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
}

}  // namespace qel::test

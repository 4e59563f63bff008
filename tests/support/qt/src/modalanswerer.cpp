/*
 * Answers modal dialogs while their exec() blocks the caller, by timers that tick in the dialog's
 * own event loop. ModalAnswerer keeps a queue of button names; poll() spends them in order on the
 * active dialog, and eventFilter() frees a dialog for another answer when it hides. onModal() and
 * closeModal() wait for one named dialog and act on it once.
 */
#include "qttestsupport/modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

#include <memory>

namespace qel::test {

namespace {

QString plainText(QString text) {
    text.remove(QLatin1Char('&'));
    return text;
}

QAbstractButton* findButton(QWidget* dialog, const QString& name) {
    for (auto* button : dialog->findChildren<QAbstractButton*>()) {
        // A hidden or disabled button counts as lacking, so its answer ends up in missing_.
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
    // No dialog yet: the answer stays queued for a later tick.
    if (!modal || !modal->isVisible()) return;
    // A dialog answered that stayed open is not pressed again.
    if (modal == last_) return;
    QAbstractButton* button = findButton(modal, answers_.front());
    // last_ is left alone here, so the next tick tries the next answer on this same dialog.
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

void onModal(const QString& name, std::function<void(QWidget*)> fn) {
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, name, fn] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->objectName() == name) {
            // Stopped before fn, which may run an event loop in which the timer would fire again.
            timer->stop();
            timer->deleteLater();
            fn(modal);
        } else if (++*ticks > 1000) {
            timer->stop();
            timer->deleteLater();
            if (modal) modal->close();
        }
    });
    // 1000 ticks of 10 ms give about ten seconds; after that whatever dialog is modal gets closed,
    // so that its exec() can return.
    timer->start(10);
}

void closeModal(const QString& name, std::function<void(QWidget*)> first) {
    onModal(name, [first](QWidget* modal) {
        if (first) first(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
}

}  // namespace qel::test

#pragma once
// Answers the modal dialogs a running operation opens: from a timer, it presses a named
// button of the active modal widget, one queued answer per dialog.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class QWidget;

namespace qel::test {

class ModalAnswerer : public QObject {
public:
    // Looks for a modal widget every intervalMs while answers are queued.
    explicit ModalAnswerer(int intervalMs = 10);

    // Queues the answer for the next modal dialog: the button whose object name, or whose
    // text without its "&" marks, equals button.
    void answer(const QString& button);
    // Answers left in the queue.
    int pending() const { return static_cast<int>(answers_.size()); }
    // Object names and window titles of the dialogs answered so far, in order.
    const QStringList& answeredNames() const { return names_; }
    const QStringList& answeredTitles() const { return titles_; }
    // Texts of queued buttons that a dialog did not have (that dialog is left open).
    const QStringList& missing() const { return missing_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();

    QTimer timer_;
    std::deque<QString> answers_;
    QPointer<QWidget> last_;
    QStringList names_;
    QStringList titles_;
    QStringList missing_;
};

// Runs fn on the next modal dialog of the given object name, from the event loop the dialog
// runs (waits at most 10 s; a dialog that stands there instead is closed, so the test fails).
void onModal(const QString& name, std::function<void(QWidget*)> fn);

// Closes the next modal dialog of the given object name once it is up (a dialog as Esc closes
// it), after first has run on it.
void closeModal(const QString& name, std::function<void(QWidget*)> first = {});

}  // namespace qel::test

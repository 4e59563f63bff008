#include "foundation/ui/textboxkeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace qel::foundation::ui {

namespace {

// Selects the whole text of watched when it is a text box; false for anything else.
bool selectAllIn(QObject* watched) {
    if (auto* box = qobject_cast<QLineEdit*>(watched)) {
        box->selectAll();
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(watched)) {
        spin->selectAll();
    } else if (auto* combo = qobject_cast<QComboBox*>(watched); combo && combo->lineEdit()) {
        combo->lineEdit()->selectAll();
    } else if (auto* area = qobject_cast<QTextEdit*>(watched)) {
        area->selectAll();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(watched)) {
        plain->selectAll();
    } else {
        return false;
    }
    return true;
}

}  // namespace

TextBoxKeys::TextBoxKeys() { QApplication::instance()->installEventFilter(this); }

TextBoxKeys::~TextBoxKeys() {
    if (QCoreApplication* app = QApplication::instance()) app->removeEventFilter(this);
}

bool TextBoxKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress ||
        !static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll))
        return false;
    // Before the forms' own key filters, which would take it for a typed control character.
    if (!selectAllIn(watched)) return false;
    event->accept();
    return true;
}

}  // namespace qel::foundation::ui

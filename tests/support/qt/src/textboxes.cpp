/*
 * Tests that Ctrl+A selects the whole text of a form's text boxes, by sending keys and reading the
 * result. boxOf() gives the different editing widgets one face, Box; selectAllFaults() sweeps the
 * form as it stands and again for the pages of its tab controls, sharing one set of boxes done.
 * filteredBoxFault() tries the same keys on a box whose own filter refuses Ctrl.
 */
#include "qttestsupport/textboxes.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

namespace qel::test {

namespace {

// The text of a box as the user sees it, and the part of it selected.
struct Box {
    QWidget* widget = nullptr;
    // Exactly one of the three is set in a Box that boxOf() finds; an empty Box has none, so its
    // methods must not be called.
    QLineEdit* line = nullptr;  // or an area below
    QTextEdit* area = nullptr;
    QPlainTextEdit* plain = nullptr;

    bool readOnly() const {
        return line ? line->isReadOnly() : area ? area->isReadOnly() : plain->isReadOnly();
    }
    QString text() const {
        return line ? line->text() : area ? area->toPlainText() : plain->toPlainText();
    }
    QString selected() const {
        if (line) return line->selectedText();
        return (area ? area->textCursor() : plain->textCursor()).selectedText();
    }
    void setText(const QString& t) const {
        if (line)
            line->setText(t);
        else if (area)
            area->setPlainText(t);
        else
            plain->setPlainText(t);
    }
};

// The text box widget stands for; a line edit inside a spin box or a drop-down is the
// container's.
Box boxOf(QWidget* widget) {
    Box b{widget};
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        QWidget* parent = line->parentWidget();
        // An empty Box makes the sweep skip this edit, which is tested through its container.
        if (qobject_cast<QAbstractSpinBox*>(parent) || qobject_cast<QComboBox*>(parent)) return {};
        b.line = line;
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) {
        b.line = spin->findChild<QLineEdit*>();
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // Null for a drop-down that is not editable, which then counts as no text box.
        b.line = combo->lineEdit();
    } else {
        b.area = qobject_cast<QTextEdit*>(widget);
        b.plain = qobject_cast<QPlainTextEdit*>(widget);
    }
    return b.line || b.area || b.plain ? b : Box{};
}

QString nameOf(const QWidget* w) {
    const QString name = w->objectName();
    return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

// Refuses a key with Ctrl, as a form's filter of typed characters does.
class RefuseControlKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier))
            return true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QStringList selectAllFaults(QWidget* form) {
    QStringList faults;
    QWidget* window = form->window();
    QSet<QWidget*> done;
    auto sweep = [&] {
        QList<QWidget*> widgets = form->findChildren<QWidget*>();
        // findChildren() leaves out the form, which may be a text box itself.
        widgets.prepend(form);
        for (QWidget* widget : widgets) {
            const Box box = boxOf(widget);
            if (!box.widget || done.contains(widget) || !widget->isVisibleTo(window) ||
                !widget->isEnabled())
                continue;
            done.insert(widget);
            const QString before = box.text();
            // A single line, so selected() and text() compare equal when all is selected; a text
            // cursor marks line breaks with another character than toPlainText() does.
            box.setText(QStringLiteral("12"));
            // The keys as the box gets them with the focus; the focus stays where it is, so no
            // rule a box keeps on leaving it runs.
            QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
            const QString where = nameOf(form) + "/" + nameOf(widget) + ": ";
            // Typing cannot change a read-only box, so its selection is compared instead.
            if (box.readOnly()) {
                if (box.selected() != box.text())
                    faults << where + "Ctrl+A selected \"" + box.selected() + "\" of \"" + box.text() +
                                  "\"";
            } else {
                // The 7 replaces a full selection; a line edit where Ctrl+A did nothing gives
                // "127".
                QTest::keyClicks(widget, QStringLiteral("7"));
                if (box.text() != QStringLiteral("7"))
                    faults << where + "\"12\", Ctrl+A, \"7\" gave \"" + box.text() + "\"";
            }
            box.setText(before);
        }
    };
    sweep();
    // The boxes of every page.
    for (QTabWidget* tabs : form->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(window)) continue;
        // Put back after the loop, so the form is left on the page it had.
        const int shown = tabs->currentIndex();
        for (int page = 0; page < tabs->count(); ++page) {
            if (!tabs->isTabVisible(page) || !tabs->isTabEnabled(page)) continue;
            tabs->setCurrentIndex(page);
            // Lets the page change take effect before its boxes are swept.
            QApplication::processEvents();
            sweep();
        }
        tabs->setCurrentIndex(shown);
        QApplication::processEvents();
    }
    return faults;
}

QString filteredBoxFault(QWidget* window) {
    QLineEdit box(window);
    RefuseControlKeys refuse;
    // The press is refused here, so "7" results when the text was selected before this filter saw
    // the key; otherwise "12" stays unselected and "127" is returned.
    box.installEventFilter(&refuse);
    box.show();
    box.setText(QStringLiteral("12"));
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, QStringLiteral("7"));
    return box.text() == QStringLiteral("7") ? QString() : box.text();
}

}  // namespace qel::test

/*
 * Gives the dialogs their common behaviour: a modal base class with hooks for the first show and
 * for later moves and resizes, a label that shortens a path to its width, and helpers that work on
 * plain QWidget pointers. The caption, text and check helpers find the kind of widget with
 * qobject_cast, and do nothing or return an empty value for a kind they do not handle.
 */
#include "foundation/ui/dialogparts.h"

#include "foundation/ui/dialogframe.h"
#include "foundation/ui/fittedtext.h"
#include "foundation/ui/uitext.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStatusBar>
#include <QTimer>

namespace qel::foundation::ui {

CoreDialog::CoreDialog(QWidget* owner) : QDialog(owner) {
    setDialogFrame(this, DialogButtons::none);
    setModal(true);
}

void CoreDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later shows stop here, so the filters are installed and firstShown() is called once per
    // dialog. Text boxes added after the first show do not get the filter.
    if (!firstShow_) return;
    firstShow_ = false;
    for (QLineEdit* box : findChildren<QLineEdit*>()) box->installEventFilter(this);
    // The zero timer puts firstShown() off until control is back in the event loop. With the
    // dialog as context, one destroyed before then gets no call.
    QTimer::singleShot(0, this, [this] { firstShown(); });
}

bool CoreDialog::eventFilter(QObject* watched, QEvent* event) {
    // An access key reaches the focused box only when no enabled control took it; a text box
    // would type its letter. AltGr characters do not come with the Alt modifier.
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        const Qt::KeyboardModifiers mods = static_cast<QKeyEvent*>(event)->modifiers();
        // Returning true swallows the key: Alt+X stops here, while a plain X and Ctrl+Alt+X go on
        // to the box.
        if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier)) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CoreDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Until laidOut_ is set, size changes reach only QDialog and not the hook; moveEvent() keeps
    // the same rule for moved().
    if (laidOut_) resized();
}

void CoreDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (laidOut_) moved();
}

QLabel* plainLabel(QWidget* parent, const QString& name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    // Keeps Qt from reading a text that happens to contain tags as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

PathLabel::PathLabel(QWidget* parent, const QString& name) : QLabel(parent) {
    setObjectName(name);
    setTextFormat(Qt::PlainText);
}

void PathLabel::setCaptionAndPath(const QString& caption, const QString& shownPath,
                                  const QString& wholePath) {
    // Caption and path are kept apart so that a later fit can shorten the path alone.
    caption_ = caption;
    path_ = shownPath;
    setToolTip(pathToolTip(wholePath, this));
    shown_.clear();
    showFitting();
}

QString PathLabel::wholeText() const {
    // While the label still holds what showFitting() put there, the answer is the uncut text. Once
    // another text has been set directly, that text is the answer.
    return !shown_.isNull() && text() == shown_ ? caption_ + path_ : text();
}

void PathLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (!shown_.isNull() && text() == shown_) showFitting();
}

void PathLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    // A hidden label holds its full text, so the first fit to the real width happens here.
    if (!shown_.isNull() && text() == shown_) showFitting();
}

void PathLabel::showFitting() {
    // Without a visible label there is no final width to fit to. The whole text is set, so a size
    // taken from it before the show counts all of the path.
    if (!isVisible()) {
        shown_ = caption_ + path_;
        setText(shown_);
        return;
    }
    const QFontMetrics fm = fontMetrics();
    // contentsRect() does not take off margin(), which applies on both sides: 200 pixels with a
    // margin of 3 leave 194.
    const int width = contentsRect().width() - 2 * margin();
    // The caption and the path are measured as one text, which may take a pixel more than its
    // parts apart.
    auto needs = [&](const QString& text) { return fm.size(0, text).width(); };
    const QString path = fittedText(path_, Qt::ElideLeft, width, fm,
                                    [&](const QString& p) { return needs(caption_ + p); });
    // A caption too wide to leave room for any of the path gives way to the path's end.
    shown_ = !path.isEmpty() || path_.isEmpty()
                 ? caption_ + path
                 : fittedText(caption_ + path_, Qt::ElideLeft, width, fm, needs);
    setText(shown_);
}

bool setPathCaption(QWidget* w, const QString& caption, const QString& shownPath,
                    const QString& wholePath) {
    auto* label = qobject_cast<PathLabel*>(w);
    if (label) label->setCaptionAndPath(caption, shownPath, wholePath);
    // False tells the caller that the widget is no PathLabel and nothing was set.
    return label != nullptr;
}

void WidgetListBox::clear() { list_->clear(); }

void WidgetListBox::addItem(const std::string& text) { list_->addItem(qs(text)); }

int WidgetListBox::count() const { return list_->count(); }

std::string WidgetListBox::item(int i) const {
    // A row out of range gives null, which becomes an empty string.
    const QListWidgetItem* it = list_->item(i);
    return it ? str(it->text()) : std::string();
}

void setWidgetCaption(QWidget* form, QWidget* w, const std::string& text) {
    if (w == form)
        form->setWindowTitle(qs(text));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(qs(text));
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(qs(text));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(qs(text));
}

std::string widgetCaption(const QWidget* form, const QWidget* w) {
    if (w == form) return str(form->windowTitle());
    // Must come before the QLabel test: a PathLabel is a QLabel too, and its text() may be the
    // shortened one.
    if (auto* p = qobject_cast<const PathLabel*>(w)) return str(p->wholeText());
    if (auto* l = qobject_cast<const QLabel*>(w)) return str(l->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return str(b->text());
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return str(g->title());
    return {};
}

std::string widgetText(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return str(e->text());
    return {};
}

void setWidgetText(QWidget* w, const std::string& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(qs(text));
}

void selectWidgetText(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
}

bool widgetChecked(const QWidget* w) {
    auto* b = qobject_cast<const QAbstractButton*>(w);
    return b && b->isCheckable() && b->isChecked();
}

void setWidgetChecked(QWidget* w, bool checked) {
    auto* b = qobject_cast<QAbstractButton*>(w);
    if (b && b->isCheckable()) b->setChecked(checked);
}

bool widgetVisible(const QWidget* form, const QWidget* w) {
    // isVisibleTo() tells whether the control would show along with the form, so it can be asked
    // before the form is shown.
    return w == form ? form->isVisible() : w->isVisibleTo(form);
}

void showStatusText(QStatusBar* bar, const std::string& text) {
    if (text.empty())
        bar->clearMessage();
    else
        bar->showMessage(qs(text));
    // Paints at once, so the text appears even if the caller works on without returning to the
    // event loop.
    bar->repaint();
}

void WaitCursor::set(bool on) {
    // Qt stacks override cursors, so a repeated call must not push again: on, on, off has to leave
    // the stack as it was.
    if (on == on_) return;
    on_ = on;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

}  // namespace qel::foundation::ui

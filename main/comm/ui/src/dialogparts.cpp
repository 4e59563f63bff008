#include "comm/ui/dialogparts.h"

#include "comm/frmcommcore.h"
#include "comm/ui/plaintext.h"

#include "foundation/ui/ncprogui.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>

#include <cmath>

namespace qel::comm::ui {

void WidgetListBox::clear() { list_->clear(); }

void WidgetListBox::addItem(const std::string& text) { list_->addItem(qs(text)); }

int WidgetListBox::count() const { return list_->count(); }

std::string WidgetListBox::item(int i) const {
    const QListWidgetItem* it = list_->item(i);
    return it ? it->text().toStdString() : std::string();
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
    if (w == form) return form->windowTitle().toStdString();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().toStdString();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title().toStdString();
    return {};
}

void showStatusText(QStatusBar* bar, const std::string& text) {
    if (text.empty())
        bar->clearMessage();
    else
        bar->showMessage(qs(text));
    bar->repaint();
}

void WaitCursor::set(bool on) {
    if (on == on_) return;
    on_ = on;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void placeDialog(QWidget* dialog, const MainWindowServices& main, double offsetX, double offsetY) {
    if (QWidget* owner = main.ownerWindow()) foundation::ui::modNcProg_PlaceFormNearOwner(dialog, owner);
    foundation::ui::QtLayoutItem form(dialog);
    const double tx = foundation::ui::twipsPerPixelX(dialog),
                 ty = foundation::ui::twipsPerPixelY(dialog);
    const QRect frame = dialog->frameGeometry();
    const DialogPlacement p =
        anchoredPosition(main.geometryTwips(), offsetX, offsetY, frame.width() * tx, frame.height() * ty,
                         form.left(), form.top());
    if (p.move)
        dialog->move(static_cast<int>(std::lround(p.left / tx)),
                     static_cast<int>(std::lround(p.top / ty)));
}

}  // namespace qel::comm::ui

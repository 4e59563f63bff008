#include "comm/ui/dialogparts.h"

#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"

#include <QEvent>
#include <QWidget>

#include <cmath>
#include <utility>

namespace qel::comm::ui {
namespace {

// Whether the window system has told the shown dialog the frame round it.
bool frameKnown(const QWidget* dialog) {
    return dialog->isVisible() && dialog->frameGeometry().size() != dialog->size();
}

// The size of the frame the dialog has, or will have: on X a window manager frames a window
// only once it is shown, so before that the owner's frame margins stand in for its own (a
// manager frames a program's windows alike, but for the handle of a sizable border).
QSize frameSizeOf(const QWidget* dialog, const QWidget* owner) {
    if (frameKnown(dialog) || !owner) return dialog->frameGeometry().size();
    const QRect outer = owner->frameGeometry(), inner = owner->geometry();
    return dialog->size() + QSize(outer.width() - inner.width(), outer.height() - inner.height());
}

// Moves the dialog where the rule says by the frame it has or will have; gives that frame's size.
QSize applyRule(QWidget* dialog, const QWidget* owner, const PlaceDialogRule& rule) {
    foundation::ui::QtLayoutItem form(dialog);
    const double tx = foundation::ui::twipsPerPixelX(dialog),
                 ty = foundation::ui::twipsPerPixelY(dialog);
    const QSize frame = frameSizeOf(dialog, owner);
    const DialogPlacement p = rule(form.left(), form.top(), frame.width() * tx, frame.height() * ty);
    const QPoint to(static_cast<int>(std::lround(p.left / tx)),
                    static_cast<int>(std::lround(p.top / ty)));
    if (p.move && to != dialog->pos()) dialog->move(to);
    return frame;
}

// Places the shown dialog again once the window system has told it its own frame, where that
// frame differs from the one it was placed by; where it is the same, the place stands, and so
// does any move the screen's rule has made since.
class PlaceWhenFramed : public QObject {
public:
    PlaceWhenFramed(QWidget* dialog, PlaceDialogRule rule, QSize placedBy)
        : QObject(dialog), rule_(std::move(rule)), placedBy_(placedBy) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* dialog = static_cast<QWidget*>(watched);
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && frameKnown(dialog)) {
            dialog->removeEventFilter(this);
            if (dialog->frameGeometry().size() != placedBy_) applyRule(dialog, nullptr, rule_);
            deleteLater();
        }
        return false;
    }

private:
    PlaceDialogRule rule_;
    QSize placedBy_;
};

}  // namespace

void placeDialog(QWidget* dialog, const MainWindowServices& main, const PlaceDialogRule& rule) {
    QWidget* owner = main.ownerWindow();
    if (owner) foundation::ui::modNcProg_PlaceFormNearOwner(dialog, owner);
    const QSize placedBy = applyRule(dialog, owner, rule);
    if (!frameKnown(dialog)) new PlaceWhenFramed(dialog, rule, placedBy);
}

void placeDialog(QWidget* dialog, const MainWindowServices& main, double offsetX, double offsetY) {
    placeDialog(
        dialog, main,
        [&main, offsetX, offsetY](double placedLeft, double placedTop, double width, double height) {
            return anchoredPosition(main.geometryTwips(), offsetX, offsetY, width, height, placedLeft,
                                    placedTop);
        });
}

}  // namespace qel::comm::ui

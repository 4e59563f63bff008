#include "comm/ui/dialogparts.h"

#include "foundation/ui/ncprogui.h"
#include "foundation/ui/qtlayout.h"

#include <QWidget>

#include <cmath>

namespace qel::comm::ui {

void placeDialog(QWidget* dialog, const MainWindowServices& main, const PlaceDialogRule& rule) {
    if (QWidget* owner = main.ownerWindow()) foundation::ui::modNcProg_PlaceFormNearOwner(dialog, owner);
    foundation::ui::QtLayoutItem form(dialog);
    const double tx = foundation::ui::twipsPerPixelX(dialog),
                 ty = foundation::ui::twipsPerPixelY(dialog);
    const QRect frame = dialog->frameGeometry();
    const DialogPlacement p = rule(form.left(), form.top(), frame.width() * tx, frame.height() * ty);
    if (p.move)
        dialog->move(static_cast<int>(std::lround(p.left / tx)),
                     static_cast<int>(std::lround(p.top / ty)));
}

void placeDialog(QWidget* dialog, const MainWindowServices& main, double offsetX, double offsetY) {
    placeDialog(dialog, main, [&](double placedLeft, double placedTop, double width, double height) {
        return anchoredPosition(main.geometryTwips(), offsetX, offsetY, width, height, placedLeft,
                                placedTop);
    });
}

}  // namespace qel::comm::ui

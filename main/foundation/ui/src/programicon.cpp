/*
 * Draws the program's icon with QPainter, afresh for each of six sizes, so that small icons are
 * not scaled down from a large one. Nearly all measures are fractions of the size, with least
 * widths for the pens.
 */
#include "foundation/ui/forms.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qel::foundation::ui {

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = size * 0.18;
        QPainterPath body;
        body.addRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), r, r);
        p.fillPath(body, QColor(0x1d, 0x5c, 0x96));
        // A program sheet with a tool path across it.
        const QRectF sheet(size * 0.22, size * 0.16, size * 0.56, size * 0.68);
        p.fillRect(sheet, QColor(0xf4, 0xf6, 0xf8));
        // At 16 pixels the fraction gives 0.67, raised to 1 so the lines stay visible; at 48 it is
        // 2.
        p.setPen(QPen(QColor(0x1d, 0x5c, 0x96), std::max(1.0, size / 24.0)));
        for (int i = 1; i <= 3; ++i) {
            const double y = sheet.top() + sheet.height() * i / 5.0;
            // The right end moves in with i, making each line shorter than the one above.
            p.drawLine(QPointF(sheet.left() + size * 0.06, y), QPointF(sheet.right() - size * 0.06 * i, y));
        }
        p.setPen(QPen(QColor(0xf0, 0x8c, 0x1e), std::max(1.5, size / 12.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(size * 0.30, size * 0.78), QPointF(size * 0.80, size * 0.56));
        // Painting must end before the icon takes the pixmap.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace qel::foundation::ui

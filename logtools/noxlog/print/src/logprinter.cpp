#include "noxlog/print/logprinter.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QtMath>

namespace qel::noxlog::print {

DeviceMetrics deviceMetrics(QPagedPaintDevice& device) {
    DeviceMetrics m;
    // A fixed-pitch face, as a printer's own font is, so that lines of C characters stay
    // inside the printable area whatever the characters. Its size is the application
    // font's; the view's font is for the screen.
    QFont face(QString::fromUtf8(kPrintFace));
    face.setStyleHint(QFont::Monospace);
    face.setFixedPitch(true);
    const qreal size = QGuiApplication::font().pointSizeF();
    face.setPointSizeF(size > 0 ? size : 9.0);
    m.font = QFont(face, &device);
    const QFontMetricsF fm(m.font, &device);
    m.lineHeight = qCeil(fm.lineSpacing());
    // The advance the glyphs are really set with, not a rounded average: the continuation
    // indent is a multiple of it.
    m.charAdvance = fm.horizontalAdvance(QLatin1Char('0'));
    // The painter's origin is the printable area's top left; the device's size is that area.
    if (m.lineHeight > 0) m.linesPerPage = device.height() / m.lineHeight - 1;
    if (m.charAdvance > 0) m.charsPerLine = qFloor(device.width() / m.charAdvance) - 5;
    return m;
}

PrintResult LogPrinter::print(QPagedPaintDevice& device, const std::vector<std::string>& records, int firstNumber) {
    PrintResult result;
    const DeviceMetrics m = deviceMetrics(device);
    const LogPrintLayout layout(m.linesPerPage, m.charsPerLine);
    if (!layout.fits()) {
        result.tooSmall = true;
        return result;
    }
    if (records.empty()) return result;
    const std::vector<PrintPage> pages = layout.pages(records, firstNumber);

    QPainter painter;
    if (!painter.begin(&device)) return result;
    painter.setFont(m.font);
    const QFontMetricsF fm(m.font, &device);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        if (p > 0) device.newPage();
        int y = m.lineHeight;  // the first line one line below the top of the area
        for (const PrintLine& line : pages[p]) {
            const qreal x = line.continuation ? kPrefixChars * m.charAdvance : 0;
            painter.drawText(QPointF(x, y + fm.ascent()), QString::fromStdString(line.text));
            y += m.lineHeight;
            ++result.lines;
        }
    }
    painter.end();
    result.pages = static_cast<int>(pages.size());
    return result;
}

std::unique_ptr<QPrinter> DefaultPrinterFactory::defaultPrinter() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) return nullptr;
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

}  // namespace qel::noxlog::print

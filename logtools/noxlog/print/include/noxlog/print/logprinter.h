#pragma once
// Prints laid-out log records on a paged device (the default printer, or a PDF file in
// tests), in a named fixed-pitch face.
#include "noxlog/print/logprintlayout.h"

#include <QFont>

#include <memory>
#include <string>
#include <vector>

class QPagedPaintDevice;
class QPrinter;

namespace qel::noxlog::print {

// The face the records print in: a fixed-pitch face the suite's setup installs, named so
// that the layout does not change with whatever else the system's fixed font resolves to.
// Where it is missing, the system's fixed-pitch face stands in.
inline constexpr const char* kPrintFace = "DejaVu Sans Mono";

// The layout values of a device: its font, line height and the font's real advance of one
// character in device pixels, and the lines per page and characters per line of its
// printable area.
struct DeviceMetrics {
    QFont font;
    int lineHeight = 0;
    qreal charAdvance = 0;
    int linesPerPage = 0;
    int charsPerLine = 0;
};
DeviceMetrics deviceMetrics(QPagedPaintDevice& device);

struct PrintResult {
    bool tooSmall = false;  // the printable area holds no layout: nothing printed
    int pages = 0;
    int lines = 0;
};

class LogPrinter {
public:
    // Records numbered from firstNumber on; no records print nothing (no job).
    static PrintResult print(QPagedPaintDevice& device, const std::vector<std::string>& records, int firstNumber);
};

// Where print jobs go. The program's factory gives the system's default printer; tests give
// a PDF file.
class PrinterFactory {
public:
    virtual ~PrinterFactory() = default;
    // Null when there is no default printer.
    virtual std::unique_ptr<QPrinter> defaultPrinter() = 0;
};

class DefaultPrinterFactory : public PrinterFactory {
public:
    std::unique_ptr<QPrinter> defaultPrinter() override;
};

}  // namespace qel::noxlog::print

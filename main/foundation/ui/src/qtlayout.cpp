#include "foundation/ui/qtlayout.h"
#include "foundation/ui/uitext.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qel::foundation::ui {
namespace {

LayoutKind kindOf(const QWidget* w) {
    if (qobject_cast<const QLabel*>(w)) return LayoutKind::Label;
    if (qobject_cast<const QPushButton*>(w)) return LayoutKind::CommandButton;
    if (qobject_cast<const QLineEdit*>(w)) return LayoutKind::TextBox;
    if (qobject_cast<const QCheckBox*>(w)) return LayoutKind::CheckBox;
    if (qobject_cast<const QRadioButton*>(w)) return LayoutKind::OptionButton;
    if (qobject_cast<const QListView*>(w)) return LayoutKind::ListBox;
    return LayoutKind::Other;
}

}  // namespace

double twipsPerPixelX(const QWidget* w) {
    int dpi = w ? w->logicalDpiX() : 96;
    return 1440.0 / (dpi > 0 ? dpi : 96);
}

double twipsPerPixelY(const QWidget* w) {
    int dpi = w ? w->logicalDpiY() : 96;
    return 1440.0 / (dpi > 0 ? dpi : 96);
}

int pixelsX(const QWidget* w, double twips) { return static_cast<int>(std::lround(twips / twipsPerPixelX(w))); }
int pixelsY(const QWidget* w, double twips) { return static_cast<int>(std::lround(twips / twipsPerPixelY(w))); }

QFont toQFont(const LayoutFont& font) {
    QFont f(QString::fromStdString(font.name));
    if (font.size > 0) f.setPointSizeF(font.size);
    f.setBold(font.bold);
    f.setItalic(font.italic);
    return f;
}

LayoutFont fromQFont(const QFont& font) {
    return {font.family().toStdString(), font.pointSizeF(), font.bold(), font.italic()};
}

QString displayText(const std::string& text) {
    QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QtLayoutItem::QtLayoutItem(QWidget* widget) : QtLayoutItem(widget, kindOf(widget)) {}

QtLayoutItem::QtLayoutItem(QWidget* widget, LayoutKind kind) : widget_(widget), kind_(kind) {}

double QtLayoutItem::get(const char* name, int px, double tpp) const {
    QVariant v = widget_->property(name);
    if (v.isValid()) {
        double twips = v.toDouble();
        if (std::lround(twips / tpp) == px) return twips;
    }
    return px * tpp;
}

void QtLayoutItem::set(const char* name, double twips) const { widget_->setProperty(name, twips); }

double QtLayoutItem::left() const { return get("qelTwipsLeft", widget_->pos().x(), twipsPerPixelX(widget_)); }
double QtLayoutItem::top() const { return get("qelTwipsTop", widget_->pos().y(), twipsPerPixelY(widget_)); }
double QtLayoutItem::width() const { return get("qelTwipsWidth", widget_->width(), twipsPerPixelX(widget_)); }
double QtLayoutItem::height() const { return get("qelTwipsHeight", widget_->height(), twipsPerPixelY(widget_)); }

void QtLayoutItem::setLeft(double twips) {
    widget_->move(pixelsX(widget_, twips), widget_->pos().y());
    set("qelTwipsLeft", twips);
}

void QtLayoutItem::setTop(double twips) {
    widget_->move(widget_->pos().x(), pixelsY(widget_, twips));
    set("qelTwipsTop", twips);
}

void QtLayoutItem::setWidth(double twips) {
    widget_->resize(std::max(1, pixelsX(widget_, twips)), widget_->height());
    set("qelTwipsWidth", twips);
}

void QtLayoutItem::setHeight(double twips) {
    widget_->resize(widget_->width(), std::max(1, pixelsY(widget_, twips)));
    set("qelTwipsHeight", twips);
}

std::string QtLayoutItem::caption() const {
    if (auto* l = qobject_cast<const QLabel*>(widget_)) return str(l->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(widget_)) return str(b->text());
    if (auto* e = qobject_cast<const QLineEdit*>(widget_)) return str(e->text());
    return str(widget_->windowTitle());
}

LayoutFont QtLayoutItem::font() const { return fontSet_ ? font_ : fromQFont(widget_->font()); }

void QtLayoutItem::setFont(const LayoutFont& font) {
    font_ = font;
    fontSet_ = true;
}

TextExtent QtLayoutItem::measure(const std::string& text) const {
    QFontMetricsF fm(toQFont(font()), widget_);
    const QStringList lines = displayText(text).split(QLatin1Char('\n'));
    double w = 0;
    for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
    double h = fm.height() + (lines.size() - 1) * fm.lineSpacing();
    return {std::ceil(w) * twipsPerPixelX(widget_), std::ceil(h) * twipsPerPixelY(widget_)};
}

void autoSizeLabel(QWidget* label) {
    QtLayoutItem item(label);
    TextExtent ext = item.measure(item.caption());
    item.setWidth(ext.width);
    item.setHeight(ext.height);
}

}  // namespace qel::foundation::ui

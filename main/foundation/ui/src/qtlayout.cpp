#include "foundation/ui/qtlayout.h"
#include "foundation/ui/dialogparts.h"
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
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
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

// A control's far edge is rounded to pixels where it lies, not its size alone: controls that
// meet in twips meet in pixels, never overlapping by one. A window's size does not depend on
// where it stands.
int QtLayoutItem::span(double start, double length, double tpp) const {
    if (widget_->isWindow()) return static_cast<int>(std::lround(length / tpp));
    return static_cast<int>(std::lround((start + length) / tpp) - std::lround(start / tpp));
}

double QtLayoutItem::getSpan(const char* name, double start, int px, double tpp) const {
    QVariant v = widget_->property(name);
    if (v.isValid()) {
        double twips = v.toDouble();
        if (span(start, twips, tpp) == px) return twips;
    }
    return px * tpp;
}

double QtLayoutItem::left() const { return get("qelTwipsLeft", widget_->pos().x(), twipsPerPixelX(widget_)); }
double QtLayoutItem::top() const { return get("qelTwipsTop", widget_->pos().y(), twipsPerPixelY(widget_)); }
double QtLayoutItem::width() const {
    return getSpan("qelTwipsWidth", left(), widget_->width(), twipsPerPixelX(widget_));
}
double QtLayoutItem::height() const {
    return getSpan("qelTwipsHeight", top(), widget_->height(), twipsPerPixelY(widget_));
}

void QtLayoutItem::setLeft(double twips) {
    const double w = width();
    const int px = pixelsX(widget_, twips);
    if (widget_->isWindow())
        widget_->move(px, widget_->pos().y());
    else
        widget_->setGeometry(px, widget_->pos().y(),
                             std::max(1, span(twips, w, twipsPerPixelX(widget_))), widget_->height());
    set("qelTwipsLeft", twips);
}

void QtLayoutItem::setTop(double twips) {
    const double h = height();
    const int px = pixelsY(widget_, twips);
    if (widget_->isWindow())
        widget_->move(widget_->pos().x(), px);
    else
        widget_->setGeometry(widget_->pos().x(), px, widget_->width(),
                             std::max(1, span(twips, h, twipsPerPixelY(widget_))));
    set("qelTwipsTop", twips);
}

void QtLayoutItem::setWidth(double twips) {
    const double tpp = twipsPerPixelX(widget_);
    const int px = std::max(1, span(left(), twips, tpp));
    widget_->resize(px, widget_->height());
    // A window is as wide as its pixels: what its controls keep from its edges (the gaps a
    // resize handler records) is then what they keep after the user resizes it.
    set("qelTwipsWidth", widget_->isWindow() ? px * tpp : twips);
}

void QtLayoutItem::setHeight(double twips) {
    const double tpp = twipsPerPixelY(widget_);
    const int px = std::max(1, span(top(), twips, tpp));
    widget_->resize(widget_->width(), px);
    set("qelTwipsHeight", widget_->isWindow() ? px * tpp : twips);
}

std::string QtLayoutItem::caption() const {
    if (auto* p = qobject_cast<const PathLabel*>(widget_)) return str(p->wholeText());
    if (auto* l = qobject_cast<const QLabel*>(widget_)) return str(l->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(widget_)) return str(b->text());
    if (auto* e = qobject_cast<const QLineEdit*>(widget_)) return str(e->text());
    return str(widget_->windowTitle());
}

namespace {

// The last control font a layout read: a layout reads a control's font just before it measures
// in it, and then measures in that very font, its fallbacks for missing characters included.
struct ReadFont {
    LayoutFont key;
    QFont font;
    bool set = false;
};
ReadFont& lastRead() {
    static ReadFont f;
    return f;
}

}  // namespace

LayoutFont QtLayoutItem::font() const {
    if (fontSet_) return font_;
    const LayoutFont own = fromQFont(widget_->font());
    lastRead() = {own, widget_->font(), true};
    return own;
}

void QtLayoutItem::setFont(const LayoutFont& font) {
    font_ = font;
    fontSet_ = true;
}

// The widget's own font, unless a layout gave the item another: then the control's font it
// came from, or else that font falling back as the widget's font does.
QFont QtLayoutItem::measuringFont() const {
    QFont f = widget_->font();
    if (!fontSet_ || font_ == fromQFont(f)) return f;
    if (lastRead().set && lastRead().key == font_) return lastRead().font;
    if (f.family() != QString::fromStdString(font_.name))
        f.setFamily(QString::fromStdString(font_.name));
    if (font_.size > 0) f.setPointSizeF(font_.size);
    f.setBold(font_.bold);
    f.setItalic(font_.italic);
    return f;
}

TextExtent QtLayoutItem::measure(const std::string& text) const {
    QFontMetricsF fm(measuringFont(), widget_);
    const QString shown = displayText(text);
    const QStringList lines = shown.split(QLatin1Char('\n'));
    double w = 0;
    for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
    double h = fm.height() + (lines.size() - 1) * fm.lineSpacing();
    // As a label lays the text out: a line drawn in a fallback font (Japanese in a Latin form
    // font) is as high as that font's lines, and its width is the laid-out one.
    const QRectF laid = fm.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, shown);
    w = std::max(w, laid.width());
    h = std::max(h, laid.height());
    return {std::ceil(w) * twipsPerPixelX(widget_), std::ceil(h) * twipsPerPixelY(widget_)};
}

TextExtent QtLayoutItem::textMargins() const {
    const QSize m = ui::textMargins(widget_);
    return {m.width() * twipsPerPixelX(widget_), m.height() * twipsPerPixelY(widget_)};
}

QSize textMargins(const QWidget* control) {
    // A text box: its frame and the style's room around a line of its font.
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        return {0, std::max(0, e->minimumSizeHint().height() - e->fontMetrics().height())};
    auto* b = qobject_cast<const QAbstractButton*>(control);
    if (!b || qobject_cast<const QToolButton*>(control)) return {0, 0};
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    // Room enough that the style's rectangle is not squeezed.
    opt.rect = QRect(0, 0, 1000, 1000);
    QStyle::SubElement room = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(b)) room = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(b)) room = QStyle::SE_RadioButtonContents;
    if (auto* p = qobject_cast<const QPushButton*>(b)) {
        if (p->isFlat()) opt.features |= QStyleOptionButton::Flat;
        if (p->menu()) opt.features |= QStyleOptionButton::HasMenu;
        if (p->isDefault() || p->autoDefault()) opt.features |= QStyleOptionButton::AutoDefaultButton;
    }
    QSize m = opt.rect.size() - b->style()->subElementRect(room, &opt, b).size();
    // A push button's caption keeps the style's margin inside the bevel, as its size hint does.
    if (room == QStyle::SE_PushButtonContents)
        m.rwidth() += b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b);
    if (!b->icon().isNull()) m.rwidth() += b->iconSize().width() + 4;
    return m;
}

void autoSizeLabel(QWidget* label) {
    QtLayoutItem item(label);
    TextExtent ext = item.measure(item.caption());
    item.setWidth(ext.width);
    item.setHeight(ext.height);
}

}  // namespace qel::foundation::ui

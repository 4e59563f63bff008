#pragma once
// Twips on Qt widgets: 1440 twips per logical inch of the widget's screen, and the layout
// adapter that lets CTRLUTY size and place widgets.
#include "foundation/ctrluty.h"

#include <QFont>
#include <string>

class QWidget;

namespace qel::foundation::ui {

double twipsPerPixelX(const QWidget* w);
double twipsPerPixelY(const QWidget* w);
int pixelsX(const QWidget* w, double twips);
int pixelsY(const QWidget* w, double twips);

QFont toQFont(const LayoutFont& font);
LayoutFont fromQFont(const QFont& font);

// Text with CR LF (or a lone CR) as Qt's line break.
QString displayText(const std::string& text);

// A widget as CTRLUTY sees it. Positions are relative to the parent (a window's are its
// frame position on the screen); sizes are the client size. The twips last set are kept on
// the widget, so arithmetic in twips is not rounded to pixels along the way. A form's font
// as set by a layout is only used for measuring; the widget's own font is left alone.
class QtLayoutItem : public LayoutItem {
public:
    explicit QtLayoutItem(QWidget* widget);
    QtLayoutItem(QWidget* widget, LayoutKind kind);

    double left() const override;
    double top() const override;
    double width() const override;
    double height() const override;
    void setLeft(double twips) override;
    void setTop(double twips) override;
    void setWidth(double twips) override;
    void setHeight(double twips) override;

    LayoutKind kind() const override { return kind_; }
    std::string caption() const override;
    LayoutFont font() const override;
    void setFont(const LayoutFont& font) override;
    TextExtent measure(const std::string& text) const override;
    TextExtent textMargins() const override;

    QWidget* widget() const { return widget_; }

private:
    double get(const char* name, int px, double tpp) const;
    double getSpan(const char* name, double start, int px, double tpp) const;
    int span(double start, double length, double tpp) const;
    void set(const char* name, double twips) const;
    QFont measuringFont() const;

    QWidget* widget_;
    LayoutKind kind_;
    bool fontSet_ = false;
    LayoutFont font_;
};

// The room a push button, check box or option button takes around its caption as its style
// draws it (the bevel and the button's margin, the check mark and its gap), and the room a text
// box's frame takes around a line of its font; none for other widgets.
QSize textMargins(const QWidget* control);

// A label sized to its text in its own font (a self-sizing label).
void autoSizeLabel(QWidget* label);

}  // namespace qel::foundation::ui

#pragma once
// Run-time layout of a dialog's controls, in twips: size a control to its text in its font,
// give a group one size, place a control against the edges of the form or beside another,
// grow the form or a container to hold a control. One layout at a time (window thread).
//
// Controls and forms are reached through LayoutItem, so the arithmetic works on Qt widgets
// (the ui adapter) and on fakes with a fixed metric alike.
#include <cstdint>
#include <string>
#include <vector>

namespace qel::foundation {

enum class LayoutKind { Label, CommandButton, TextBox, PictureBox, ListBox, OptionButton, CheckBox, Other };

struct LayoutFont {
    std::string name;
    double size = 0;
    bool bold = false;
    bool italic = false;
    bool operator==(const LayoutFont&) const = default;
};

struct TextExtent {
    double width = 0;
    double height = 0;
};

// A control, a container or a form. Positions and sizes in twips.
class LayoutItem {
public:
    virtual ~LayoutItem() = default;
    virtual double left() const = 0;
    virtual double top() const = 0;
    virtual double width() const = 0;
    virtual double height() const = 0;
    virtual void setLeft(double twips) = 0;
    virtual void setTop(double twips) = 0;
    virtual void setWidth(double twips) = 0;
    virtual void setHeight(double twips) = 0;

    virtual LayoutKind kind() const { return LayoutKind::Other; }
    // The caption; a text box's text.
    virtual std::string caption() const { return {}; }
    virtual LayoutFont font() const { return {}; }
    virtual void setFont(const LayoutFont&) {}
    // The room the control's own drawing takes beside and around its caption (a check box's
    // mark and gap, a button's bevel and margin, a text box's frame); none where the platform
    // does not say.
    virtual TextExtent textMargins() const { return {}; }

    // Forms: the client area, and the extent of a text in the form's current font.
    virtual double innerWidth() const { return width(); }
    virtual double innerHeight() const { return height(); }
    virtual TextExtent measure(const std::string& text) const { return {}; }
};

// Margins and gaps (twips) before the scale of a call.
inline constexpr double kLayoutMargin = 40;
inline constexpr double kLayoutGap = 20;

// Starts a layout on form (container: the area of the placing modes, may be null); saves
// the form's font.
void CTRLUTY_BeginLayout(LayoutItem& form, LayoutItem* container);
// Restores the form's font.
void CTRLUTY_EndLayout();

// Sizes the control to text (empty: the control's caption; a text box's text, or
// "Agjpqy") in the control's font. A scale of 0 leaves that side; a negative one only grows.
// A control with margins of its own is never made narrower or lower than its caption with
// them around it.
void CTRLUTY_SizeToText(LayoutItem& control, const std::string& text, double widthScale, double heightScale);

// Gives every control the largest width and/or height among them.
void CTRLUTY_UniformSize(const std::vector<LayoutItem*>& controls, bool sameWidth, bool sameHeight);

// Places the control: 0-7 against the edges of the reference (else the layout container,
// else the form's client area), 10-13 beside the reference, 20-24 aligned with it. Any
// other mode changes nothing.
void CTRLUTY_PlaceControl(LayoutItem& control, int16_t mode, LayoutItem* reference, double scale);

// Grows the container (or the layout container, else the form) to hold the control with
// the right and bottom margins.
void CTRLUTY_FitContainer(LayoutItem& control, LayoutItem* container, double scale);

// Gives a text box the height of a line of its font with its frame around it (its margins).
void sizeLineBox(LayoutItem& box);

// Moves control up or down so that its vertical middle is reference's: a label beside its box.
void centreOnRow(LayoutItem& control, const LayoutItem& reference);

// The form of the layout in progress (null outside a layout).
LayoutItem* CTRLUTY_LayoutForm();

}  // namespace qel::foundation

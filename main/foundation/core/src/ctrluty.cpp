/*
 * Sizes controls from measured text and places them against the edges of an area or against
 * another control. One static state, shared by every caller, holds the form, container, margins
 * and gaps from CTRLUTY_BeginLayout until CTRLUTY_EndLayout, so a second begin replaces the first
 * rather than nesting. Size a control before placing it, because positions are worked out from its
 * current width and height; CTRLUTY_FitContainer then reads the resulting edges.
 */
#include "foundation/ctrluty.h"

#include "foundation/errtext.h"
#include "foundation/rterror.h"

#include <algorithm>
#include <cmath>

namespace qel::foundation {
namespace {

// The pointers are borrowed, so form and container must outlive the layout. A null form means that
// no layout is active.
struct LayoutState {
    LayoutItem* form = nullptr;
    LayoutItem* container = nullptr;
    LayoutFont savedFont;
    double marginLeft = kLayoutMargin;
    double marginRight = kLayoutMargin;
    double marginTop = kLayoutMargin;
    double marginBottom = kLayoutMargin;
    double gapH = kLayoutGap;
    double gapV = kLayoutGap;
};

LayoutState& state() {
    static LayoutState s;
    return s;
}

LayoutItem& layoutForm() {
    if (!state().form) throw makeRtError(kErrObjectNotSet);
    return *state().form;
}

// Room added after the text has been scaled, so the scale factors don't multiply it.
TextExtent extraSpace(LayoutKind kind) {
    switch (kind) {
    case LayoutKind::Label: return {0, 40};
    case LayoutKind::OptionButton:
    case LayoutKind::CheckBox: return {260, 40};
    default: return {0, 0};
    }
}

}  // namespace

void CTRLUTY_BeginLayout(LayoutItem& form, LayoutItem* container) {
    LayoutState& s = state();
    s.form = &form;
    s.container = container;
    // Kept because CTRLUTY_SizeToText overwrites the form's font each time it measures.
    s.savedFont = form.font();
    s.marginLeft = s.marginRight = s.marginTop = s.marginBottom = kLayoutMargin;
    s.gapH = s.gapV = kLayoutGap;
}

void CTRLUTY_EndLayout() {
    LayoutState& s = state();
    if (s.form) s.form->setFont(s.savedFont);
    s.form = nullptr;
    s.container = nullptr;
}

LayoutItem* CTRLUTY_LayoutForm() { return state().form; }

// The sign of a scale picks the policy: positive sets the size, negative only enlarges, zero
// leaves that dimension alone. With widthScale -1.5, a check box whose text measures 1000 needs
// 1500 + 260 = 1760, so a width of 1700 grows and 2000 stays.
void CTRLUTY_SizeToText(LayoutItem& control, const std::string& text, double widthScale, double heightScale) {
    LayoutItem& form = layoutForm();
    const LayoutKind kind = control.kind();
    std::string t = text;
    if (t.empty()) {
        t = control.caption();
        if (kind == LayoutKind::TextBox && t.empty()) t = "Agjpqy";
    }
    if (std::size_t amp = t.find('&'); amp != std::string::npos) t.erase(amp, 1);
    if (kind == LayoutKind::TextBox) t += "w";
    const TextExtent extra = extraSpace(kind);

    // Measuring goes through the form, so it must carry the control's font first; it keeps that
    // font until the layout ends.
    form.setFont(control.font());
    const TextExtent ext = form.measure(t);
    // The allowance for a check mark is that of another platform's controls; the caption
    // itself always fits inside the control's own margins.
    const TextExtent margins = control.textMargins();
    TextExtent least;
    if (kind != LayoutKind::TextBox && (margins.width > 0 || margins.height > 0)) {
        std::string caption;
        const std::string marked = control.caption();
        // A single '&' is dropped and a doubled one yields one literal '&', because the increment
        // steps to the character after the marker. A trailing '&' adds nothing.
        for (std::size_t i = 0; i < marked.size(); ++i)
            if (marked[i] != '&' || ++i < marked.size()) caption += marked[i];
        const TextExtent own = caption == t ? ext : form.measure(caption);
        // This floor is not scaled: a caption 900 wide with margins of 120 keeps at least 1020,
        // even at a scale of 0.5.
        least = {own.width + margins.width, own.height + margins.height};
    }

    if (widthScale != 0) {
        double w = std::max(std::fabs(widthScale) * ext.width + extra.width, least.width);
        if (widthScale > 0) {
            // A computed width of zero keeps the current width.
            if (w != 0) control.setWidth(w);
        } else if (control.width() < w) {
            control.setWidth(w);
        }
    }
    if (heightScale != 0) {
        double h = std::max(std::fabs(heightScale) * ext.height + extra.height, least.height);
        if (heightScale > 0)
            control.setHeight(h);
        else if (control.height() < h)
            control.setHeight(h);
    }
}

void sizeLineBox(LayoutItem& box) {
    CTRLUTY_SizeToText(box, "Agjpqy", 0, 1);
    // CTRLUTY_SizeToText leaves margins out for a TextBox, so they are added here.
    box.setHeight(box.height() + box.textMargins().height);
}

// Both heights must be final. A control 200 high beside a reference at top 100, height 300, lands
// at 150; a taller one starts above the reference.
void centreOnRow(LayoutItem& control, const LayoutItem& reference) {
    control.setTop(reference.top() + (reference.height() - control.height()) / 2);
}

// The first pass finds the largest sizes before the second changes anything. Null entries are
// skipped.
void CTRLUTY_UniformSize(const std::vector<LayoutItem*>& controls, bool sameWidth, bool sameHeight) {
    double w = 0, h = 0;
    for (LayoutItem* c : controls) {
        if (!c) continue;
        w = std::max(w, c->width());
        h = std::max(h, c->height());
    }
    for (LayoutItem* c : controls) {
        if (!c) continue;
        if (sameWidth) c->setWidth(w);
        if (sameHeight) c->setHeight(h);
    }
}

void CTRLUTY_PlaceControl(LayoutItem& control, int16_t mode, LayoutItem* reference, double scale) {
    const LayoutState& s = state();
    double areaW = 0, areaH = 0;
    if (mode >= 0 && mode <= 7) {
        if (reference) {
            // Only the size of the reference counts for modes 0 to 7, so the resulting position is
            // relative to its top left corner.
            areaW = reference->width();
            areaH = reference->height();
        } else if (s.container) {
            areaW = s.container->width();
            areaH = s.container->height();
        } else {
            LayoutItem& form = layoutForm();
            areaW = form.innerWidth();
            areaH = form.innerHeight();
        }
    } else if ((mode >= 10 && mode <= 13) || (mode >= 20 && mode <= 24)) {
        // Checked once here so that the cases from 10 upwards can dereference it.
        if (!reference) throw makeRtError(kErrObjectNotSet);
    } else {
        // An unknown mode leaves the control where it is.
        return;
    }
    const double L = s.marginLeft * scale;
    const double T = s.marginTop * scale;
    // Left position that puts the right edge at the margin: 5000 - 100 - 800 = 4100. R and B mean
    // something only for modes 0 to 7, as the area stays zero otherwise.
    const double R = areaW - s.marginRight * scale - control.width();
    const double B = areaH - s.marginBottom * scale - control.height();
    const double gh = s.gapH * scale;
    const double gv = s.gapV * scale;
    switch (mode) {
    case 0: control.setLeft(L); control.setTop(T); break;
    case 1: control.setLeft(L); control.setTop(B); break;
    case 2: control.setLeft(R); control.setTop(T); break;
    case 3: control.setLeft(R); control.setTop(B); break;
    case 4: control.setLeft(L); break;
    case 5: control.setLeft(R); break;
    case 6: control.setTop(T); break;
    case 7: control.setTop(B); break;
    case 10:
        control.setLeft(reference->left() - gh - control.width());
        control.setTop(reference->top());
        break;
    case 11:
        control.setLeft(reference->left() + reference->width() + gh);
        control.setTop(reference->top());
        break;
    case 12:
        control.setLeft(reference->left());
        control.setTop(reference->top() - gv - control.height());
        break;
    case 13:
        control.setLeft(reference->left());
        control.setTop(reference->top() + reference->height() + gv);
        break;
    case 20: control.setLeft(reference->left()); control.setTop(reference->top()); break;
    case 21: control.setLeft(reference->left()); break;
    case 22: control.setLeft(reference->left() + reference->width() - control.width()); break;
    case 23: control.setTop(reference->top()); break;
    case 24: control.setTop(reference->top() + reference->height() - control.height()); break;
    default: break;
    }
}

// Only ever enlarges. The container passed in wins over the layout's own, and the form is the last
// resort.
void CTRLUTY_FitContainer(LayoutItem& control, LayoutItem* container, double scale) {
    const LayoutState& s = state();
    const double needRight = control.left() + control.width() + s.marginRight * scale;
    const double needBottom = control.top() + control.height() + s.marginBottom * scale;
    LayoutItem* target = container ? container : s.container;
    if (target) {
        if (target->width() < needRight) target->setWidth(needRight);
        if (target->height() < needBottom) target->setHeight(needBottom);
        return;
    }
    LayoutItem& form = layoutForm();
    // The shortage is measured inside but added to the outer width, which preserves the border:
    // inner 5000, outer 5100 and a need of 5300 give 5400.
    if (form.innerWidth() < needRight) form.setWidth(form.width() + (needRight - form.innerWidth()));
    if (form.innerHeight() < needBottom) form.setHeight(form.height() + (needBottom - form.innerHeight()));
}

}  // namespace qel::foundation

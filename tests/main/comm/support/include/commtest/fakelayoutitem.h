/*
 * Keeps a position, size and caption in plain fields behind the layout interface, so layout code
 * can move and size an item without a real widget.
 */
#pragma once
// A control or a form in twips for the dialogs' layout tests; a form measures 100 twips per
// character of the longest line and 240 per line.
#include "foundation/ctrluty.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace qel::comm::test {

class FakeLayoutItem : public foundation::LayoutItem {
public:
    explicit FakeLayoutItem(foundation::LayoutKind kind = foundation::LayoutKind::Other) : kind_(kind) {}

    double left() const override { return l; }
    double top() const override { return t; }
    double width() const override { return w; }
    double height() const override { return h; }
    void setLeft(double v) override { l = v; }
    void setTop(double v) override { t = v; }
    void setWidth(double v) override { w = v; }
    void setHeight(double v) override { h = v; }
    foundation::LayoutKind kind() const override { return kind_; }
    std::string caption() const override { return captionText; }
    // Counts bytes, so a multibyte character or a '\r' widens its line; "ab\ncde" gives 300 by
    // 480, and an empty text 0 by 240.
    foundation::TextExtent measure(const std::string& text) const override {
        std::size_t lines = 1, longest = 0, run = 0;
        for (char c : text) {
            if (c == '\n') {
                ++lines;
                run = 0;
            } else {
                // Updated at each character, so a last line without '\n' counts too.
                longest = std::max(longest, ++run);
            }
        }
        return {100.0 * static_cast<double>(longest), 240.0 * static_cast<double>(lines)};
    }

    // The setters store values unchecked, so a negative size stays visible here.
    double l = 0, t = 0, w = 0, h = 0;
    std::string captionText;

private:
    foundation::LayoutKind kind_;
};

}  // namespace qel::comm::test

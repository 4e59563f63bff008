#include "foundation/formposition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qel::foundation {

FormPositionTable formPositionTable(const std::string& formName) {
    if (formName == "frmQelMain") return FormPositionTable::Main;
    if (formName == "frmView") return FormPositionTable::Viewer;
    return FormPositionTable::None;
}

FormPlacement formPlacementOnScreen(const clsConfIO_ComQelPosition& stored, double screenWidth,
                                    double screenHeight) {
    FormPlacement p{stored.Top, stored.Left, stored.Width, stored.Height};
    if (p.top < 0 || p.top > 0.95 * screenHeight || p.left < 0 || p.left > 0.95 * screenWidth) {
        p.top = 0.05 * screenHeight;
        p.left = 0.05 * screenWidth;
    }
    p.width = std::min(p.width, screenWidth);
    p.height = std::min(p.height, screenHeight);
    return p;
}

namespace {

// One axis: the client's start and length within [areaStart, areaStart + areaLength), with
// frame widths before and after it.
void fitAxis(int& start, int& length, int before, int after, int areaStart, int areaLength) {
    length = std::min(length, areaLength - before - after);
    const int areaEnd = areaStart + areaLength;
    if (start + length + after > areaEnd) start = areaEnd - after - length;
    if (start - before < areaStart) start = areaStart + before;
}

}  // namespace

PixelRect wholeOnScreen(const PixelRect& client, const FrameMargins& frame, const PixelRect& area) {
    PixelRect r = client;
    fitAxis(r.left, r.width, frame.left, frame.right, area.left, area.width);
    fitAxis(r.top, r.height, frame.top, frame.bottom, area.top, area.height);
    return r;
}

namespace {

int scaled(int logical, double factor) { return static_cast<int>(std::lround(logical * factor)); }

// One axis at the scale: the rule put the client's pixels at [to, to + toLength); its frame
// widths are before and after it, the area [areaStart, areaEnd). Gives the logical start and
// length.
void scaledAxis(int to, int toLength, int before, int after, int areaStart, int areaEnd, int origin,
                double factor, int least, int& start, int& length) {
    // The longest length whose pixels fit in the rule's, never below the least.
    int l = static_cast<int>(toLength / factor) + 1;
    while (l > 0 && scaled(l, factor) > toLength) --l;
    length = std::max(l, least);
    auto pixel = [&](int s) { return origin + scaled(s - origin, factor); };
    // The starts whose pixels keep the frame on the area are [low, high]; where the scale has
    // none in between, a step shorter leaves room for one.
    const int low = areaStart + before;
    for (;; --length) {
        const int high = areaEnd - after - scaled(length, factor);
        if (low > high) break;
        // The one nearest the rule's place among those.
        const int want = std::clamp(to, low, high);
        const int guess = origin + static_cast<int>(std::floor((want - origin) / factor));
        bool found = false;
        for (int s = guess - 2; s <= guess + 2; ++s) {
            const int p = pixel(s);
            if (p >= low && p <= high &&
                (!found || std::abs(p - want) < std::abs(pixel(start) - want))) {
                start = s;
                found = true;
            }
        }
        if (found) return;
        if (length <= least || length <= 1) break;
    }
    // No room: the first start at or after the area's, the title bar on the area.
    start = origin + static_cast<int>(std::floor((low - origin) / factor)) - 1;
    while (pixel(start) < low) ++start;
}

}  // namespace

PixelRect scaledUp(const PixelRect& logical, const Scaling& scaling) {
    return {scaling.originLeft + scaled(logical.left - scaling.originLeft, scaling.factor),
            scaling.originTop + scaled(logical.top - scaling.originTop, scaling.factor),
            scaled(logical.width, scaling.factor), scaled(logical.height, scaling.factor)};
}

PixelRect wholeOnScreenScaled(const PixelRect& client, const FrameMargins& frame, const PixelRect& area,
                              const Scaling& scaling, int leastWidth, int leastHeight) {
    const PixelRect now = scaledUp(client, scaling);
    const PixelRect to = wholeOnScreen(now, frame, area);
    if (to == now) return client;
    PixelRect r;
    scaledAxis(to.left, to.width, frame.left, frame.right, area.left, area.left + area.width,
               scaling.originLeft, scaling.factor, leastWidth, r.left, r.width);
    scaledAxis(to.top, to.height, frame.top, frame.bottom, area.top, area.top + area.height,
               scaling.originTop, scaling.factor, leastHeight, r.top, r.height);
    return r;
}

}  // namespace qel::foundation

#include "foundation/formposition.h"

#include <algorithm>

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

}  // namespace qel::foundation

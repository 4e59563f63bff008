#pragma once
// Window positions kept across runs: which table holds a form's position, and where a
// stored position puts the form on the present screen (values in twips); where any window
// shows whole on its screen (values in pixels).
#include "foundation/confio.h"

#include <string>

namespace qel::foundation {

// Which stored position a form has.
enum class FormPositionTable { None, Main, Viewer };

// "frmQelMain" the main window's table, "frmView" the viewer's; other forms have none.
FormPositionTable formPositionTable(const std::string& formName);

struct FormPlacement {
    double top = 0;
    double left = 0;
    double width = 0;   // set only when above 0
    double height = 0;  // set only when above 0
};

// Where the stored record (zeros when the read failed) puts the form: a corner outside
// the screen's first 95 % moves to 5 % / 5 %; the size is cut to the screen.
FormPlacement formPlacementOnScreen(const clsConfIO_ComQelPosition& stored, double screenWidth,
                                    double screenHeight);

// A rectangle in pixels of the desktop.
struct PixelRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};

// What a window system adds around a window's client area.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Where a window with the given client area shows whole, its frame included, on the area of
// its screen: cut to the area and moved inside it, its top-left corner (and so its title bar)
// on the area.
PixelRect wholeOnScreen(const PixelRect& client, const FrameMargins& frame, const PixelRect& area);

// A window system that scales: a point's pixels are its offset from the screen's origin times
// the factor, and a size's pixels the size times the factor, each rounded half away from 0.
struct Scaling {
    double factor = 1;
    int originLeft = 0;
    int originTop = 0;
};

// The window system's pixels of a rectangle given at that scale.
PixelRect scaledUp(const PixelRect& logical, const Scaling& scaling);

// wholeOnScreen for a window whose client area is given at a scale, its frame and the area in
// the window system's pixels: the client area at that scale whose pixels lie whole on the area
// with the frame, as near the rule's place as the scale lets it. Its size is never below the
// least given (Qt keeps a window there); with no room left, its top-left corner is on the area.
PixelRect wholeOnScreenScaled(const PixelRect& client, const FrameMargins& frame, const PixelRect& area,
                              const Scaling& scaling, int leastWidth = 0, int leastHeight = 0);

}  // namespace qel::foundation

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

}  // namespace qel::foundation

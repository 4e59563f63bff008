#pragma once
// Window positions kept across runs: which table holds a form's position, and where a
// stored position puts the form on the present screen. Values in twips.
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

}  // namespace qel::foundation

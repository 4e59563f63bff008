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

}  // namespace qel::foundation

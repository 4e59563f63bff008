#pragma once
// Texts of the CNC side (names, folders, server replies) as Qt shows them: plain text, never
// markup.
#include "foundation/ui/uitext.h"

#include <QString>

#include <string>

namespace qel::comm::ui {

using foundation::ui::qs;

// A tool tip that shows text as it stands (a tool tip would otherwise take markup).
inline QString plainToolTip(const std::string& text) {
    if (text.empty()) return {};
    return QStringLiteral("<p style='white-space:pre'>") + qs(text).toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace qel::comm::ui

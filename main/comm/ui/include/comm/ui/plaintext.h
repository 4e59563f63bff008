#pragma once
// Texts of the CNC side (names, folders, server replies) as Qt shows them: plain text, never
// markup.
#include <QString>

#include <string>

namespace qel::comm::ui {

inline QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A tool tip that shows text as it stands (a tool tip would otherwise take markup).
inline QString plainToolTip(const std::string& text) {
    if (text.empty()) return {};
    return QStringLiteral("<p style='white-space:pre'>") + qs(text).toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace qel::comm::ui

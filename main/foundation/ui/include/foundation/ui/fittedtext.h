#pragma once
// Texts shown in less room than they need: shortened with "…" where the reader loses least,
// never through a character. A path keeps its end, and shows whole in a tool tip whose lines
// fit the screen.
#include <QString>
#include <Qt>

#include <functional>

class QFontMetrics;
class QWidget;

namespace qel::foundation::ui {

// text as it fits room pixels: whole when needs(text) <= room, else shortened with "…" where
// mode says (Qt::ElideLeft keeps its end) until needs(shown) <= room; empty when not even "…"
// fits. needs gives the pixels the control takes to show a text, its own margins included.
QString fittedText(const QString& text, Qt::TextElideMode mode, int room, const QFontMetrics& fm,
                   const std::function<int(const QString&)>& needs);

// The tool tip of a path: the whole path as plain text in lines broken after its folder
// separators (inside a name only where the name alone is too wide, never through a character),
// none wider than the screen the widget is on. Empty for an empty path.
QString pathToolTip(const QString& path, const QWidget* on);

}  // namespace qel::foundation::ui

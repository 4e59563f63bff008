#pragma once
// Controls placed at fixed sizes grown to show their whole texts in the fonts they use.
#include <QSize>

class QWidget;

namespace qel::foundation::ui {

// The size a captioned control (a label, a push button, a check box or option button) needs to
// show its whole text in its font with its style's margins: at least its own size; an invalid
// size for any other widget. A label that wraps keeps its width and needs the height of its
// lines.
QSize textNeeds(const QWidget* control);

// Grows every captioned control inside container whose text does not fit it, a group box whose
// title does not, and a tab control whose tabs do not. A control that grows in width moves
// what stands right of it on its row once the gap between them is down to a few pixels (a
// narrower design gap is kept). A frame that grows takes along the controls that shared its
// left and right edges or its right edge alone, and a push button the push buttons stacked in
// its column. A label's text keeps 6 pixels to the text box or drop-down right of it on its row:
// that box moves right as far as needed, and so do the boxes that stood at its left edge in the
// design, which share one left edge again. A single line grows in height about its middle; a wrapped label and a frame grow
// downwards, moving what stands below them. Controls whose texts fit keep their places and
// sizes; explicitly hidden controls and the pages of hidden tabs are left alone. Returns how
// much further right and down the contents of container reach than before, so its owner can
// grow by as much.
QSize fitTexts(QWidget* container);

// fitTexts over the controls of form (or of contents, the widget that holds them), then the
// form as much larger: a fixed size stays fixed, a least size grows along. Returns the growth.
QSize fitFormTexts(QWidget* form, QWidget* contents = nullptr);

}  // namespace qel::foundation::ui

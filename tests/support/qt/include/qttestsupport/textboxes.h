#pragma once
// Whether Ctrl+A selects the whole text of every text box a form shows.
#include <QStringList>

class QWidget;

namespace qel::test {

// Each text box shown and enabled in form, on every page of its tabs (a line edit, a spin box,
// an editable drop-down, a text area), gets a text of two digits; then Ctrl+A and a digit are typed into it, as the box
// gets them when it has the focus. A box that takes typing must then hold the digit alone; a
// read-only one must have its whole text selected. Each box gets its own text back after.
// One line per box that fails ("frmMain/txtFtpPortNo: "12", Ctrl+A, "7" gave "127""); empty
// when none does. The form is shown already.
QStringList selectAllFaults(QWidget* form);

// A text box as a form makes one that takes only some characters, its key filter taking every
// key with Ctrl for a typed control character and refusing it, put in window for a moment:
// "12" in it, then Ctrl+A and "7" typed. Empty when that left "7", else what it held.
QString filteredBoxFault(QWidget* window);

}  // namespace qel::test

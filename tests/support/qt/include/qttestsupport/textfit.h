#pragma once
// Whether a form shows every text of its controls whole: labels, buttons, check boxes, option
// buttons, group box titles and tab titles each fit their control in the font the control
// uses, no such control runs into a neighbour or past its parent's edge.
#include <QString>
#include <QStringList>

class QWidget;

namespace qel::test {

// Makes the application font the one the fit tests measure with, from the files of the fonts
// the setup script installs: DejaVu Sans for Latin text, Noto Sans CJK JP for Japanese, 9
// points. Empty on success, else why it could not (a font file missing or unreadable).
QString useFixedFonts();

// The faults of form and everything shown in it, one line each ("frmMain/lblX: text "…" needs
// 98 px, has 80"); empty when every text fits. The form is laid out and shown already.
QStringList textFitFaults(QWidget* form);

}  // namespace qel::test

#pragma once
// Whether a form shows every text of its controls whole: labels, buttons, check boxes, option
// buttons, group box titles and tab titles each fit their control in the font the control
// uses, no such control runs into a neighbour or past its parent's edge, and no pane a label
// stands in cuts its text (a text shortened with an ellipsis fits). And whether it is laid
// out cleanly: no two controls overlap, a push button's caption keeps a margin inside it, a text
// box or drop-down leaves a line of text room inside its frame, a label keeps a gap to the box it
// names (its buddy, else the box right of it on its row) and shares its vertical middle, and the
// boxes of rows a few pixels apart from one left edge share it.
#include <QString>
#include <QStringList>

#include <string>

class QWidget;

namespace qel::test {

// Makes the application font the one the fit tests measure with, from the files of the fonts
// the setup script installs: DejaVu Sans for Latin text, Noto Sans CJK JP for Japanese, 9
// points. Empty on success, else why it could not (a font file missing or unreadable).
QString useFixedFonts();

// The faults of form and everything shown in it, one line each ("frmMain/lblX: text "…" needs
// 98 px, has 80"); empty when every text fits. The form is laid out and shown already.
QStringList textFitFaults(QWidget* form);

// The same of a form not shown yet: it is shown and its events run first.
QStringList shownTextFitFaults(QWidget* form);

// A language's tag in a screenshot's name: "ja" for Japanese (1041), else "en".
std::string languageTag(int language);

// Names the English and Japanese instances of a test whose parameter is the language id.
struct LanguageName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return info.param == 1041 ? "Japanese" : "English";
    }
};

}  // namespace qel::test

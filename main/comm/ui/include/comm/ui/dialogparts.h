#pragma once
// Where the dialogs that a command of the main window opens go: near the main window, or at
// the point of a drop. The rest of the forms' glue is the foundation's (foundation/ui/
// dialogparts.h).
#include "comm/frmcommcore.h"
#include "comm/mainwindowservices.h"

#include <functional>

class QWidget;

namespace qel::comm::ui {

// Where the dialog goes once placed near the owner, from where it was placed and its frame
// size (twips).
using PlaceDialogRule =
    std::function<DialogPlacement(double placedLeft, double placedTop, double width, double height)>;

// Moves the laid-out dialog near the main window (1000 twips right of and below its corner,
// on the screen), then where rule says, by the size of its frame. Before the first show a
// window manager has not framed it yet: the main window's frame margins stand in, and once
// the shown dialog has its own frame, where that differs, rule runs again by it (rule is kept
// as long as the dialog lives).
void placeDialog(QWidget* dialog, const MainWindowServices& main, const PlaceDialogRule& rule);
// After a drop (offset not 0) to the drop point, kept inside the main window.
void placeDialog(QWidget* dialog, const MainWindowServices& main, double offsetX, double offsetY);

}  // namespace qel::comm::ui

#pragma once
// The frame of a dialog form: a title bar with only the buttons the form has, and a border
// that is sizable only while the form's size is not fixed.
class QWidget;

namespace qel::foundation::ui {

// The buttons of a dialog's title bar: none, or the control box (the window menu and the close
// box). No dialog of the suite has minimise or maximise buttons.
enum class DialogButtons { none, controlBox };

// Makes the form a dialog whose title bar holds only the given buttons. On X each show of the
// form also writes on its window, before the window manager maps it, the Motif hints of what
// the manager may do and draw: move always, resize only while the form's least and largest
// sizes differ, close only with the control box, never minimise or maximise; decorations
// alike. Qt's own hints state no decorations and resizing for every form. Other platforms take
// the window flags only. A close from a manager that ignores the hints still reaches the form.
void setDialogFrame(QWidget* form, DialogButtons buttons);

}  // namespace qel::foundation::ui

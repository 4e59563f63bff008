#pragma once
// Position and size of the main window ("frmQelMain") and the viewer ("frmView") across
// runs, told apart by objectName(), stored in twips in the configuration store.
class QWidget;

namespace qel::foundation {
struct MainContext;
}

namespace qel::foundation::ui {

// Stores the window's client-area position and size, only in the normal state
// (Qt::WindowNoState). Other forms are not stored.
void ScrUty_SavingFormPosition(MainContext& ctx, QWidget* form);

// Restores them onto the client area, kept on the window's screen and then whole on it (see
// keepWholeOnScreen); a failed read puts the window at the top-left corner of the screen
// with its size unchanged.
void ScrUty_LoadingFormPosition(MainContext& ctx, QWidget* form);

}  // namespace qel::foundation::ui

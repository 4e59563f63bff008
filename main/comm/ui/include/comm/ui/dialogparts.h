#pragma once
// Pieces the communication dialogs' Qt forms share: a list widget as the routines' list box,
// captions of labels and buttons, the status bar's text, the hourglass, the layout items of
// the controls, and the placement near the main window or at the point of a drop.
#include "comm/mainwindowservices.h"

#include "foundation/ncprog.h"
#include "foundation/ui/qtlayout.h"

#include <map>
#include <memory>
#include <string>

class QListWidget;
class QStatusBar;
class QWidget;

namespace qel::comm::ui {

// A list widget as the routines' list box (plain text items).
class WidgetListBox : public foundation::ListBox {
public:
    explicit WidgetListBox(QListWidget* list) : list_(list) {}
    void clear() override;
    void addItem(const std::string& text) override;
    int count() const override;
    std::string item(int i) const override;

private:
    QListWidget* list_;
};

// The caption of a form (its title), a label, a button or a group box; other widgets have
// none.
void setWidgetCaption(QWidget* form, QWidget* w, const std::string& text);
std::string widgetCaption(const QWidget* form, const QWidget* w);

// The status bar's text (empty: cleared), repainted at once.
void showStatusText(QStatusBar* bar, const std::string& text);

// The hourglass over the application while a transfer runs; restored when it ends or when
// the owner goes.
class WaitCursor {
public:
    WaitCursor() = default;
    ~WaitCursor() { set(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void set(bool on);

private:
    bool on_ = false;
};

// The layout items of a form's controls, made at their first use.
template <typename Control>
class LayoutItems {
public:
    foundation::LayoutItem& of(Control c, QWidget* w) {
        auto it = items_.find(c);
        if (it == items_.end())
            it = items_.emplace(c, std::make_unique<foundation::ui::QtLayoutItem>(w)).first;
        return *it->second;
    }

private:
    std::map<Control, std::unique_ptr<foundation::ui::QtLayoutItem>> items_;
};

// Moves the laid-out dialog near the main window (1000 twips right of and below its corner,
// on the screen); after a drop (offset not 0) to the drop point instead, kept inside the
// main window.
void placeDialog(QWidget* dialog, const MainWindowServices& main, double offsetX, double offsetY);

}  // namespace qel::comm::ui

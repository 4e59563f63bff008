#pragma once
// What the Qt forms of the dialogs over a core share: the dialog's first show, resize and
// move reaching the core, labels of plain text, a list widget as the routines' list box,
// captions, texts, check marks and visibility of the controls, the status bar's text, the
// hourglass and the layout items of the controls.
#include "foundation/ncprog.h"
#include "foundation/ui/qtlayout.h"

#include <QDialog>
#include <QLabel>

#include <map>
#include <memory>
#include <string>

class QListWidget;
class QStatusBar;

namespace qel::foundation::ui {

// A modal dialog with a title bar only (setDialogFrame), owned by owner. After its first show has been
// painted, firstShown runs once (the focus it starts with); resize and move events reach
// resized and moved only once the form has been laid out (markLaidOut). An Alt+key that no
// enabled control takes (the access key of a greyed button) types nothing into its text
// boxes.
class CoreDialog : public QDialog {
public:
    explicit CoreDialog(QWidget* owner);

protected:
    void markLaidOut() { laidOut_ = true; }
    virtual void firstShown() {}
    virtual void resized() {}
    virtual void moved() {}

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool laidOut_ = false;
    bool firstShow_ = true;
};

// A label named name that shows its text as it stands (names from a CNC or a server never
// become markup).
QLabel* plainLabel(QWidget* parent, const QString& name);

// A label of plain text that shows a caption and a path after it. Shown, a path the label's
// width cannot hold is shortened from its start behind an ellipsis, so that its end stays (a
// hidden label holds the whole text, for the layout); where the caption leaves no room for it,
// the caption gives way to the path's end. The whole path is the tool tip, in lines that fit
// the screen. Any other text set later shows as a plain label's.
class PathLabel : public QLabel {
    Q_OBJECT
public:
    PathLabel(QWidget* parent, const QString& name);
    // shownPath is the path as the label shows it, wholePath the one its tool tip shows.
    void setCaptionAndPath(const QString& caption, const QString& shownPath, const QString& wholePath);
    // The caption and the whole path, or the text set later: what the label stands for.
    QString wholeText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showFitting();

    QString caption_;
    QString path_;
    QString shown_;  // the text last shown with a path; another text means it was replaced
};

// Shows a caption and a path in w when it is a path label; false for any other widget.
bool setPathCaption(QWidget* w, const QString& caption, const QString& shownPath,
                    const QString& wholePath);

// A list widget as the routines' list box (plain text items).
class WidgetListBox : public ListBox {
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

// The text of a line edit; other widgets have none and take none.
std::string widgetText(const QWidget* w);
void setWidgetText(QWidget* w, const std::string& text);
void selectWidgetText(QWidget* w);

// The check mark of a check box or option button; other widgets have none.
bool widgetChecked(const QWidget* w);
void setWidgetChecked(QWidget* w, bool checked);

// Whether the form is shown, or a control of it would be shown with it.
bool widgetVisible(const QWidget* form, const QWidget* w);

// The status bar's text (empty: cleared), repainted at once.
void showStatusText(QStatusBar* bar, const std::string& text);

// The hourglass over the application while a routine runs; restored when it ends or when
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
    LayoutItem& of(Control c, QWidget* w) {
        auto it = items_.find(c);
        if (it == items_.end()) it = items_.emplace(c, std::make_unique<QtLayoutItem>(w)).first;
        return *it->second;
    }

private:
    std::map<Control, std::unique_ptr<QtLayoutItem>> items_;
};

}  // namespace qel::foundation::ui

#pragma once
// The about box of the configuration program: the versions of the suite and of the
// program, the language in use and the component version list, which a double click
// copies to the clipboard. Built anew at each opening.
#include <QDialog>

#include <string>

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

namespace qel::conftool {
struct ConfContext;
}

namespace qel::conftool::ui {

class FrmAbout : public QDialog {
public:
    FrmAbout(ConfContext& ctx, QWidget* parent = nullptr);

    QLabel* imgIcon;
    QLabel* lblVersion;
    QLabel* lblTitle;
    QListWidget* lstVersion;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;
    QLabel* lblDisclaimer;

private:
    void lstVersion_DblClick();
    ConfContext& ctx_;
};

// A horizontal scroll bar for a list whose longest line (and four blanks) is wider than it.
void SetHorizonScrollToList(QWidget* frm, QListWidget* aListBox);

}  // namespace qel::conftool::ui

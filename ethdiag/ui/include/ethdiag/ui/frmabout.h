#pragma once
// The about box of the diagnosis program: title, version and the outside libraries found at
// start-up. Not modal; OK, Enter and Esc close it.
#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace qel::ethdiag {
struct ProbeContext;
}

namespace qel::ethdiag::ui {

class FrmAbout : public QDialog {
public:
    FrmAbout(const ProbeContext& ctx, QWidget* parent);

    QLabel* picIcon;
    QLabel* lblTitle;
    QLabel* lblVersion;
    QLabel* lblDllVersion;
    QLabel* lblDescription;
    QLabel* lblDisclaimer;
    QPushButton* cmdOK;
    QPushButton* cmdSysInfo;
};

}  // namespace qel::ethdiag::ui

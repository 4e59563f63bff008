#pragma once
// The foundation's forms: the splash of the start, the overwrite dialog and the about box,
// and the program icon they show.
#include "foundation/ncoverwrite.h"

#include <QDialog>
#include <QIcon>
#include <QWidget>

class QLabel;
class QPushButton;

namespace qel::foundation {
struct MainContext;
}

namespace qel::foundation::ui {

// The program's icon, drawn at the usual sizes.
QIcon programIcon();

// The splash shown while the main window is built: frameless, on top, without a task-bar
// entry; the icon and "Starting ..." laid out in twips, centred horizontally, 3885 twips
// from the top of the screen. It goes for good before any box or dialog of the start shows.
class FrmStartup : public QWidget {
public:
    FrmStartup(MainContext& ctx, const QIcon& icon);

    QLabel* imgStartUp;
    QLabel* lblMessage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The overwrite dialog: asks whether the existing item may be replaced (mode 0) or tells
// that it cannot be (mode 1). The inputs are read when it is made.
class FrmMsg : public QDialog {
public:
    FrmMsg(MainContext& ctx, const OverwriteInputs& inputs, QWidget* owner);
    ~FrmMsg() override;

    // 6 Yes, 1 Yes to All, 7 No or OK, 2 Cancel (also Esc and a close of the window);
    // readable after the dialog has closed.
    int32_t PushButton() const { return pushButton_; }

    QLabel* pctOverWrite;
    QLabel* lblFirst;
    QLabel* lblSecond;
    QLabel* lblFileDest;
    QLabel* lblSizeDest;
    QLabel* lblDateDest;
    QLabel* lblThird;
    QLabel* lblFileSrc;
    QLabel* lblSizeSrc;
    QLabel* lblDateSrc;
    QPushButton* cmdFirst;
    QPushButton* cmdSecond;
    QPushButton* cmdThird;
    QPushButton* cmdCan;

    void done(int r) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Set_Captions();
    void Arrange_Controls();
    void press(int32_t value);
    void popCursor();

    MainContext& ctx_;
    OverwriteInputs in_;
    int32_t pushButton_ = 0;
    bool mPainted_ = false;
    bool cursorPushed_ = false;
};

// OverwriteDialog over FrmMsg, centred on owner.
class FrmMsgDialog : public OverwriteDialog {
public:
    FrmMsgDialog(MainContext& ctx, QWidget* owner) : ctx_(ctx), owner_(owner) {}
    int32_t show(const OverwriteInputs& inputs) override;

private:
    MainContext& ctx_;
    QWidget* owner_;
};

// The version dialog: the owner's icon, the product name and version, the copyright
// line and OK; placed 1000 twips right of and below the owner, kept on the screen.
class FrmAbout : public QDialog {
public:
    FrmAbout(MainContext& ctx, QWidget* owner);

    // text 0, two blanks, "Version " and major.minor.patch as "0.00.00".
    static std::string appNameText(const std::string& productName);

    QLabel* imgIcon;
    QLabel* lblAppName;
    QLabel* lblCopyright;
    QPushButton* cmdOK;
};

}  // namespace qel::foundation::ui

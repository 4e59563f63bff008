#pragma once
// The configuration window: one machine entry at a time on four pages (machine, CNC-library
// link, data server, display), the machine selector above and Save, Cancel and End below.
#include "conftool/entrychecks.h"

#include "foundation/confio.h"

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace qel::foundation {
class RtError;
}

namespace qel::conftool {
struct ConfContext;
}

namespace qel::conftool::ui {

class FrmSelectFolder;

// What the window hands on to the windows of the maintenance and help menus.
struct FrmMainHooks {
    // The backup/restore window, shown modally over the window (null: the menu item is hidden).
    std::function<void(class FrmMain&)> showBackupRestore;
    // The about box (null: the menu item is hidden).
    std::function<void(class FrmMain&)> showAbout;
    // The window is up (tests).
    std::function<void(class FrmMain&)> shown;
};

class FrmMain : public QMainWindow, public InvalidDataView {
public:
    FrmMain(ConfContext& ctx, FrmSelectFolder* picker, FrmMainHooks hooks = {});
    ~FrmMain() override;

    // The load handler: false when the process must end at once (a configuration read
    // failed; the store's box has been shown).
    bool Form_Load();

    // Reasons of LoadMcnData and SaveMcnData.
    enum Reason : int32_t { kLoad = 1, kCancel = 2, kSave = 3, kChangeMachine = 4, kEnd = 5 };
    bool LoadMcnData(int32_t reason);
    bool LoadMcnData_ByRestore() { return LoadMcnData(kLoad); }
    bool SaveMcnData(int32_t reason);

    void OperationEnable(bool enable);
    void SetRestored() { mRestored = true; }
    bool restored() const { return mRestored; }
    void DisplayInvalidData(int32_t mcnNo, int32_t tab) override;

    // The commands.
    void cmdSave_Click();
    void cmdCancel_Click();
    // End: offers to save; on success the program's windows unload. True when it ended.
    bool cmdEnd_Click();
    void mnuBkupRstr_Click();
    void mnuVersion_Click();
    void cmdSetupByComm_Click();
    // The link checks: Ethprobe started with the page's values.
    void cmdConfirmNoxapi2Comm_Click();
    void cmdConfirmDataServerComm_Click();
    void cmdViewDefaultFolder_Click();

    // Unloads every window of the program: writes the position, releases the objects. The
    // event loop ends when the window closes.
    void frmMain_UnloadForms();
    // The same without any question, for a signal: nothing is saved but the position.
    void unloadWithoutQuestions();
    bool unloaded() const { return unloaded_; }

    // The input rules.
    void ClampFtpHostName(bool ask);
    void optStartupDispDevice_Click(int index);
    void chkUseProgMem_Click();
    void chkUseDataServer_Click();
    void chkAccessCode_Click();
    // Applies the leave rule of the box holding the focus; false when it refuses.
    bool leaveRuleOk();

    // Places another window centred over this one.
    void CenterForm(QWidget* other) const;

    // The machine shown (the one the controls belong to).
    int32_t shownMcnNo() const { return shownMcnNo_; }
    int32_t mPrevEthernetTypeIndex = -1;

    // Controls, by their names.
    QLabel* lblMcnNo;
    QComboBox* cmbMcnNo;
    QTabWidget* tabMain;
    std::array<QWidget*, 4> frTab{};
    QLabel* lblMcnName;
    QLineEdit* txtMcnName;
    QLabel* lblCncType;
    QComboBox* cmbCncType;
    QLabel* lblControlPath;
    QComboBox* cmbControlPath;
    QCheckBox* chkUseProgMem;
    QGroupBox* frProgMem;
    QLabel* lblEthernetType;
    QComboBox* cmbEthernetType;
    QLabel* lblCncHostName;
    QLineEdit* txtCncHostName;
    QLabel* lblNoxlibPortNo;
    QLineEdit* txtNoxlibPortNo;
    QLabel* lblNoxlibTimeout;
    QLineEdit* txtNoxlibTimeout;
    QCheckBox* chkAccessCode;
    QLineEdit* txtAccessCode;
    QGroupBox* frOnumDigits;
    std::array<QRadioButton*, 2> optOnumDigits{};
    QPushButton* cmdConfirmNoxapi2Comm;
    QPushButton* cmdSetupByComm;
    QCheckBox* chkUseDataServer;
    QGroupBox* frDataServer;
    QLabel* lblFtpIPaddr;
    QLineEdit* txtFtpHostName;
    QLabel* lblFtpUserName;
    QLineEdit* txtFtpUserName;
    QLabel* lblFtpPassword;
    QLineEdit* txtFtpPassword;
    QLabel* lblFtpPortNo;
    QLineEdit* txtFtpPortNo;
    QLabel* lblFtpLoginFolder;
    QLineEdit* txtFtpLoginFolder;
    QPushButton* cmdConfirmDataServerComm;
    QLabel* lblDefaultFolder;
    QLineEdit* txtDefaultFolder;
    QPushButton* cmdViewDefaultFolder;
    QLabel* lblProgIconExtension;
    QLineEdit* txtProgIconExtension;
    QGroupBox* frStartupDispDevice;
    std::array<QRadioButton*, 2> optStartupDispDevice{};
    QWidget* frBottomButtons;
    QPushButton* cmdSave;
    QPushButton* cmdCancel;
    QPushButton* cmdEnd;
    QMenu* mnuFile;
    QAction* mnuCancel;
    QAction* mnuSave;
    QAction* mnuEnd;
    QMenu* mnuMaintenance;
    QAction* mnuBkupRstr;
    QMenu* mnuHelp;
    QAction* mnuVersion;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct DataIoParam {
        int32_t Mode = 1;  // 1 record to controls, 2 controls to record
        bool Changed = false;
    };

    void buildControls();
    void LoadResource();
    void frmMain_ArrangeLayout();
    void InitializeControl();
    void frmMain_ShowTabPage(int tab);
    void tabMain_Click();
    void frmMain_SelectMachine();
    void cmbEthernetType_Click();

    bool DataIo_McnInfo(DataIoParam& p);
    bool DataIo_ProgramMemory(DataIoParam& p);
    bool DataIo_DataServer(DataIoParam& p);
    bool DataIo_Display(DataIoParam& p);
    void SetDataToControl(QWidget* control, const std::string& value);
    // False after a report; changed/value/changeText filled otherwise.
    bool CheckDataChange(QWidget* control, bool& changed, std::string& value, std::string& changeText,
                         int16_t compare = 1);
    // Runs a mode-2 row: true when the control changed (value filled).
    bool takeRow(DataIoParam& p, QWidget* control, int16_t compare, std::string& value, bool logChange = false);

    // An option selected by program: the sibling is cleared, a newly selected option's
    // click handler runs.
    void setOption(QRadioButton* option, bool on);
    void optionClicked(QRadioButton* option);
    void setComboIndexQuietly(QComboBox* combo, int index);

    void errorReport(const std::string& label, const foundation::RtError* current = nullptr);
    void installRules();
    // The leave rule of a box: true when it refuses (its page, the focus and its message
    // come back once the change of focus has ended).
    bool runLeaveRule(QLineEdit* box);
    QLabel* labelOf(const QLineEdit* box) const;
    // Why a box cannot be left: empty (min > max), or a number outside min to max.
    std::string leaveRuleMessage(const QLineEdit* box, int32_t min, int32_t max) const;
    static constexpr int32_t kTextLeaveEmpty = 319;
    static constexpr int32_t kTextLeaveRange = 320;
    bool filterKey(QLineEdit* box, char32_t key, const std::string& text);
    // Watches each newly started link check and reaps it as soon as it ends.
    void watchProbes();

    ConfContext& ctx_;
    FrmSelectFolder* picker_;
    FrmMainHooks hooks_;
    bool mRestored = false;
    bool loaded_ = false;
    bool unloaded_ = false;
    int32_t shownMcnNo_ = 0;
    // The entry as loaded: a save takes the changed controls into a fresh copy of it, so
    // values of a refused or declined save never reach a later one.
    foundation::clsConfIO_Mcn loadedEntry_;
    int32_t maxMcn_ = 0;
    QLineEdit* refusedBox_ = nullptr;
    std::vector<pid_t> watchedProbes_;
};

}  // namespace qel::conftool::ui

#pragma once
// The folder and file chooser: a list of roots, the folders along the chosen path with its
// subfolders, the folder's files of the chosen type, and the path chosen. The opener passes
// its wishes and reads the answer through PathDlgValues.
#include "fileops/pathchooser.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qel::foundation {
struct MainContext;
}

namespace qel::fileops::ui {

class FrmPath : public QDialog {
public:
    // startFolder empty: the process's current folder. roots empty: "/", the home folder and
    // the mounted volumes.
    FrmPath(foundation::MainContext& ctx, PathDlgValues& values, QWidget* owner, FolderLister lister = {},
            std::string startFolder = {}, std::vector<std::string> roots = {});

    // False when the mode was refused: the values then say cancelled, and the chooser is not
    // to be shown.
    bool Form_Load();

    QLabel* lblDir;
    QLabel* lblDirPath;
    QListWidget* dirBox;
    QListWidget* fileBox;
    QLabel* lblDrive;
    QComboBox* driveBox;
    QLabel* lblFilter;
    QComboBox* cmbFilter;
    QPushButton* cmdOK;
    QPushButton* cmdCAN;

    // The folder the lists show.
    const std::string& folder() const { return folder_; }
    // The folder list moves to folder (as a double click on it would); false when the user
    // gave up after the error box.
    bool dirBox_Change(const std::string& folder);
    // The drive list's entry chosen.
    void driveBox_Change(int index);
    const std::vector<std::string>& roots() const { return roots_; }

    void done(int r) override;

private:
    void Set_Captions();
    void Set_FilterList(const std::string& filter);
    void Arrange_Controls();
    void Show_SelectedPath();
    int32_t Show_PathError(int32_t code, const std::string& errorText, const std::string& item);
    void fillFolderList();
    void fillFileList();
    void selectDriveOf(const std::string& path);
    void cmbFilter_Click();
    void cmdOK_Click();
    std::string text(int32_t n) const;

    foundation::MainContext& ctx_;
    PathDlgValues& values_;
    FolderLister lister_;
    std::vector<std::string> roots_;
    std::string folder_;
    FolderEntries entries_;
    std::vector<std::string> mFilterPatterns;
    std::string pattern_ = "*.*";
    bool mInArrange = false;
    bool inDrive_ = false;
    bool finished_ = false;
};

// Shows the chooser modally over owner and leaves the answer in values.
void PathDlg_Show(foundation::MainContext& ctx, PathDlgValues& values, QWidget* owner);

}  // namespace qel::fileops::ui

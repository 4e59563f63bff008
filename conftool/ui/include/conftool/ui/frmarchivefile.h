#pragma once
// The save and open dialog of a backup archive: the folders, the chosen folder's files of the
// chosen type, the file name and the type. Names are kept by their bytes, so an archive or a
// folder whose name is no UTF-8 is listed and chosen as it is. No default extension is added:
// a name typed without ".sca" is used as typed.
#include "conftool/ui/foldertree.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qel::conftool {
struct ConfContext;
}

namespace qel::conftool::ui {

class FrmArchiveFile : public QDialog {
public:
    // save: the dialog of a backup (a new name may be typed, an existing file is replaced only
    // after a question); else that of a restore (an existing file only). It opens at folder
    // (the process's current folder when empty or no folder).
    FrmArchiveFile(ConfContext& ctx, bool save, const std::string& folder, QWidget* parent = nullptr);

    // After OK: the chosen file's path.
    const std::string& path() const { return path_; }
    // The folder whose files are listed.
    std::string folder() const { return dirListBox->currentFolder(); }

    // OK: takes the name (a folder's name opens that folder instead); false while the dialog
    // stays open.
    bool cmdOK_Click();

    QLabel* lblFolder;
    FolderTree* dirListBox;
    QListWidget* lstFiles;
    QLabel* lblFileName;
    QLineEdit* txtFileName;
    QLabel* lblFileType;
    QComboBox* cmbFileType;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void fillFiles();
    void fileChosen(QListWidgetItem* item);
    std::string typedName() const;
    // Text n with the path for "%1", with buttons; the answer.
    int32_t ask(int32_t text, const std::string& path, int32_t buttons);

    ConfContext& ctx_;
    bool save_;
    std::string picked_;  // the name of the file last chosen in the list
    std::string path_;
};

}  // namespace qel::conftool::ui

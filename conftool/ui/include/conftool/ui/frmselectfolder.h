#pragma once
// The folder picker of the default PC folder: the mounted volumes above, the folders of one
// volume below, OK and Cancel. It has no close button: it is left through its buttons.
#include "conftool/ui/foldertree.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace qel::foundation {
class Resource;
}

namespace qel::conftool {
struct ConfContext;
}

namespace qel::conftool::ui {

class FrmSelectFolder : public QDialog {
public:
    FrmSelectFolder(ConfContext& ctx, QWidget* parent = nullptr);

    void LoadResource(foundation::Resource& res, ConfContext& ctx);

    // Prepares the picker with a folder text: it opens there when it names a folder, at the
    // application folder when it names nothing (or is empty).
    void pDisplayFolder(const std::string& folder);
    // After OK the folder opened in the list (no trailing "/" but for the root); after
    // Cancel the text given to pDisplayFolder.
    const std::string& pSelectFolder() const { return selectFolder_; }

    // The folder the list has opened.
    std::string currentFolder() const;
    void setCurrentFolder(const std::string& folder);

    QLabel* lblDrive;
    QComboBox* drvListBox;
    QLabel* lblFolder;
    FolderTree* dirListBox;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void drvListBox_Change();
    void cmdOK_Click();
    void selectDriveOf(const std::string& folder);

    ConfContext& ctx_;
    std::string displayFolder_;
    std::string selectFolder_;
};

}  // namespace qel::conftool::ui

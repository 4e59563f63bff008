#pragma once
// The backup and restore window: Backup, Restore and End in a fixed modal dialog without
// a task-bar entry, made hidden once and shown again for each use.
#include "conftool/bkuprstr.h"

#include <QDialog>

#include <memory>

class QPushButton;

namespace qel::foundation {
class Resource;
}

namespace qel::conftool::ui {

// The archive dialogs: the save dialog of a backup and the open dialog of a restore, each
// opening at the folder the last one was left in.
class ArchiveFileChooser : public FileChooser {
public:
    ArchiveFileChooser(ConfContext& ctx, QWidget* parent) : ctx_(ctx), parent_(parent) {}
    bool chooseSave(std::string& path) override { return choose(path, true); }
    bool chooseOpen(std::string& path) override { return choose(path, false); }

private:
    bool choose(std::string& path, bool save);
    ConfContext& ctx_;
    QWidget* parent_;
    std::string folder_;
};

class FrmBkupRstr : public QDialog {
public:
    // chooser: null for the archive dialogs.
    FrmBkupRstr(ConfContext& ctx, FileChooser* chooser = nullptr, QWidget* parent = nullptr);
    ~FrmBkupRstr() override;

    void LoadResource(foundation::Resource& res, ConfContext& ctx);
    // Set after a restore replaced the configuration file (the caller ends the program).
    bool restored() const { return restored_; }
    void clearRestored() { restored_ = false; }

    BkupRstr& logic() { return *logic_; }

    QPushButton* cmdBackup;
    QPushButton* cmdRestore;
    QPushButton* cmdEnd;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ConfContext& ctx_;
    std::unique_ptr<ArchiveFileChooser> dialogs_;
    std::unique_ptr<BkupRstr> logic_;
    bool restored_ = false;
};

}  // namespace qel::conftool::ui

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

// The archive dialogs as Qt file dialogs (filters text 153 "(*.sca)" and text 154 "(*)",
// the overwrite question on, no default suffix).
class QtFileChooser : public FileChooser {
public:
    QtFileChooser(ConfContext& ctx, QWidget* parent) : ctx_(ctx), parent_(parent) {}
    bool chooseSave(std::string& path) override;
    bool chooseOpen(std::string& path) override;

private:
    QString filter() const;
    ConfContext& ctx_;
    QWidget* parent_;
};

class FrmBkupRstr : public QDialog {
public:
    // chooser: null for the Qt file dialogs.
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
    std::unique_ptr<QtFileChooser> qtChooser_;
    std::unique_ptr<BkupRstr> logic_;
    bool restored_ = false;
};

}  // namespace qel::conftool::ui

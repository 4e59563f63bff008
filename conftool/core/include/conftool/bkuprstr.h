#pragma once
// Backup and restore of the suite's data folders: a backup packs the configuration, the
// temporary files, the language files, the program logs and the CNC library's logs into
// one archive; a restore puts back the archive's configuration file only, after keeping
// the current one in a time-stamped folder, upgrades it and resets the language.
#include "conftool/copyfiles.h"
#include "conftool/tarvctrl.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace qel::conftool {

struct ConfContext;

// The save and open dialogs of the archive; tests script them.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // True and the chosen path; false for a cancel.
    virtual bool chooseSave(std::string& path) = 0;
    virtual bool chooseOpen(std::string& path) = 0;
};

class BkupRstr {
public:
    BkupRstr(ConfContext& ctx, FileChooser& chooser);

    // The two commands. Restore: true when the configuration file was replaced.
    void cmdBackup_Click();
    bool cmdRestore_Click();

    bool CreateBkupFolderContents(const std::string& staging, bool fill);
    bool ResetLanguageToSystemDefault();

    std::string stagingFolder() const;  // <data>/BkupRstr/
    std::string extractFolder() const;  // <data>/Temp/BkupRstr/Setting
    std::string unpackFolder() const;   // <data>/Temp/BkupRstr/
    std::string keepRoot() const;       // <data>/Setting/Bkup

    // The time of a restore (tests); null: local time now.
    std::function<std::tm()> clock;

    TarvCtrl& archiver() { return tarv_; }
    CopyFiles& copier() { return copy_; }

    // Largest configuration file a restore takes.
    static constexpr uint64_t kConfigSizeCap = 8ull << 20;

private:
    bool SelectArchiveFile(std::string& path, bool save);
    void box(const std::string& text);
    bool confirm(int32_t what);
    // True when path lies inside folder: one of its folders is that folder (device and inode),
    // or its canonical path begins with the folder's (whole components).
    static bool inside(const std::string& path, const std::string& folder);
    std::string makeKeepFolder(std::string& failure);
    // Removes what a restore leaves in the staging folders under Temp (the unpacked
    // configuration entry, the unpacker's and the archiver control's temporaries) and
    // nothing else; the archive chosen stays wherever it lies: 0 or an errno value.
    int clearUnpacked(const std::string& archive);
    static bool isTempArchiveName(const std::string& name);
    // makeFolder that notes a folder it made in madeFolders_: 0 or an errno value.
    int makeOwnFolder(const std::string& folder);
    // Removes the folders this run made, deepest first, as far as they are empty.
    void removeMadeFolders();

    ConfContext& ctx_;
    FileChooser& chooser_;
    TarvCtrl tarv_;
    CopyFiles copy_;
    std::vector<std::string> madeFolders_;
};

}  // namespace qel::conftool

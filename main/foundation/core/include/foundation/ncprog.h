#pragma once
// The common routines of the main program: CNC family and data file names, the result
// file of folder transfers, the machine's display record, the common error box, the CNC
// type check, the CNC memory and memory-card names and checks, path, file and INI helpers,
// and the selection and transfer lists.
#include "foundation/ncservices.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace qel::foundation {

struct MainContext;
class OverwriteDialog;
class RtError;

// What the routines reach: the program's objects, the session's values and the neighbours
// (either may be null where a routine does not need it).
struct NcProgEnv {
    MainContext& ctx;
    SessionState& state;
    CncCommServices* comm = nullptr;
    FtpClientServices* ftp = nullptr;
    OverwriteDialog* overwriteDialog = nullptr;
};

// ---- CNC family, data file names, result files ----

// "KR41e", "KR64e", "KR8eV", "KR27e", "QXe", "KR27", "KR8" or "OTHER".
std::string modNcProg_GetCncFamily(const std::string& cncType);

// The FTP client's transfer type from the option: 2 binary when set, else 1 text.
void modNcProg_SetFtpTransferType(NcProgEnv& env);

struct DataTypePath {
    int16_t nDataType = 0;
    int16_t nPathNo = 0;
};

struct DataFileName {
    std::string sFileName;
    int16_t nDataType = 0;
    int16_t nPathNo = 0;
    bool operator==(const DataFileName&) const = default;
};

// The file names of the listed data items (path 0 becomes 1); an item without a name is
// shown in a box and skipped. The count, or -1 after a reported failure. An empty input
// gives 0.
int32_t modNcProg_Convert_DataFileNameA(MainContext& ctx, const std::vector<DataTypePath>& items,
                                        std::vector<DataFileName>& names);
int32_t modNcProg_Convert_DataFileNameB(MainContext& ctx, const std::vector<DataTypePath>& items,
                                        std::vector<DataFileName>& names);

// One line of a folder-transfer result file as read back.
struct DownUpResultLine {
    std::string sLine;
    std::string sField1;  // CNC-side path
    std::string sField3;  // result
    std::string sField2;  // status
    bool bFolder = false;
    std::string sRest;    // the message
};

// Writes "path;status;result;message" CR LF (CR and LF inside a field become blanks).
// False after the box "Error WriteDownUpResultFile".
bool modNcProg_WriteDownUpResultFile(MainContext& ctx, std::ostream& out, const std::string& path,
                                     int32_t status, int32_t result, const std::string& message);

// Reads every line (CR LF or LF). folderCreated: some folder line has status and result
// 0. False after a box on failure; the lines read so far stay in lines.
bool modNcProg_ReadDownUpResultFile(MainContext& ctx, const std::string& path, bool& folderCreated,
                                    std::vector<DownUpResultLine>& lines);

struct McnDisplayInfo {
    int16_t nDispType = 0;
    std::string sDefFolder;
    std::string sMainExt;
    std::string sSubExt;
    std::string sListExt;
    std::string sReserve;
};

void modNcProg_ClearMcnDisplayInfo(McnDisplayInfo& info);
// The current machine's (gConfMcn) start-up PC folder and program extension.
bool modNcProg_GetMcnDisplayInfo(MainContext& ctx, int32_t mcnNo, McnDisplayInfo& info);

// The common error box and log line: "module: routine", the arguments, then the pending
// error's description and "[number]", and then gPendingErrMsg, which is cleared.
void modNcProg_ShowErrorMessage(MainContext& ctx, const std::string& module, const std::string& routine,
                                const std::string& args, const RtError* pending);

// True when the CNC of the machine is of the configured type; otherwise a logged box.
bool modNcProg_Check_CncType(NcProgEnv& env, int32_t mcnNo, const std::string& cncTypeKey);

// "CNC_MEM" for "KR8eV", else empty.
std::string modNcProg_GetCncMemDrive(const std::string& cncType);
// "//CNC_MEM/USER/PATH<n>/" for "KR8eV", else empty.
std::string modNcProg_GetDefaultNcFolder(const std::string& cncType, int32_t pathNo);

void modNcProg_SetMcdAreaKind(SessionState& state, const std::string& path);
bool modNcProg_IsMcdTextArea(const SessionState& state);
bool modNcProg_IsMcdBinArea(const SessionState& state);

// Index of the card file named name (exactly) in the memory card's table, -1 when none.
int16_t modNcProg_FindMcdFileIndex(const CncCommServices& comm, const std::string& name);

// 0 card present or not needed, 1 card missing (after a box), -1 card missing and the
// drives can no longer be read.
int16_t modNcProg_CheckMemCard(NcProgEnv& env);

void modNcProg_SetNcReloadFlag(SessionState& state, bool flag);
bool modNcProg_GetNcReloadFlag(const SessionState& state);

std::string modNcProg_AreaToMemCardDrive(const std::string& drive);
std::string modNcProg_AreaToMemCardPath(const std::string& path);
std::string modNcProg_MemCardToAreaPath(const SessionState& state, const std::string& path);

// The extended memory option: bit 3 of parameter 9968 and bit 2 of parameter 301.
bool modNcProg_CheckExMemOption(NcProgEnv& env);

// ---- Path, file and INI helpers ----

bool modNcProg_GetPcMemMode(const SessionState& state);
void modNcProg_SetPcMemMode(SessionState& state, bool mode);

// Where a dialog goes (twips): 1000 right of and below the owner, kept on the screen.
struct TwipsPoint {
    double x = 0;
    double y = 0;
};
TwipsPoint modNcProg_PlaceFormNearOwnerTwips(double ownerLeft, double ownerTop, double formWidth,
                                             double formHeight, double screenWidth, double screenHeight);

std::string modNcProg_GetParentPath(const std::string& path, const std::string& separator);

// True for a name from outside (a CNC, a server, a listing) or typed by the user that can be
// one component of a path: not "", "." or "..", and without "/", "\", NUL or another control
// character.
bool isPlainName(const std::string& name);
// A name the user typed for an entry of the folder shown: true when it is a plain name;
// otherwise, after a warning box (with title) that says the name is not valid, false.
bool plainNameTyped(MainContext& ctx, const std::string& name, const std::string& title);
std::string modNcProg_GetLeafName(const std::string& path, const std::string& separator);
std::string modNcProg_GetExtension(const std::string& name);
std::string modNcProg_GetCncDriveName(const std::string& path);

// Creates base + "0000" + extension (then 0001, ...) exclusively with mode 0600 and returns
// its path; empty when 10000 names are taken or the file cannot be created. A "." is put
// in front of an extension without one.
std::string modNcProg_MakeUniqueFileName(const std::string& base, std::string& extension);

// True when any entry (hidden ones and links included) has that path.
bool modNcProg_IsFileExist(const std::string& path);

// Deletes the folder and everything in it; symbolic links are removed, never followed.
// Refuses "", "/" and the home folder. The first failure is shown and gives false.
bool modNcProg_DeleteFolderAll(MainContext& ctx, const std::string& folder);

// The whole value, or def when it is missing or empty.
std::string modNcProg_ReadIniString(const std::string& file, const std::string& section,
                                    const std::string& def, const std::string& key);
// Creates a missing folder (one level), then writes; non-zero on success, 0 on any failure
// (also for CR, LF or NUL anywhere, "]" in the section or "=" in the key).
int32_t modNcProg_WriteIniString(const std::string& section, const std::string& key,
                                 const std::string& value, const std::string& file);

// ---- Selection and transfer lists ----

// A list view of the main window as the collectors see it (items from 0).
class ListViewItems {
public:
    virtual ~ListViewItems() = default;
    virtual int count() const = 0;
    virtual std::string text(int i) const = 0;
    virtual std::string tag(int i) const = 0;       // "DIR" for a folder
    virtual bool selected(int i) const = 0;
    virtual std::string subItem1(int i) const = 0;  // second column: the file's folder
    virtual std::string viewTag() const = 0;        // folder shown, ending in the separator
};

class ListBox {
public:
    virtual ~ListBox() = default;
    virtual void clear() = 0;
    virtual void addItem(const std::string& text) = 0;
    virtual int count() const = 0;
    virtual std::string item(int i) const = 0;
};

struct MemoryListItem {
    std::string text;
    std::string tag;
    bool selected = false;
    std::string subItem1;
};

class MemoryListView : public ListViewItems {
public:
    std::vector<MemoryListItem> items;
    std::string tagText;

    int count() const override { return static_cast<int>(items.size()); }
    std::string text(int i) const override { return items.at(i).text; }
    std::string tag(int i) const override { return items.at(i).tag; }
    bool selected(int i) const override { return items.at(i).selected; }
    std::string subItem1(int i) const override { return items.at(i).subItem1; }
    std::string viewTag() const override { return tagText; }
};

class MemoryListBox : public ListBox {
public:
    std::vector<std::string> items;

    void clear() override { items.clear(); }
    void addItem(const std::string& text) override { items.push_back(text); }
    int count() const override { return static_cast<int>(items.size()); }
    std::string item(int i) const override { return items.at(i); }
};

// The main window's internal clipboard: the names of each side with their folder flags.
struct InternalClipboard {
    MemoryListBox pcNames;
    std::vector<bool> pcFlags;
    MemoryListBox ncNames;
    std::vector<bool> ncFlags;
};

// Copies the entries; gSourceListFlags(i) takes flags(i).
void modNcProg_CopyListBox(SessionState& state, const ListBox& from, ListBox& to,
                           const std::vector<bool>& flags);
// The same with prefix + the text after the last separator.
void modNcProg_CopyListBoxNames(SessionState& state, const ListBox& from, ListBox& to,
                                const std::vector<bool>& flags, const std::string& separator,
                                const std::string& prefix);

// The selected PC files (never folders) with their folders; returns the folder of the last.
std::string modNcProg_CollectPcSelection(const SessionState& state, const ListViewItems& view, ListBox& box,
                                         std::vector<bool>& flags);
// Every selected item with prefix; folders get the view's separator and the flag.
void modNcProg_CollectSelectionWithFolders(const ListViewItems& view, ListBox& box, std::vector<bool>& flags,
                                           const std::string& prefix, bool& hasFolder);
// The selected CNC files with the CNC folder in front (FTP or "KR64e"); returns the folder.
std::string modNcProg_CollectNcSelection(const SessionState& state, const ListViewItems& view, ListBox& box,
                                         std::vector<bool>& flags);
// The selected files with prefix.
void modNcProg_CollectSelectedFiles(const ListViewItems& view, ListBox& box, std::vector<bool>& flags,
                                    const std::string& prefix);

// What a dialog may list of a desktop drop (gDroppedFiles): the items still on disk, in the
// order of the drop, folders only withFolders. Elements without a name are no items. No item
// is ever sent from a folder it does not lie in: items of more than one folder give none.
struct DroppedSource {
    std::string folder;                 // the folder of the items, ending in "/" ("" for none)
    std::vector<DroppedFile> items;     // each directly in folder
    std::vector<std::string> vanished;  // dropped paths no longer on disk
    bool severalFolders = false;
};
DroppedSource modNcProg_DroppedSource(const std::vector<DroppedFile>& dropped, bool withFolders);
// True, after a box, when the drop leaves a dialog nothing to list: its items lie in more
// than one folder (refused), or every one of them is gone (the box names them).
bool modNcProg_RefuseDroppedSource(MainContext& ctx, const DroppedSource& source,
                                   const std::string& title);

}  // namespace qel::foundation

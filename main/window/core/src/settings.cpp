/*
 * Converts between stored display and option records and the session's settings, and derives the
 * start paths. The reading functions take the result code of the read and fall back to defaults
 * when it is not 0; DisplayRecord and OptionRecord go the other way and build records from the
 * session. Flags are stored as 0 or 1, and any nonzero value reads as true.
 */
#include "window/settings.h"

#include "foundation/ncprog.h"
#include "platform/folders.h"

namespace qel::window {

using foundation::clsConfIO_ComDisplay;
using foundation::clsConfIO_ComOption;
using foundation::SessionState;

int32_t EffectivePageSize(int32_t maxFileOnePage) {
    // A value outside 100 to 5000 is replaced by the default, not moved to the nearest bound, so
    // 50 and 9000 give the same size.
    return maxFileOnePage >= 100 && maxFileOnePage <= 5000 ? maxFileOnePage : kDefaultPageSize;
}

DisplaySettings ReadDisplaySettings(int32_t rc, const clsConfIO_ComDisplay& rec) {
    DisplaySettings d;
    if (rc != 0) return d;
    d.toolbar = rec.DispToolBar != 0;
    d.statusBar = rec.DispStatusBar != 0;
    // A splitter position of 0 or less counts as not stored and leaves the default.
    if (rec.SepBarLeft > 0) d.sepBarLeft = rec.SepBarLeft;
    if (rec.FileSepBarTop > 0) d.fileSepBarTop = rec.FileSepBarTop;
    d.upperListMode = rec.UpperFileListMode;
    d.upperSortItem = rec.UpperFileListSortItem;
    d.lowerListMode = rec.LowerFileListMode;
    d.lowerSortItem = rec.LowerFileListSortItem;
    return d;
}

void ApplyOptionRecord(int32_t rc, const clsConfIO_ComOption& rec, SessionState& s) {
    const bool read = rc == 0;
    s.gRefreshBeforeSort = read && rec.RefreshBeforeSort != 0;
    s.gNoMsgPageMove = read && rec.NoMsgPageMove != 0;
    // Kept as read, without the range test of EffectivePageSize.
    s.gMaxFileOnePage = read ? rec.MaxFileOnePage : kDefaultPageSize;
    s.gSpecifyEditor = read && rec.SpecifyEditor != 0;
    s.gEditorCommand = read ? rec.EditorCommand : kDefaultCommand;
    s.gSpecifyViewer = read && rec.SpecifyViewer != 0;
    s.gViewerCommand = read ? rec.ViewerCommand : kDefaultCommand;

    // These four are fixed whatever the record says, and OptionRecord does not write them.
    s.gMultiPathEnable = true;
    s.gSameFolderForPaths = true;
    s.gShowCommMachinesOnly = true;
    s.gConnectOnSelect = true;

    s.gUpperFileListDblClick = read ? rec.UpperFileListDblClick : 0;
    s.gLowerFileListDblClick = 0;
    // Unlike the other flags, the two speed displays are on when the record could not be read.
    s.gNcDispSpeed = !read || rec.NcDispSpeed != 0;
    s.gFtpDispSpeed = !read || rec.FtpDispSpeed != 0;
    s.gFtpTransferType = read && rec.FtpTransferType != 0;
    s.gDirBSizeUnit = 2;
}

clsConfIO_ComDisplay DisplayRecord(const SessionState& s, const DisplayPlaces& places) {
    clsConfIO_ComDisplay rec;
    // The record holds single precision, so a position may lose some digits when stored.
    rec.SepBarLeft = static_cast<float>(places.sepBarLeft);
    rec.FileSepBarTop = static_cast<float>(places.fileSepBarTop);
    rec.DispToolBar = places.toolbar ? 1 : 0;
    rec.DispStatusBar = places.statusBar ? 1 : 0;
    rec.UpperFileListMode = s.gUpperListMode;
    rec.UpperFileListSortItem = s.gUpperSortItem;
    rec.UpperFileListAutoArrange = s.gUpperAutoArrange ? 1 : 0;
    rec.LowerFileListMode = s.gLowerListMode;
    rec.LowerFileListSortItem = s.gLowerSortItem;
    rec.LowerFileListAutoArrange = s.gLowerAutoArrange ? 1 : 0;
    return rec;
}

clsConfIO_ComOption OptionRecord(const SessionState& s) {
    clsConfIO_ComOption rec;
    rec.RefreshBeforeSort = s.gRefreshBeforeSort ? 1 : 0;
    rec.NoMsgPageMove = s.gNoMsgPageMove ? 1 : 0;
    rec.MaxFileOnePage = s.gMaxFileOnePage;
    rec.SpecifyEditor = s.gSpecifyEditor ? 1 : 0;
    rec.EditorCommand = s.gEditorCommand;
    rec.SpecifyViewer = s.gSpecifyViewer ? 1 : 0;
    rec.ViewerCommand = s.gViewerCommand;
    rec.UpperFileListDblClick = s.gUpperFileListDblClick;
    rec.NcDispSpeed = s.gNcDispSpeed ? 1 : 0;
    rec.FtpDispSpeed = s.gFtpDispSpeed ? 1 : 0;
    rec.FtpTransferType = s.gFtpTransferType ? 1 : 0;
    return rec;
}

void Build_StartPaths(SessionState& s, const std::string& appFolder, const std::string& tempFolder) {
    // The data paths below are joined without a separator of their own and rely on this slash.
    s.gAppPath = folders::withTrailingSlash(appFolder);
    const std::string data = s.gAppPath + "TarnProject/Varda/Data/";
    s.gDocwellDirIni = data + "DocwellDir.ini";
    s.gRunguardIni = data + "Runguard.ini";
    s.gTarnViewerIni = data + "TarnViewer.ini";
    // Reads from the file named by gTarnViewerIni, so that path must be set first.
    s.gSharedNcDataRoot = folders::withTrailingSlash(
        foundation::modNcProg_ReadIniString(s.gTarnViewerIni, "SERVER", "", "SHARED_NCDATA_ROOT_DRIVE"));
    s.gTempPath = folders::withTrailingSlash(tempFolder);
}

}  // namespace qel::window

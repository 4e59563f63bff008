#pragma once
// What the main window offers the dialogs that carry out a CNC command: its FTP client and
// the values that client shares, its lists, its folder tree, its icons and its geometry.
// The main window implements it; the window itself and its icons are only named here, so
// the dialogs' core stays free of widgets.
#include "foundation/ncprog.h"

#include <cstdint>
#include <string>
#include <vector>

class QIcon;
class QWidget;

namespace qel::trees {
class clsFtpClient;
struct FtpClientValues;
}  // namespace qel::trees

namespace qel::comm {

// A rectangle in twips (screen coordinates for a window).
struct TwipsRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    // ---- The FTP or data-server connection ----

    // The client of the open connection; null when none is open.
    virtual trees::clsFtpClient* mclsFTP() = 0;
    // 1 when the connection of mclsFTP is usable (connected again when its current folder
    // was lost); with bFlag a new connection from the selected FTP node is tried. 0 when it
    // cannot be had (the client is then released).
    virtual int16_t Comm_Ftp_IsOpen(bool bFlag) = 0;
    // The running command found the data server gone, stalled, refusing the login or
    // cutting a reply: nothing more is sent to it, and the command's end says so once.
    virtual bool ftpServerLost() const { return false; }
    // The listing sizes and the progress total the FTP client shares with the dialogs.
    virtual trees::FtpClientValues& ftpValues() = 0;

    // ---- Icons ----

    // Key of the closed-folder icon of the small-icon list.
    virtual std::string strCloseIcon() const = 0;
    // The small icon of key ("UNDEF", strCloseIcon()); null when the list has none.
    virtual const QIcon* smallIcon(const std::string& key) const = 0;

    // ---- Lists and trees ----

    virtual const foundation::ListViewItems& lvwFile() const = 0;
    virtual const foundation::ListViewItems& lvwNcFile() const = 0;
    // The items stored by the CNC list's Move or Copy, with their folder flags.
    virtual const foundation::ListBox& lstNcFile() const = 0;
    virtual const std::vector<bool>& gNcClipboardFlags() const = 0;
    // Removes the node of key from the CNC-side folder tree; false when there is none.
    virtual bool removeFtpNode(const std::string& key) = 0;

    // ---- The window ----

    virtual double sbarMainHeight() const = 0;     // twips
    virtual TwipsRect geometryTwips() const = 0;   // frame on the screen
    // The owner of the dialogs; null in a program without a main window.
    virtual QWidget* ownerWindow() const = 0;
};

}  // namespace qel::comm

#pragma once
// A main window as the communication dialogs see it: an FTP client set by the test, lists
// and a clipboard in memory, a folder tree of keys, fixed geometry, no window.
#include "comm/mainwindowservices.h"

#include "foundation/ncprog.h"
#include "trees/modftpclient.h"

#include <map>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace qel::comm::test {

class FakeMainWindow : public MainWindowServices {
public:
    // ---- what the test sets ----
    trees::clsFtpClient* ftp = nullptr;
    int16_t ftpOpenResult = 1;
    trees::FtpClientValues values;
    std::string closeIconKey = "CLOSED";
    std::map<std::string, const QIcon*> icons;
    foundation::MemoryListView pcList;
    foundation::MemoryListView ncList;
    foundation::MemoryListBox clipboard;
    std::vector<bool> clipboardFlags;
    std::set<std::string> treeNodes;  // keys of the CNC-side folder tree
    double statusBarHeight = 300;
    TwipsRect rect{1440, 1440, 14400, 10800};
    QWidget* owner = nullptr;
    bool serverLost = false;  // the command found the data server lost

    // ---- what the test reads ----
    std::vector<bool> ftpOpenCalls;        // the flag of each Comm_Ftp_IsOpen
    std::function<void()> onFtpOpen;       // runs in each Comm_Ftp_IsOpen, as its waits would
    std::vector<std::string> removedNodes;

    trees::clsFtpClient* mclsFTP() override { return ftp; }
    int16_t Comm_Ftp_IsOpen(bool bFlag) override {
        ftpOpenCalls.push_back(bFlag);
        if (onFtpOpen) onFtpOpen();
        return ftpOpenResult;
    }
    bool ftpServerLost() const override { return serverLost; }
    trees::FtpClientValues& ftpValues() override { return values; }
    std::string strCloseIcon() const override { return closeIconKey; }
    const QIcon* smallIcon(const std::string& key) const override {
        auto it = icons.find(key);
        return it == icons.end() ? nullptr : it->second;
    }
    const foundation::ListViewItems& lvwFile() const override { return pcList; }
    const foundation::ListViewItems& lvwNcFile() const override { return ncList; }
    const foundation::ListBox& lstNcFile() const override { return clipboard; }
    const std::vector<bool>& gNcClipboardFlags() const override { return clipboardFlags; }
    bool removeFtpNode(const std::string& key) override {
        if (treeNodes.erase(key) == 0) return false;
        removedNodes.push_back(key);
        return true;
    }
    double sbarMainHeight() const override { return statusBarHeight; }
    TwipsRect geometryTwips() const override { return rect; }
    QWidget* ownerWindow() const override { return owner; }

    // Selected items of a list: names ending in "/" are folders (tag "DIR").
    static void select(foundation::MemoryListView& list, const std::vector<std::string>& names,
                       const std::string& separator = "/") {
        list.items.clear();
        list.tagText = "x" + separator;
        for (const std::string& n : names) {
            const bool folder = !n.empty() && n.back() == '/';
            list.items.push_back({folder ? n.substr(0, n.size() - 1) : n, folder ? "DIR" : "", true, ""});
        }
    }
};

}  // namespace qel::comm::test

#pragma once
// The enabled states of the PC list's and the CNC list's context menus and of the
// Communication menu, computed afresh each time a menu opens from a small picture of the
// window: its connection, source, CNC family, options, clipboards and the selections of
// both lists.
#include "window/messages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qel::window {

struct CommandMenuInputs {
    // Selection kinds: 0 nothing, 1 the focused item is a selected file, 2 a file is
    // selected but not focused, 3 folders only.
    int16_t pcSelection = 0;
    int16_t ncSelection = 0;
    bool pcClipboard = false;  // the PC clipboard holds entries
    bool ncClipboard = false;

    bool ncConnected = false;
    bool ftpConnected = false;
    int32_t connKind = 0;   // 1 CNC memory, 2 FTP or data server
    int32_t connMcnNo = 0;  // machine of the CNC side; 0 before any
    int32_t sourceKind = 0;
    int32_t sourceNo = 0;
    std::string cncFamily;
    bool ncDataMode = false;
    bool mcdTextArea = false;  // the CNC side shows the memory card's text area
    int32_t upperDblClick = 0;
    bool specifyEditor = false;
    bool multiPathEnable = false;
    bool connButtonsEnabled = false;  // "CONN_NC" and "CONN_DS" both enabled

    // The CNC location: the focused selected folder item's key (ncKeyFromItem) or the
    // CNC list's tag.
    std::string ncLocationKey;
    bool ncKeyFromItem = false;
    std::string ncListTag;
    std::string ncDirChar = "/";
    std::string pcListTag;

    // Asked only where a rule needs them: the data kind check of the selected CNC data (1
    // deletable) and the machine's path count (nullopt when it cannot be read).
    std::function<int16_t()> deletableData;
    std::function<std::optional<int32_t>()> machinePaths;
};

struct MenuPass {
    std::map<int16_t, bool> enabled;           // shown items (and some hidden ones)
    std::optional<bool> folderTransfer;        // set when the pass decides it
    std::optional<int32_t> pathEntries;        // Change Path entries shown, when decided
    std::string createFolderCaption;
    std::string startEndCaption;               // Communication menu only
};

MenuPass PcContextMenuPass(const CommandMenuInputs& in);
MenuPass NcContextMenuPass(const CommandMenuInputs& in, const TextFn& text);
MenuPass CommMenuPass(const CommandMenuInputs& in, const TextFn& text);

}  // namespace qel::window

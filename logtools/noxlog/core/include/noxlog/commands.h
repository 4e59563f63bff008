#pragma once
// The viewer's command numbers: the menu items, their keys and their status prompts share
// them.
namespace qel::noxlog {

enum Command : int {
    kCmdOpen = 57601,
    kCmdPrint = 57607,
    kCmdCopy = 57634,
    kCmdFind = 57636,
    kCmdAbout = 57664,
    kCmdExit = 57665,
    kCmdJump = 32771,
    kCmdNextPage = 32772,
    kCmdPrevPage = 32773,
    kCmdPageSetting = 32774,
    kCmdClear = 32775,
    kCmdMonitor = 32776,
    kCmdUpdate = 32779,
};

}  // namespace qel::noxlog

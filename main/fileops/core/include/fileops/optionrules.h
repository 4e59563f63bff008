#pragma once
// The options dialog's rules without widgets: the values it edits, the reading of the
// files-per-page box, its key filter, the checks of OK with their messages, and the form a
// chosen program takes in a command box.
#include "foundation/ncservices.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qel::fileops {

inline constexpr int32_t kPageSizeMin = 100;
inline constexpr int32_t kPageSizeMax = 5000;
// Bytes of a command the configuration store keeps.
inline constexpr std::size_t kCommandMaxBytes = 128;

inline constexpr int32_t kErrPageSize = 8262;
inline constexpr int32_t kErrViewerCommand = 8263;
inline constexpr int32_t kErrEditorCommand = 8264;

// The values the dialog edits. The last five have hidden controls and come back unchanged.
struct OptionValues {
    bool gRefreshBeforeSort = false;
    bool gNoMsgPageMove = false;
    int32_t gMaxFileOnePage = 500;
    int32_t gUpperFileListDblClick = 0;
    bool gSpecifyViewer = false;
    std::string gViewerCommand;
    bool gSpecifyEditor = false;
    std::string gEditorCommand;
    bool gNcDispSpeed = true;
    bool gFtpDispSpeed = true;
    bool gFtpTransferType = false;  // binary
    bool gMultiPathEnable = true;
    bool gSamePathFolder = true;
    bool gListSetupMachinesOnly = true;
    bool gClickStartsComm = true;
    int32_t gLowerFileListDblClick = 0;
    bool operator==(const OptionValues&) const = default;
};

OptionValues OptionValuesOf(const foundation::SessionState& s);
void StoreOptionValues(const OptionValues& v, foundation::SessionState& s);

// The box's text read as a number: its leading numeric part (blanks, a sign, digits and a
// fraction; nothing numeric reads 0), rounded half to even. Far values are clamped.
int32_t ReadPageCount(const std::string& text);

// Key codes of a typed character: whether the files-per-page box takes it (backspace and
// Enter; a digit while the box holds fewer than four characters).
bool FilterNumberKey(int32_t keyCode, std::size_t boxLength);

// What OK finds wrong first: 0, or kErrPageSize, kErrViewerCommand, kErrEditorCommand.
struct OptionInput {
    std::string pageText;
    bool specifyViewer = false;
    std::string viewerCommand;
    bool specifyEditor = false;
    std::string editorCommand;
};
int32_t CheckOptions(const OptionInput& in);

// The message of an error of CheckOptions, from the language texts.
std::string OptionErrorText(int32_t error, const std::function<std::string(int32_t)>& text);

// The caption of the files-per-page label: text 188 with its "#" places filled.
std::string PageSizeCaption(const std::function<std::string(int32_t)>& text);

// The text with blanks cut at both ends.
std::string TrimBlanks(const std::string& text);

// Whether a command fits the store.
inline bool CommandFits(const std::string& command) { return command.size() <= kCommandMaxBytes; }

// A chosen program as a command: quoted when it holds blanks or quotes, so splitting the
// command gives the path back as one word.
std::string QuoteProgramPath(const std::string& path);

}  // namespace qel::fileops

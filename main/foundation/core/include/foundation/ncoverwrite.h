#pragma once
// The overwrite confirmation: before something replaces an existing item, decide whether a
// replacement may be offered at all, look up the new item's size and time wherever it lies
// (PC, FTP server, CNC program memory, CNC folder memory, memory card), fill the dialog's
// inputs and ask.
#include "foundation/ncservices.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace qel::foundation {

struct NcProgEnv;

// The modal overwrite dialog: shows the inputs and returns the button pressed (6 Yes,
// 1 Yes to All, 7 No or OK, 2 Cancel).
class OverwriteDialog {
public:
    virtual ~OverwriteDialog() = default;
    virtual int32_t show(const OverwriteInputs& inputs) = 0;
};

// Where the new item lies.
enum OverwritePlace : int32_t {
    kPlaceNone = 0,
    kPlacePc = 1,
    kPlaceCncProgram = 2,
    kPlaceFtp = 3,
    kPlaceFolderMemoryFile = 4,
    kPlaceFolderMemoryFolder = 5,
};

// Attribute bits of the existing item.
enum OverwriteAttribute : int32_t {
    kAttrHidden = 2,
    kAttrSystem = 4,
    kAttrFolder = 16,
};

// The link protocol whose CNC items can be looked up.
inline constexpr const char* kProtocolEthernet = "Marlo1ETHER";

// Both return the dialog's button. path may come back longer: a KR8eV item looked up in
// folder memory gets the default CNC folder in front. env.overwriteDialog must be set.
int32_t modNcProg_ConfirmOverwrite(NcProgEnv& env, int32_t opKind, int32_t place, int32_t attributes,
                                   std::string& path, const std::string& protocol);
// The same with the folder rules of folder memory and the memory card's text area.
int32_t modNcProg_ConfirmOverwrite2(NcProgEnv& env, int32_t opKind, int32_t place, int32_t attributes,
                                    std::string& path, const std::string& protocol);

// The user's locale date-and-time text ("%x %X") of a local time.
std::string localeDateTimeText(const std::tm& local);
std::string localeDateTimeText(const ScrDate& local);

// The program number in a name "O1234": the digits after the first character, all of
// them, within 32 bits. False for anything else.
bool parseProgramNumber(const std::string& name, int32_t& number);

}  // namespace qel::foundation

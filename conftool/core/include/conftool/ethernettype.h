#pragma once
// The Ethernet kinds of a machine's CNC-library link: stored code to display text and back,
// the fill of the kind list and the selection of a stored code's item.
#include "foundation/cnctypecol.h"
#include "foundation/keyedcollection.h"

#include <cstdint>
#include <string>

namespace qel::foundation {
class LogLib;
class PromptService;
}  // namespace qel::foundation

namespace qel::conftool {

class EthernetType {
public:
    explicit EthernetType(foundation::PromptService& prompt) : prompt_(prompt) {}
    ~EthernetType();

    bool pInitialize(foundation::LogLib* log) {
        log_ = log;
        return true;
    }
    bool pTerminate() { return true; }
    static int32_t pEmbedded() { return 1; }
    static int32_t pBoard() { return 2; }

    void pSetRegDispTable(int32_t code, const std::string& text);
    std::string pGetDispStr(int32_t code);
    // -1 for a text the table does not hold.
    int32_t pGetRegStr(const std::string& text);
    void pSetDispNameToComboBox(foundation::ComboTarget& list);
    std::string pSearchDispName(foundation::ComboTarget& list, int32_t code);
    int32_t pSetUnknownTypeString(const std::string& text) {
        unknown_ = text;
        return 0;
    }

    const std::string& mErrorMessage() const { return errorMessage_; }

private:
    void ClearError() { errorMessage_.clear(); }
    void AddErrorMessage(const std::string& routine, const std::string& description);

    foundation::PromptService& prompt_;
    foundation::LogLib* log_ = nullptr;
    foundation::KeyedCollection<std::string> colDispReg_;  // code -> text
    foundation::KeyedCollection<std::string> colRegDisp_;  // text -> code
    std::string unknown_;
    std::string errorMessage_;
};

}  // namespace qel::conftool

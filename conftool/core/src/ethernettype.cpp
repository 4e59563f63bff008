/*
 * Translates between numeric codes and display strings with two collections that mirror each
 * other: colDispReg_ finds the string by the code, colRegDisp_ finds the code by the string.
 * pSetRegDispTable has to fill them before a lookup can succeed. The table and lookup methods
 * clear the last error first, and AddErrorMessage collects, logs and shows a new one.
 */
#include "conftool/ethernettype.h"

#include "foundation/loglib.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "platform/textutil.h"

#include <exception>
#include <memory>

namespace qel::conftool {

using namespace foundation;

namespace {
const std::string kMissingItem = "Invalid procedure call or argument";
}

EthernetType::~EthernetType() {
    colDispReg_.clear();
    colRegDisp_.clear();
}

// Errors add up until the next ClearError, and the whole collected text is logged and shown. A log
// that throws is ignored so that the box still appears.
void EthernetType::AddErrorMessage(const std::string& routine, const std::string& description) {
    std::string text = "EthernetType:" + routine;
    if (!description.empty()) text += "\r\n" + description;
    errorMessage_ = errorMessage_.empty() ? text : errorMessage_ + "\r\n" + text;
    if (log_) {
        try {
            log_->WriteLog(0, errorMessage_);
        } catch (const std::exception&) {
        }
    }
    prompt_.show(errorMessage_, "", kPromptOk);
}

void EthernetType::pSetRegDispTable(int32_t code, const std::string& disp) {
    ClearError();
    const std::string key = std::to_string(code);
    const std::string routine = "pSetRegDispTable(" + key + "," + disp + ")\r\n";
    // A code that is already present ends the call here, so its earlier pair stays intact in both
    // collections.
    if (!colDispReg_.add(std::make_shared<std::string>(disp), key)) {
        AddErrorMessage(routine + "mColDispReg.Add", rtErrorText(kErrDuplicateKey));
        return;
    }
    if (!colRegDisp_.add(std::make_shared<std::string>(key), disp))
        AddErrorMessage(routine + "mColRegDisp.Add", rtErrorText(kErrDuplicateKey));
}

std::string EthernetType::pGetDispStr(int32_t code) {
    ClearError();
    if (auto item = colDispReg_.find(std::to_string(code))) return *item;
    AddErrorMessage("pGetDispStr(" + std::to_string(code) + ")", kMissingItem);
    return unknown_;
}

int32_t EthernetType::pGetRegStr(const std::string& disp) {
    ClearError();
    // The stored text came from std::to_string, so stol can always read it back.
    if (auto item = colRegDisp_.find(disp)) return static_cast<int32_t>(std::stol(*item));
    AddErrorMessage("pGetRegStr(" + disp + ")", kMissingItem);
    return -1;
}

void EthernetType::pSetDispNameToComboBox(ComboTarget& list) {
    ClearError();
    for (const auto& item : colDispReg_.items()) list.addItem(*item);
}

// Selects the entry for the code and returns it in the list's own spelling. An unknown code has
// already been reported by pGetDispStr; a string that is merely absent from the list gives
// unknown_ without an error.
std::string EthernetType::pSearchDispName(ComboTarget& list, int32_t code) {
    ClearError();
    const std::string disp = pGetDispStr(code);
    if (disp.empty()) return unknown_;
    for (int i = 0; i < list.count(); ++i) {
        const std::string item = list.itemText(i);
        if (text::equalsIgnoreCase(item, disp)) {
            list.setCurrentIndex(i);
            return item;
        }
    }
    return unknown_;
}

}  // namespace qel::conftool

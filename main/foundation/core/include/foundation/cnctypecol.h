#pragma once
// The CNC types the suite knows: registry key, display name and type code of each, the
// lookups between them, and the grouped fill of a CNC type combo box.
#include "foundation/keyedcollection.h"

#include <string>
#include <vector>

namespace qel::foundation {

class LogLib;
class PromptService;

struct CncTypeNode {
    std::string mRegStr;   // registry key, e.g. "KR8eV"
    std::string mDispStr;  // display name, e.g. "Series 8e-V"
    std::string mCncType;  // type code, e.g. "8eV"
};

// A combo box as the type table fills it; the ui library adapts QComboBox.
class ComboTarget {
public:
    virtual ~ComboTarget() = default;
    virtual void addItem(const std::string& text) = 0;
    virtual int count() const = 0;
    virtual std::string itemText(int index) const = 0;
    virtual void setCurrentIndex(int index) = 0;
};

class CncTypeCol {
public:
    explicit CncTypeCol(PromptService& prompt) : prompt_(prompt) {}

    bool pInitialize(LogLib* cLog);
    bool pTerminate() { return true; }

    // Adds one row to all three collections, or to none when a key is taken.
    void pSetRegDispTable(const std::string& RegStr, const std::string& DispStr,
                          const std::string& CncType);

    std::string pGetDispStr(const std::string& RegStr);
    std::string pGetRegStr(const std::string& DispStr);
    // The registry key of the row whose type code is CncType (blanks trimmed).
    std::string pGetCncType(const std::string& CncType);

    // "S" names sorted, then "P" names sorted, then the "O" entry (empty when none).
    bool pSetDispNameToComboBox(ComboTarget& cmb);

    // Sorts values[min..max] ascending by byte value.
    void Selectionsort(std::vector<std::string>& values, int min, int max);

    // Selects the item of RegStr (or the unknown-type item); returns its text or empty.
    std::string pSearchDispName(ComboTarget& cmb, const std::string& RegStr);

    void pSetUnknownCncTypeString(const std::string& CncType) { unknown_ = CncType; }

    const std::string& pErrorMessage() const { return errorMessage_; }

    const KeyedCollection<CncTypeNode>& mColRegDisp() const { return colRegDisp_; }
    const KeyedCollection<CncTypeNode>& mColDispReg() const { return colDispReg_; }
    const KeyedCollection<CncTypeNode>& mColCncType() const { return colCncType_; }

private:
    void ClearError() { errorMessage_.clear(); }
    void AddErrorMessage(const std::string& context, const std::string& description);

    PromptService& prompt_;
    LogLib* log_ = nullptr;
    KeyedCollection<CncTypeNode> colRegDisp_;  // by display name
    KeyedCollection<CncTypeNode> colDispReg_;  // by registry key
    KeyedCollection<CncTypeNode> colCncType_;  // by type code
    std::string unknown_;
    std::string errorMessage_;
};

}  // namespace qel::foundation

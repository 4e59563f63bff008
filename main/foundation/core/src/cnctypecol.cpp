/*
 * Keeps rows of three texts, RegStr, DispStr and CncType, and finds a row by any of them.
 * pSetRegDispTable adds a row as one shared node to three collections, one per key; the pGet
 * methods search them and answer an empty text when nothing matches. pSetDispNameToComboBox fills
 * a combo box with the display texts in groups, and pSearchDispName selects the one for a RegStr.
 * Errors gather in errorMessage_, which is logged and shown in a box.
 */
#include "foundation/cnctypecol.h"

#include "foundation/loglib.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "platform/textutil.h"

#include <exception>
#include <memory>

namespace qel::foundation {

bool CncTypeCol::pInitialize(LogLib* cLog) {
    log_ = cLog;
    return true;
}

void CncTypeCol::AddErrorMessage(const std::string& context, const std::string& description) {
    std::string line = "CncTypeCol:" + context;
    if (!description.empty()) line += "\r\n" + description;
    if (!errorMessage_.empty()) errorMessage_ += "\r\n";
    errorMessage_ += line;
    try {
        if (log_) log_->WriteLog(0, errorMessage_);
    } catch (const std::exception&) {
        // The box below still tells the user.
    }
    prompt_.show(errorMessage_, "", kPromptOk);
}

void CncTypeCol::pSetRegDispTable(const std::string& RegStr, const std::string& DispStr,
                                  const std::string& CncType) {
    ClearError();
    // Every key is checked before any collection changes, so a row is in all three
    // collections or in none.
    std::string step;
    if (colRegDisp_.contains(DispStr)) step = "mColRegDisp.Add " + DispStr;
    else if (colDispReg_.contains(RegStr)) step = "mColDispReg.Add " + RegStr;
    else if (colCncType_.contains(CncType)) step = "mColCncType.Add " + CncType;
    // step names the collection that already holds its key; one clash is enough to leave the row
    // out, with a duplicate-key report.
    if (!step.empty()) {
        AddErrorMessage("pSetRegDispTable(" + RegStr + "," + DispStr + "," + CncType + ")\r\n" + step,
                        rtErrorText(kErrDuplicateKey));
        return;
    }
    auto node = std::make_shared<CncTypeNode>(CncTypeNode{RegStr, DispStr, CncType});
    colRegDisp_.add(node, DispStr);
    colDispReg_.add(node, RegStr);
    colCncType_.add(node, CncType);
}

std::string CncTypeCol::pGetDispStr(const std::string& RegStr) {
    ClearError();
    auto node = colDispReg_.find(RegStr);
    return node ? node->mDispStr : std::string();
}

std::string CncTypeCol::pGetRegStr(const std::string& DispStr) {
    ClearError();
    auto node = colRegDisp_.find(DispStr);
    return node ? node->mRegStr : std::string();
}

std::string CncTypeCol::pGetCncType(const std::string& CncType) {
    ClearError();
    // Only this lookup trims its key, and it answers the RegStr of the row, not the type.
    auto node = colCncType_.find(std::string(text::trim(CncType)));
    return node ? node->mRegStr : std::string();
}

// Sorts min to max, both included. Comparison is by bytes, so "Series 16" comes before "Series 8".
// A range outside the vector is reported, unless it is empty, and nothing is sorted.
void CncTypeCol::Selectionsort(std::vector<std::string>& values, int min, int max) {
    if (min < 0 || max >= static_cast<int>(values.size())) {
        if (min <= max) AddErrorMessage("Selectionsort()", rtErrorText(kErrSubscript));
        return;
    }
    for (int i = min; i < max; ++i) {
        int smallest = i;
        for (int j = i + 1; j <= max; ++j)
            if (values[static_cast<std::size_t>(j)] < values[static_cast<std::size_t>(smallest)])
                smallest = j;
        if (smallest != i) std::swap(values[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(smallest)]);
    }
}

bool CncTypeCol::pSetDispNameToComboBox(ComboTarget& cmb) {
    ClearError();
    try {
        std::vector<std::string> series, others;
        std::string other;
        for (const auto& node : colDispReg_.items()) {
            const std::string& name = node->mDispStr;
            if (name.empty()) continue;
            // The first letter puts names into groups: S, then P, each sorted, then one O name,
            // the last one met. Names with another first letter are not listed.
            if (name[0] == 'S') series.push_back(name);
            else if (name[0] == 'P') others.push_back(name);
            else if (name[0] == 'O') other = name;
        }
        // A group without names adds nothing; the others still fill.
        if (!series.empty()) Selectionsort(series, 0, static_cast<int>(series.size()) - 1);
        if (!others.empty()) Selectionsort(others, 0, static_cast<int>(others.size()) - 1);
        for (const auto& n : series) cmb.addItem(n);
        for (const auto& n : others) cmb.addItem(n);
        cmb.addItem(other);
        return true;
    } catch (const std::exception& e) {
        AddErrorMessage("pSetDispNameToComboBox()", e.what());
        return false;
    }
}

std::string CncTypeCol::pSearchDispName(ComboTarget& cmb, const std::string& RegStr) {
    std::string disp = pGetDispStr(RegStr);
    try {
        // Selects the first item with this exact text; with no match the current selection stays
        // and the answer is empty.
        auto select = [&cmb](const std::string& text) -> std::string {
            for (int i = 0; i < cmb.count(); ++i) {
                if (cmb.itemText(i) == text) {
                    cmb.setCurrentIndex(i);
                    return cmb.itemText(i);
                }
            }
            return {};
        };
        // An unknown RegStr, or a display text the box does not hold, falls back to unknown_.
        if (!disp.empty()) {
            std::string found = select(disp);
            if (!found.empty()) return found;
        }
        return select(unknown_);
    } catch (const std::exception& e) {
        AddErrorMessage("pSearchDispName(" + RegStr + ")", e.what());
        return {};
    }
}

}  // namespace qel::foundation

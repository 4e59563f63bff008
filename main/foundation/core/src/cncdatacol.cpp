/*
 * Builds the list of data files that a CNC type and path count call for, and answers lookups on
 * it. Set_CncDataCol comes first: it turns the type into a file form and a bit mask, collects the
 * chosen kinds in stn_, and expands them per path into entries shared by def_, keyed by type and
 * path, and info_, keyed by upper-case file name. The lookups read these collections. Errors
 * gather in errorMessage_, which goes to the log and a box.
 */
#include "foundation/cncdatacol.h"

#include "foundation/loglib.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "platform/textutil.h"

#include <cstdio>
#include <exception>

namespace qel::foundation {
namespace {

// A row's place in its table is its bit in the option mask, so rows must not be reordered. text is
// the number handed to texts_ for the display text, and common marks a kind with one file for all
// paths.
struct Kind {
    int16_t type;
    const char* name;
    int32_t text;
    bool common;
    bool deletable;
    int16_t downOrder;
};

// Text-file form, by bit.
constexpr Kind kTextKinds[] = {
    {1, "TOOLOFST", 641, false, false, 0}, {4, "MACRO", 642, false, false, 0},
    {5, "EXT_WKZ", 643, false, false, 0},  {12, "TOOL_MNG", 685, true, true, 2},
    {13, "MAGAZINE", 686, true, true, 3},  {14, "STATUS", 687, true, false, 0},
    {15, "CUSTOMIZ", 688, true, false, 0}, {19, "DISPCSTM", 689, true, false, 0},
    {20, "POSNAME", 690, true, false, 0},  {21, "POINTPOS", 691, true, false, 0},
    {25, "TOOLGEOM", 692, true, false, 1}, {43, "TOOLSIZE", 693, false, false, 0},
};

// Data-file form, by bit.
constexpr Kind kDataKinds[] = {
    {1, "TOOLOFST", 641, false, false, 0},
    {4, "MACROVAR", 642, false, false, 0},
    {5, "WORK-G54", 643, false, false, 0},
};

std::string typePathKey(int32_t type, int32_t path) {
    char buf[32];
    // Two digits each keep type and path apart: type 5, path 10 gives "0510" and type 12, path 0
    // gives "1200".
    std::snprintf(buf, sizeof buf, "%02d%02d", static_cast<int>(type), static_cast<int>(path));
    return buf;
}

}  // namespace

bool clsCncDataCol::pInitialize(int32_t lMachineNo, LogLib* cLog) {
    machineNo_ = lMachineNo;
    log_ = cLog;
    return true;
}

void clsCncDataCol::AddErrorMessage(const std::string& context, const std::string& description) {
    std::string line = "clsCncDataCol:" + context;
    if (!description.empty()) line += "\r\n" + description;
    if (!errorMessage_.empty()) errorMessage_ += "\r\n";
    errorMessage_ += line;
    try {
        if (log_) log_->WriteLog(machineNo_, errorMessage_);
    } catch (const std::exception&) {
        // The box below still tells the user.
    }
    prompt_.show(errorMessage_, "", kPromptOk);
}

void clsCncDataCol::Set_CncDataCol(int32_t nPath, const std::string& sNcTypeLine) {
    // Paths are 1 to 10; a stored count beyond that would name files no CNC has.
    if (nPath < 0 || nPath > kMaxPaths) {
        int32_t clamped = nPath < 0 ? 0 : kMaxPaths;
        if (log_)
            log_->WriteLog(machineNo_, "clsCncDataCol:Set_CncDataCol(" + std::to_string(nPath) + "," +
                                           sNcTypeLine + ") ControlPath out of range, " +
                                           std::to_string(clamped) + " used");
        nPath = clamped;
    }
    if (sNcTypeLine.empty() || nPath == 0) return;

    int32_t mask;
    // 4095 sets bits 0 to 11, all twelve text kinds; 7 takes the first three rows of a table and 3
    // the first two. An unknown type falls to the data-file form with 7.
    if (sNcTypeLine == "KR64e") fileForm_ = 2, mask = 4095;
    else if (sNcTypeLine == "KR8eV") fileForm_ = 2, mask = 7;
    else if (sNcTypeLine == "QXe") fileForm_ = 1, mask = 3;
    else fileForm_ = 1, mask = 7;
    options_.lOption1 = mask;

    const Kind* table = fileForm_ == 2 ? kTextKinds : kDataKinds;
    const int tableSize = fileForm_ == 2 ? static_cast<int>(std::size(kTextKinds))
                                         : static_cast<int>(std::size(kDataKinds));
    for (int bit = 0; bit < 32; ++bit) {
        if (!(mask & (1 << bit))) continue;
        // A mask bit past the table would read beyond its end, so it raises a subscript error
        // instead.
        if (bit >= tableSize) throw makeRtError(kErrSubscript);
        const Kind& k = table[bit];
        clsCncDataInfo info;
        info.nType = k.type;
        info.sName = k.name;
        info.sTypeDisp = texts_ ? texts_(k.text) : std::string();
        info.nPathNo = 0;
        info.bCommon = k.common;
        info.bDelete = k.deletable;
        info.nDownOrder = k.downOrder;
        stn_.push_back(std::move(info));
    }

    for (const clsCncDataInfo& kind : stn_) {
        for (int32_t i = 1; i <= nPath; ++i) {
            // A common kind gets one entry, under path 0; asking def_ for it with path 1 finds
            // nothing.
            if (kind.bCommon && i > 1) break;
            auto entry = std::make_shared<clsCncDataInfo>(kind);
            entry->nPathNo = static_cast<int16_t>(kind.bCommon ? 0 : i);
            // For MACRO in text form, path 1 gives "MACRO.TXT", path 2 "MACRO.P-2" and path 10
            // "MACRO.P10", so the part after the dot stays three characters long.
            if (i == 1) entry->sName = kind.sName + (fileForm_ == 1 ? ".DAT" : ".TXT");
            else if (i <= 9) entry->sName = kind.sName + ".P-" + std::to_string(i);
            else entry->sName = kind.sName + ".P" + std::to_string(i);
            def_.add(entry, typePathKey(entry->nType, entry->nPathNo));
            info_.add(entry, text::asciiUpper(entry->sName));
        }
    }
}

bool clsCncDataCol::pGetStnDataInfoFromIndex(int32_t nIndex, clsCncDataInfo& cCncDataInfo) {
    ClearError();
    // nIndex counts from 1; 0 or a number past the count is reported and cCncDataInfo stays as it
    // was.
    if (nIndex < 1 || nIndex > pGetStnDataCnt()) {
        AddErrorMessage("pGetStnDataInfoFromIndex(" + std::to_string(nIndex) + ")",
                        rtErrorText(kErrSubscript));
        return false;
    }
    cCncDataInfo = stn_[static_cast<std::size_t>(nIndex - 1)];
    return true;
}

std::string clsCncDataCol::pGetDataNameFromTypePath(int32_t nDataType, int32_t nPathNo) {
    ClearError();
    auto entry = def_.find(typePathKey(nDataType, nPathNo));
    return entry ? entry->sName : std::string();
}

bool clsCncDataCol::pGetDataInfoFromDataName(const std::string& sDataName,
                                             clsCncDataInfo& cCncDataInfo) {
    ClearError();
    auto entry = info_.find(text::asciiUpper(sDataName));
    if (!entry) return false;
    cCncDataInfo = *entry;
    return true;
}

std::string clsCncDataCol::pGetTypeDispFromDataName(const std::string& sDataName) {
    ClearError();
    auto entry = info_.find(text::asciiUpper(sDataName));
    return entry ? entry->sTypeDisp : std::string();
}

int16_t clsCncDataCol::pGetDownOrderFromDataName(const std::string& sDataName) {
    ClearError();
    auto entry = info_.find(text::asciiUpper(sDataName));
    // 0 is the answer for an unknown name as well as for kinds whose order is 0.
    return entry ? entry->nDownOrder : 0;
}

}  // namespace qel::foundation

#pragma once
// The CNC data kinds (tool offsets, macro variables, work offsets, tool management, ...)
// that the selected machine's CNC family offers, with the file name of each kind on each
// control path, its display text, and the option words of the folder-form listing.
#include "foundation/keyedcollection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::foundation {

class LogLib;
class PromptService;

struct clsCncDataInfo {
    int16_t nType = 0;
    std::string sName;      // base name in the kind list, file name in the file entries
    std::string sTypeDisp;  // display text
    int16_t nPathNo = 0;    // 0 for a common kind and in the kind list
    bool bCommon = false;
    bool bDelete = false;
    int16_t nDownOrder = 0;  // 0 none; 1, 2, 3 are downloaded first, in that order
};

struct clsOptDataDirB {
    int32_t lOption1 = 0;
    int32_t lOption2 = 0;
    int32_t lOption3 = 0;
    int32_t lOption4 = 0;
};

class clsCncDataCol {
public:
    // Text n of the language in use (Resource2_GetResString).
    using TextFn = std::function<std::string(int32_t)>;

    static constexpr int32_t kMaxPaths = 10;

    clsCncDataCol(PromptService& prompt, TextFn texts) : prompt_(prompt), texts_(std::move(texts)) {}

    bool pInitialize(int32_t lMachineNo, LogLib* cLog);
    bool pTerminate() { return true; }

    // Builds the catalogue for nPath control paths and the family key. A path count
    // outside 0..10 is clamped into it and logged.
    void Set_CncDataCol(int32_t nPath, const std::string& sNcTypeLine);

    void pOptDataDirB(clsOptDataDirB& cOptDataDirB) const { cOptDataDirB = options_; }
    int32_t pGetStnDataCnt() const { return static_cast<int32_t>(stn_.size()); }
    bool pGetStnDataInfoFromIndex(int32_t nIndex, clsCncDataInfo& cCncDataInfo);
    std::string pGetDataNameFromTypePath(int32_t nDataType, int32_t nPathNo);
    bool pGetDataInfoFromDataName(const std::string& sDataName, clsCncDataInfo& cCncDataInfo);
    std::string pGetTypeDispFromDataName(const std::string& sDataName);
    int16_t pGetDownOrderFromDataName(const std::string& sDataName);

    const std::string& pErrorMessage() const { return errorMessage_; }

    // The file entries in the order they were made.
    const std::vector<std::shared_ptr<clsCncDataInfo>>& fileEntries() const { return info_.items(); }

private:
    void ClearError() { errorMessage_.clear(); }
    void AddErrorMessage(const std::string& context, const std::string& description);

    PromptService& prompt_;
    TextFn texts_;
    int32_t machineNo_ = 0;
    LogLib* log_ = nullptr;
    int fileForm_ = 0;  // 1 data files, 2 text files
    clsOptDataDirB options_;
    std::vector<clsCncDataInfo> stn_;        // mColCncDataStn
    KeyedCollection<clsCncDataInfo> def_;    // mColCncDataDef: by type and path
    KeyedCollection<clsCncDataInfo> info_;   // mColCncDataInfo: by file name
    std::string errorMessage_;
};

}  // namespace qel::foundation

// The CNC data kinds (other than part programs) a machine holds on each control path: path 1
// is probed through the transfer library; the further paths are confirmed on the handle the
// program keeps for the connected machine.
#include "comm/commlib.h"

#include <algorithm>
#include <array>

namespace qel::comm {

using foundation::DataTypePath;
using foundation::RtError;

namespace {

constexpr int16_t kMostPathsA = 5;
constexpr int32_t kItemsA = 5;
constexpr int32_t kItemsB = 12;

std::string num(int32_t n) { return std::to_string(n); }
const char* orNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

void fill(std::vector<DataTypePath>& items, const std::vector<clsDataDirA>& col) {
    items.clear();
    for (const clsDataDirA& d : col) items.push_back(DataTypePath{d.nType, d.nPath_No});
}

}  // namespace

int32_t QelCommLib::QelComm_AllDataDirectoryA2(int32_t mcnNo, int16_t pathCount, const std::string& listFile,
                                               std::vector<DataTypePath>& items) {
    CallScope scope(*this);
    const int16_t paths = std::min(pathCount, kMostPathsA);
    std::optional<RtError> pending;
    std::string ownText;
    try {
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            int32_t count = 0;
            if (lib_.DataDirectoryA(connection(1), paths, &count, orNull(listFile)) != 0) {
                if (count == 0) {
                    items.assign(1, DataTypePath{});
                    return 0;
                }
                std::array<DataItemEntry, kItemsA> buffer{};
                int32_t copied = kItemsA;
                if (lib_.CopyDataDirectoryA(&copied, buffer.data()) != 0) {
                    std::vector<clsDataDirA> col;
                    copied = std::clamp(copied, 0, kItemsA);
                    for (int32_t i = 0; i < copied; ++i) col.push_back({buffer[i].DataType, 1});
                    const std::vector<clsDataDirA> first = col;

                    auto kept = st_.gColLibHandle.find(num(mcnNo));
                    if (kept == st_.gColLibHandle.end()) {
                        ownText = "Cannot retrieve NOXLIB handle from [" + num(mcnNo) + "]";
                    } else {
                        const uint16_t handle = kept->second;
                        bool failed = false;
                        for (int16_t p = 2; p <= paths && !failed; ++p) {
                            // A path counts only when the CNC selected it; a call that could
                            // not be made confirms nothing.
                            int16_t rc = -1;
                            try {
                                rc = direct_.cnc_setpath(handle, p);
                            } catch (const std::exception&) {
                            }
                            if (rc != 0) continue;
                            if (p == kMostPathsA) {
                                try {
                                    // The library writes the listing file anew for this probe.
                                    int32_t found = 0;
                                    std::array<DataItemEntry, kItemsA> own{};
                                    int32_t ownCount = kItemsA;
                                    if (lib_.DataDirectoryA(connection(p), paths, &found, orNull(listFile)) == 0 ||
                                        lib_.CopyDataDirectoryA(&ownCount, own.data()) == 0) {
                                        failed = true;
                                        break;
                                    }
                                    ownCount = std::clamp(ownCount, 0, kItemsA);
                                    for (int32_t i = 0; i < ownCount; ++i) col.push_back({own[i].DataType, p});
                                } catch (const std::exception&) {
                                }
                            } else {
                                for (const clsDataDirA& d : first) col.push_back({d.nType, p});
                            }
                        }
                        if (!failed) {
                            fill(items, col);
                            return static_cast<int32_t>(col.size());
                        }
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string logName = "QelComm_AllDataDirectoryA2(" + num(mcnNo) + "," + num(paths) + ")";
    if (pending) {
        report(mcnNo, reportText(logName, pending, false), true);
        return -2;
    }
    report(mcnNo, ownText.empty() ? reportText(logName, std::nullopt, true) : logName + "\r\n" + ownText, true);
    return -1;
}

int32_t QelCommLib::QelComm_AllDataDirectory2B(int32_t mcnNo, int16_t pathCount, const std::string& listFile,
                                               const foundation::clsOptDataDirB& options,
                                               std::vector<DataTypePath>& items) {
    CallScope scope(*this);
    int16_t paths = pathCount;
    std::optional<RtError> pending;
    std::string ownText;
    try {
        const DataDirectoryOption record{options.lOption1, options.lOption2, options.lOption3, options.lOption4};
        if (QelComm_GetMcnLkCommParam(mcnNo)) {
            int32_t count = 0;
            if (lib_.DataDirectory2B(connection(1), paths, &count, orNull(listFile), &record) != 0) {
                if (count == 0) {
                    items.assign(1, DataTypePath{});
                    return 0;
                }
                std::array<DataItemEntry, kItemsB> buffer{};
                int32_t copied = kItemsB;
                if (lib_.CopyDataDirectoryB(&copied, buffer.data()) != 0) {
                    std::vector<clsDataDirA> col;
                    copied = std::clamp(copied, 0, kItemsB);
                    for (int32_t i = 0; i < copied; ++i) col.push_back({buffer[i].DataType, buffer[i].PathNo});
                    const std::vector<clsDataDirA> first = col;

                    auto kept = st_.gColLibHandle.find(num(mcnNo));
                    if (kept == st_.gColLibHandle.end()) {
                        ownText = "Cannot retrieve NOXLIB handle from [" + num(mcnNo) + "]";
                    } else {
                        // A call that could not be made confirms no further path.
                        nox::SysInfoEx info{};
                        int16_t rc = 0;
                        try {
                            rc = direct_.cnc_sysinfo_ex(kept->second, &info);
                        } catch (const std::exception&) {
                        }
                        if (rc != 0) {
                            ownText = "NOXLIB Function Error [cnc_sysinfo_ex(" + num(rc) + ")]";
                        } else {
                            if (paths > info.ctrl_path) paths = info.ctrl_path;
                            // Common kinds (path 0) are listed once; the path kinds on every path.
                            for (int16_t p = 2; p <= paths; ++p)
                                for (const clsDataDirA& d : first)
                                    if (d.nPath_No != 0) col.push_back({d.nType, p});
                            fill(items, col);
                            return static_cast<int32_t>(col.size());
                        }
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    const std::string logName = "QelComm_AllDataDirectory2B(" + num(mcnNo) + "," + num(paths) + ")";
    if (pending) {
        report(mcnNo, reportText(logName, pending, false), true);
        return -2;
    }
    report(mcnNo, ownText.empty() ? reportText(logName, std::nullopt, true) : logName + "\r\n" + ownText, true);
    return -1;
}

}  // namespace qel::comm

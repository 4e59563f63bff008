// The CNC data kinds (other than part programs) a machine holds on each control path: path 1
// is probed through the transfer library; the further paths are confirmed on the handle the
// program keeps for the connected machine (made afresh when the CNC closed its connection).
#include "comm/commlib.h"

#include "commlib_internal.h"

#include <algorithm>
#include <array>

namespace qel::comm {

using foundation::DataTypePath;
using foundation::RtError;

namespace {

constexpr int16_t kMostPathsA = 5;
constexpr int32_t kItemsA = 5;
constexpr int32_t kItemsB = 12;

}  // namespace

int32_t QelCommLib::dataDirectory(
    int32_t mcnNo, int32_t capacity, std::vector<DataTypePath>& items,
    const std::function<int32_t(const CncConnInfo&, int32_t&)>& probe,
    const std::function<int32_t(int32_t&, DataItemEntry*)>& copy,
    const std::function<bool(std::vector<clsDataDirA>&, std::string&)>& further,
    const std::function<std::string()>& logName, std::source_location where) {
    CallScope scope(*this, where);
    std::optional<RtError> pending;
    std::string ownText;
    try {
        int32_t count = 0;
        if (QelComm_GetMcnLkCommParam(mcnNo) && probe(connection(1), count) != 0) {
            if (count == 0) {
                items.assign(1, DataTypePath{});
                return 0;
            }
            std::vector<DataItemEntry> buffer(static_cast<std::size_t>(capacity));
            int32_t copied = capacity;
            if (copy(copied, buffer.data()) != 0) {
                std::vector<clsDataDirA> col;
                copied = std::clamp(copied, 0, capacity);
                for (int32_t i = 0; i < copied; ++i) col.push_back({buffer[i].DataType, buffer[i].PathNo});
                // The further paths need the handle kept for the connected machine.
                if (st_.gColLibHandle.count(num(mcnNo)) == 0) {
                    ownText = "Cannot retrieve NOXLIB handle from [" + num(mcnNo) + "]";
                } else if (further(col, ownText)) {
                    items.clear();
                    for (const clsDataDirA& d : col) items.push_back(DataTypePath{d.nType, d.nPath_No});
                    return static_cast<int32_t>(col.size());
                }
            }
        }
    } catch (const std::exception& e) {
        pending = asRtError(e);
    }
    if (pending) {
        report(mcnNo, reportText(logName(), pending, false), true);
        return -2;
    }
    report(mcnNo, ownText.empty() ? reportText(logName(), std::nullopt, true) : logName() + "\r\n" + ownText, true);
    return -1;
}

int32_t QelCommLib::QelComm_AllDataDirectoryA2(int32_t mcnNo, int16_t pathCount, const std::string& listFile,
                                               std::vector<DataTypePath>& items) {
    const int16_t paths = std::min(pathCount, kMostPathsA);
    auto probe = [&](const CncConnInfo& conn, int32_t& count) {
        return lib_.DataDirectoryA(conn, paths, &count, orNull(listFile));
    };
    auto copy = [&](int32_t& count, DataItemEntry* entries) { return lib_.CopyDataDirectoryA(&count, entries); };
    auto further = [&](std::vector<clsDataDirA>& col, std::string& ownText) {
        // The probe of path 1 gives its items with the path number the probe was made for.
        for (clsDataDirA& d : col) d.nPath_No = 1;
        const std::vector<clsDataDirA> first = col;
        for (int16_t p = 2; p <= paths; ++p) {
            // A path counts only when the CNC selected it; a call that could not be made
            // confirms nothing. A CNC out of reach confirms no path either: it fails the listing
            // rather than leave its paths out.
            int16_t rc = -1;
            auto select = [&](uint16_t h) { return direct_.cnc_setpath(h, p); };
            try {
                if (!keptHandleCall(mcnNo, select, rc)) return false;
            } catch (const std::exception&) {
            }
            // The CNC could not be reached on the kept handle, even made afresh.
            if (isLinkFailureCode(rc)) {
                ownText = "NOXLIB Function Error [cnc_setpath(" + num(rc) + ")]";
                return false;
            }
            if (rc != 0) continue;
            if (p < kMostPathsA) {
                for (const clsDataDirA& d : first) col.push_back({d.nType, p});
                continue;
            }
            // Path 5 has items of its own; the library writes the listing file anew for it.
            if (!callGoesOut()) return false;
            try {
                int32_t found = 0;
                std::array<DataItemEntry, kItemsA> own{};
                int32_t ownCount = kItemsA;
                if (lib_.DataDirectoryA(connection(p), paths, &found, orNull(listFile)) == 0 ||
                    lib_.CopyDataDirectoryA(&ownCount, own.data()) == 0)
                    return false;
                ownCount = std::clamp(ownCount, 0, kItemsA);
                for (int32_t i = 0; i < ownCount; ++i) col.push_back({own[i].DataType, p});
            } catch (const std::exception&) {
            }
        }
        return true;
    };
    return dataDirectory(mcnNo, kItemsA, items, probe, copy, further, [&] {
        return "QelComm_AllDataDirectoryA2(" + num(mcnNo) + "," + num(paths) + ")";
    });
}

int32_t QelCommLib::QelComm_AllDataDirectory2B(int32_t mcnNo, int16_t pathCount, const std::string& listFile,
                                               const foundation::clsOptDataDirB& options,
                                               std::vector<DataTypePath>& items) {
    int16_t paths = pathCount;
    const DataDirectoryOption record{options.lOption1, options.lOption2, options.lOption3, options.lOption4};
    auto probe = [&](const CncConnInfo& conn, int32_t& count) {
        return lib_.DataDirectory2B(conn, paths, &count, orNull(listFile), &record);
    };
    auto copy = [&](int32_t& count, DataItemEntry* entries) { return lib_.CopyDataDirectoryB(&count, entries); };
    auto further = [&](std::vector<clsDataDirA>& col, std::string& ownText) {
        // A call that could not be made confirms no further path.
        nox::SysInfoEx info{};
        int16_t rc = 0;
        auto read = [&](uint16_t h) { return direct_.cnc_sysinfo_ex(h, &info); };
        try {
            if (!keptHandleCall(mcnNo, read, rc)) return false;
        } catch (const std::exception&) {
        }
        if (rc != 0) {
            ownText = "NOXLIB Function Error [cnc_sysinfo_ex(" + num(rc) + ")]";
            return false;
        }
        if (paths > info.ctrl_path) paths = info.ctrl_path;
        // Common kinds (path 0) are listed once; the path kinds on every path.
        const std::vector<clsDataDirA> first = col;
        for (int16_t p = 2; p <= paths; ++p)
            for (const clsDataDirA& d : first)
                if (d.nPath_No != 0) col.push_back({d.nType, p});
        return true;
    };
    return dataDirectory(mcnNo, kItemsB, items, probe, copy, further, [&] {
        return "QelComm_AllDataDirectory2B(" + num(mcnNo) + "," + num(paths) + ")";
    });
}

}  // namespace qel::comm

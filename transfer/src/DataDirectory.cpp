// CNC data item directories: which data kinds a CNC offers, and on which paths, found out
// by probing each kind with an upload start and end (or the tool-offset information). Every
// probe is also written as a line of an optional listing file in INI form.
#include "BlockLoop.h"
#include "LibCore.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace qelcomm {
namespace {

// The longest listing file name, in bytes.
constexpr std::size_t kListFileMax = 259;
// "All paths": the 16-bit pattern, whatever sign the caller's type gives it.
constexpr uint16_t kAllPaths = 0xFFFF;

// A data kind: its name in the listing, its option bit (folder family), the type its probe
// hands to the CNC and the type of its item.
struct DataKind {
    const char* Name;
    int32_t Bit;
    int16_t ProbeType;
    int16_t EntryType;
};

const DataKind kKindsA[] = {{"TOFS", 0, 1, 1}, {"MAC", 0, 4, 4}, {"WOFS", 0, 5, 5}};
// The folder family's kinds common to all paths, probed once on path 1 ...
const DataKind kCommonKindsB[] = {
    {"TOOL_MNG", 0x8, 14, 12}, {"MAGAZINE", 0x10, 14, 13}, {"STATUS", 0x20, 14, 14},
    {"CUSTOMIZ", 0x40, 15, 15}, {"DISPCSTM", 0x80, 19, 19}, {"POSNAME", 0x100, 20, 20},
    {"POINTPOS", 0x200, 21, 21}, {"TOOLGEOM", 0x400, 25, 25},
};
// ... and those of each path, after the tool offsets (bit 0x1).
const DataKind kPathKindsB[] = {{"MAC", 0x2, 4, 4}, {"WOFS", 0x4, 5, 5}, {"TOOLSIZE", 0x800, 43, 43}};
constexpr int32_t kTofsBit = 0x1;
constexpr int16_t kTofsType = 1;
// DataDirectoryB probes the tool offsets, macro variables and work offsets.
constexpr int32_t kMaskB = 0x7;

// The listing file, closed without recording on every way out that did not close it.
class ListingFile {
public:
    ~ListingFile() { CLibCore::WinCloseHandle(handle_, 307, nullptr); }
    FileHandle Handle() const { return handle_; }
    int Create(const char* name, CErr& err) {
        handle_ = CLibCore::WinCreateFile(name, O_WRONLY | O_CREAT | O_TRUNC, 306, &err);
        return handle_ != kInvalidHandle;
    }
    int Close(CErr& err) {
        const FileHandle h = handle_;
        handle_ = kInvalidHandle;
        return CLibCore::WinCloseHandle(h, 307, &err);
    }

private:
    FileHandle handle_ = kInvalidHandle;
};

// One directory run on the connected adapter. Probing results: 1 found (or selected), 0 not,
// -1 the export fails with the error in the record.
class Prober {
public:
    Prober(CCnc& cnc, CErr& err, FileHandle file, std::vector<DataItemEntry>& items)
        : cnc_(cnc), err_(err), file_(file), items_(items) {}

    // One line; without a file nothing is written. 0 when the write failed.
    int Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buf[512];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buf, sizeof buf, format, args);
        va_end(args);
        if (n < 0) return 0;
        const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1);
        return CLibCore::WinWriteFile(file_, buf, static_cast<uint32_t>(length), 308, &err_);
    }

    int Section(const std::string& node, int path) {
        return Line("[%s_%d]\r\n", node.c_str(), path) ? 1 : -1;
    }

    int SelectPath(int index, int16_t path) {
        return RunGuarded(&err_, 550, -1, [&]() -> int {
            if (cnc_.SetPath(path, &err_))
                return Line("PATH_%d=cnc_setpath,%d,%d\r\n", index, 0, path) ? 1 : -1;
            if (err_.ErrKind != kErrCncLib) return -1;
            if (!Line("PATH_%d=cnc_setpath,%d,%d\r\n", index, err_.MainCode, path)) return -1;
            return settle();
        });
    }

    // Number-memory probe: upload start and end of the kind.
    int KindA(const DataKind& kind, int16_t path) {
        return RunGuarded(&err_, 551, -1, [&]() -> int {
            auto start = [&](int32_t rc) {
                return Line("%s_%d=cnc_upstart3,%d,%d,%d,%d\r\n", kind.Name, 1, rc, kind.ProbeType, 0, 0);
            };
            auto end = [&](int32_t rc) { return Line("%s_%d=cnc_upend3,%d\r\n", kind.Name, 2, rc); };
            if (!cnc_.UpStart3(kind.ProbeType, 0, 0, &err_)) {
                if (err_.ErrKind != kErrCncLib) return -1;
                cnc_.UpEnd3(nullptr);
                if (!start(err_.MainCode)) return -1;
                return settle();
            }
            if (!start(0)) return -1;
            if (!cnc_.UpEnd3(&err_)) {
                if (err_.ErrKind != kErrCncLib) return -1;
                if (!end(err_.MainCode)) return -1;
                return settle();
            }
            if (!end(0)) return -1;
            return found(path, kind.EntryType);
        });
    }

    // Folder-family probe: upload start (without a name) and end of the kind.
    int KindB(const DataKind& kind, int16_t entryPath) {
        return RunGuarded(&err_, 552, -1, [&]() -> int {
            auto start = [&](int32_t rc) {
                return Line("%s_%d=cnc_upstart4,%d,%d,%s\r\n", kind.Name, 1, rc, kind.ProbeType, "NULL");
            };
            auto end = [&](int32_t rc) { return Line("%s_%d=cnc_upend4,%d\r\n", kind.Name, 2, rc); };
            if (!cnc_.UpStart4(kind.ProbeType, nullptr, &err_)) {
                if (err_.ErrKind != kErrCncLib) return -1;
                cnc_.UpEnd4(nullptr);
                if (!start(err_.MainCode)) return -1;
                return settle();
            }
            if (!start(0)) return -1;
            if (!cnc_.UpEnd4(&err_)) {
                if (err_.ErrKind != kErrCncLib) return -1;
                if (!end(err_.MainCode)) return -1;
                return settle();
            }
            if (!end(0)) return -1;
            return found(entryPath, kind.EntryType);
        });
    }

    // Folder-family tool offsets: the tool-offset information.
    int Tofs(int16_t path) {
        return RunGuarded(&err_, 580, -1, [&]() -> int {
            nox::ToolOffsetInfo info{};
            if (cnc_.RdTofsInfo(&info, &err_)) {
                if (!Line("%s_%d=cnc_rdtofsinfo,%d\r\n", "TOFS", 1, 0)) return -1;
                return found(path, kTofsType);
            }
            if (err_.ErrKind != kErrCncLib) return -1;
            if (!Line("%s_%d=cnc_rdtofsinfo,%d\r\n", "TOFS", 1, err_.MainCode)) return -1;
            return settle();
        });
    }

private:
    int found(int16_t path, int16_t type) {
        DataItemEntry item;
        item.DataType = type;
        item.PathNo = path;
        items_.push_back(item);
        return 1;
    }

    // After a refusal by the CNC: a lost link ends the export; any other answer only means
    // "not offered", and the record is cleared for the next probe.
    int settle() {
        if (IsLinkLostError(err_.ErrKind, err_.MainCode)) return -1;
        ClearTransferError(err_);
        return 0;
    }

    CCnc& cnc_;
    CErr& err_;
    FileHandle file_;
    std::vector<DataItemEntry>& items_;
};

// The address part of a node text: an access code after ";" never goes into the file.
std::string nodeAddress(const char* nodeName) {
    const std::string node(nodeName ? nodeName : "");
    return node.substr(0, node.find(';'));
}

int probePathA(Prober& probe, const std::string& node, int16_t path) {
    if (probe.Section(node, path) < 0) return 0;
    const int selected = probe.SelectPath(1, path);
    if (selected < 0) return 0;
    if (selected == 0) return 1;
    for (const DataKind& kind : kKindsA)
        if (probe.KindA(kind, path) < 0) return 0;
    return 1;
}

int probePathB(CErr& err, Prober& probe, const std::string& node, int16_t path, bool first,
               int32_t mask) {
    return RunGuarded(&err, 581, 0, [&]() -> int {
        if (probe.Section(node, path) < 0) return 0;
        if (first) {
            // The common kinds belong to no path: once, on path 1.
            const int selected = probe.SelectPath(1, 1);
            if (selected < 0) return 0;
            if (selected == 1)
                for (const DataKind& kind : kCommonKindsB)
                    if ((mask & kind.Bit) && probe.KindB(kind, 0) < 0) return 0;
        }
        const int selected = probe.SelectPath(first ? 2 : 1, path);
        if (selected < 0) return 0;
        if (selected == 0) return 1;
        if ((mask & kTofsBit) && probe.Tofs(path) < 0) return 0;
        for (const DataKind& kind : kPathKindsB)
            if ((mask & kind.Bit) && probe.KindB(kind, path) < 0) return 0;
        return 1;
    });
}

// The directory export of either family. familyB with its kind mask; optionsMissing is the
// folder family's null option record.
int32_t runDirectory(CLibCore& core, const CncConnRecord& rec, int16_t maxPath, int32_t* count,
                     const char* listFile, bool familyB, bool optionsMissing, int32_t mask,
                     std::vector<DataItemEntry>& items) {
    CErr& err = core.Err();
    if (err.SetOutFileName(listFile) < 0) return 0;
    if (!count || optionsMissing) {
        err.SetLibError(Layer::CLibCore, -3);
        return 0;
    }
    if (listFile && std::strlen(listFile) > kListFileMax) {
        err.SetLibError(Layer::CLibCore, -9);
        return 0;
    }

    CncConnRecord connRec = rec;
    int16_t firstPath = 1, lastPath = 1;
    if (static_cast<uint16_t>(rec.PathNo) == kAllPaths) {
        if (maxPath < 1) {
            err.MaxPathNo = maxPath;
            err.SetLibError(Layer::CLibCore, -10);
            return 0;
        }
        lastPath = maxPath;
        connRec.PathNo = 1;
    } else {
        firstPath = lastPath = rec.PathNo == 0 ? 1 : rec.PathNo;
    }

    CncConnection conn(core, connRec);
    if (!conn.Connected()) return 0;
    CCnc* cnc = core.Cnc();
    if (!cnc) return 0;

    items.clear();
    ListingFile file;
    if (listFile && !file.Create(listFile, err)) return 0;

    Prober probe(*cnc, err, file.Handle(), items);
    const std::string node = nodeAddress(rec.NodeName);
    for (int path = firstPath; path <= lastPath; ++path) {
        const auto p = static_cast<int16_t>(path);
        const int ok = familyB ? probePathB(err, probe, node, p, path == firstPath, mask)
                               : probePathA(probe, node, p);
        if (!ok) return 0;
    }
    *count = static_cast<int32_t>(items.size());
    return file.Close(err);
}

int32_t copyItems(CErr& err, std::vector<DataItemEntry>& items, int32_t* count,
                  DataItemEntry* entries) {
    if (!count || !entries) {
        err.SetLibError(Layer::CLibCore, -3);
        return 0;
    }
    // What does not fit the caller's array is dropped with the rest of the list.
    const std::size_t room = *count > 0 ? static_cast<std::size_t>(*count) : 0;
    const std::size_t n = std::min(room, items.size());
    if (n > 0) std::memcpy(entries, items.data(), n * sizeof(DataItemEntry));
    *count = static_cast<int32_t>(n);
    items.clear();
    return 1;
}

}  // namespace

int32_t CLibCore::DataDirectoryA(const CncConnRecord& rec, int16_t maxPath, int32_t* count,
                                 const char* listFile) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DataDirectoryA", 162);
        return runDirectory(*this, rec, maxPath, count, listFile, false, false, 0, dataItemsA_);
    });
}

int32_t CLibCore::DataDirectoryB(const CncConnRecord& rec, int16_t maxPath, int32_t* count,
                                 const char* listFile) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DataDirectoryB", 139);
        return runDirectory(*this, rec, maxPath, count, listFile, true, false, kMaskB, dataItemsB_);
    });
}

int32_t CLibCore::DataDirectory2B(const CncConnRecord& rec, int16_t maxPath, int32_t* count,
                                  const char* listFile, const DataDirectoryOption* options) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "DataDirectory2B", 141);
        return runDirectory(*this, rec, maxPath, count, listFile, true, options == nullptr,
                            options ? options->Option1 : 0, dataItemsB_);
    });
}

int32_t CLibCore::CopyDataDirectoryA(int32_t* count, DataItemEntry* entries) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "CopyDataDirectoryA", 163);
        return copyItems(err_, dataItemsA_, count, entries);
    });
}

int32_t CLibCore::CopyDataDirectoryB(int32_t* count, DataItemEntry* entries) {
    return RunGuarded(&err_, 540, 0, [&]() -> int32_t {
        err_.SetSlot(Layer::CLibCore, "CopyDataDirectoryB", 140);
        return copyItems(err_, dataItemsB_, count, entries);
    });
}

}  // namespace qelcomm

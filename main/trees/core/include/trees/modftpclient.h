#pragma once
// The FTP values one program shares between its clients and its transfer dialogs: the
// last listing's sizes and names, and the byte counts of the transfer in progress.
#include <cstdint>
#include <string>
#include <vector>

namespace qel::trees {

struct FtpFileEntry {
    int64_t size = 0;
    std::string name;
    bool operator==(const FtpFileEntry&) const = default;
};

struct FtpClientValues {
    // Indexes 0 to the entry count of the last EnumFile2 listing; the last one stays empty.
    std::vector<FtpFileEntry> gFtpFileList;
    // Bytes reported since the current transfer began.
    int64_t gFtpTransBytes = 0;
    // Size of the file being transferred; 0: no transfer, no progress shown.
    int64_t gFtpFileBytes = 0;
};

}  // namespace qel::trees

#pragma once
// The FTP connection test: a login with the FTP tab's user and password on the port of the
// command line, the server's replies and the listing of the login folder.
#include "ethdiag/ftpclient.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qel::ethdiag {

struct ProbeContext;
class ProbeView;

// Every reply line that ends in CR LF, without it; an empty reply is one empty line.
void Form1_AddResponseLines(ProbeView& view, const std::string& text);

// The name padded to 35 characters, the size right-aligned in 10.
std::string Form1_FormatFileLine(const std::string& name, const std::string& size);

// Sorts items first to last (inclusive) in ascending order; ignoreCase compares letters
// without regard to case.
void StrSort(std::vector<std::string>& items, int32_t first, int32_t last, bool ignoreCase);

class FtpConnectTest : public FtpClientEvents {
public:
    FtpConnectTest(ProbeContext& ctx, ProbeView& view) : ctx_(ctx), view_(view) {}

    // True when the login succeeded and the login folder was listed (an empty one too).
    bool Form1_FtpConnectTest();

    // The listing's events.
    void BeginEnumFiles(int32_t FileCnt) override;
    void EnumFile(const std::string& FileName, int32_t Size, int32_t Attr, const ftp::FtpTime& ftCreate,
                  const ftp::FtpTime& ftWrite, const ftp::FtpTime& ftAccess) override;
    void EndEnumFile(bool Enumerse) override;

    // Kept from one test to the next; read up to their counts.
    std::vector<std::string> mDirLines;
    std::vector<std::string> mFileLines;
    int32_t mDirCount = 0;
    int32_t mFileCount = 0;

private:
    ProbeContext& ctx_;
    ProbeView& view_;
};

}  // namespace qel::ethdiag

#include "ethdiag/ftptest.h"

#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"

#include <strings.h>

namespace qel::ethdiag {

namespace {

const std::string kSeparator(45, '-');

bool less(const std::string& a, const std::string& b, bool ignoreCase) {
    return ignoreCase ? ::strcasecmp(a.c_str(), b.c_str()) < 0 : a < b;
}

void store(std::vector<std::string>& lines, int32_t& count, std::string line) {
    if (lines.size() <= static_cast<std::size_t>(count)) lines.resize(static_cast<std::size_t>(count) + 1);
    lines[static_cast<std::size_t>(count)] = std::move(line);
    ++count;
}

}  // namespace

void Form1_AddResponseLines(ProbeView& view, const std::string& text) {
    if (text.empty()) {
        view.AddToList("");
        return;
    }
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        view.AddToList(text.substr(start, end - start));
}

std::string Form1_FormatFileLine(const std::string& name, const std::string& size) {
    // A longer name is written whole, so each line stays unique.
    std::string line = name;
    if (line.size() < 35) line.append(35 - line.size(), ' ');
    if (size.size() < 10) line.append(10 - size.size(), ' ');
    return line + size;
}

void StrSort(std::vector<std::string>& items, int32_t first, int32_t last, bool ignoreCase) {
    if (first >= last) return;
    const int32_t middle = (first + last) / 2;
    std::string pivot = items[static_cast<std::size_t>(middle)];
    items[static_cast<std::size_t>(middle)] = items[static_cast<std::size_t>(first)];
    int32_t i = first;
    for (int32_t j = first + 1; j <= last; ++j)
        if (less(items[static_cast<std::size_t>(j)], pivot, ignoreCase))
            std::swap(items[static_cast<std::size_t>(++i)], items[static_cast<std::size_t>(j)]);
    items[static_cast<std::size_t>(first)] = items[static_cast<std::size_t>(i)];
    items[static_cast<std::size_t>(i)] = std::move(pivot);
    StrSort(items, first, i - 1, ignoreCase);
    StrSort(items, i + 1, last, ignoreCase);
}

bool FtpConnectTest::Form1_FtpConnectTest() {
    const std::string address = view_.addressText();
    if (address.empty()) return false;
    clsFtpClient mclsFTP(this);
    mclsFTP.Port(ctx_.mFtpPort);
    // The window stays live while the server answers or sends, and a stop signal (or the
    // end of the program) ends whatever call runs.
    mclsFTP.setAbortCheck([this] {
        view_.processEvents();
        return ctx_.mEndRequest;
    });
    view_.AddToList("");
    view_.AddToList("FTP Connect test...");
    view_.processEvents();
    view_.Form1_SetBusy(true);
    const bool connected = mclsFTP.Connect(address, view_.ftpUserText(), view_.ftpPasswordText());
    const std::string reply = mclsFTP.Response();
    if (!reply.empty()) Form1_AddResponseLines(view_, reply);
    else view_.AddToList("Cannot connect ...");
    view_.processEvents();
    if (connected) {
        mclsFTP.CurrentDir();
        Form1_AddResponseLines(view_, mclsFTP.Response());
        mclsFTP.EnumFile();
        view_.processEvents();
        mclsFTP.DisConnect();
        Form1_AddResponseLines(view_, mclsFTP.Response());
    }
    view_.Form1_SetBusy(false);
    return connected;
}

void FtpConnectTest::BeginEnumFiles(int32_t) {
    view_.AddToList("");
    view_.AddToList(Form1_FormatFileLine("Name", "Size"));
    view_.AddToList(kSeparator);
    mDirCount = 0;
    mFileCount = 0;
}

void FtpConnectTest::EnumFile(const std::string& FileName, int32_t Size, int32_t Attr, const ftp::FtpTime&,
                              const ftp::FtpTime&, const ftp::FtpTime&) {
    if (FileName == "." || FileName == "..") return;
    if (Attr & ftp::kAttrDirectory) store(mDirLines, mDirCount, Form1_FormatFileLine(FileName + "/", ""));
    else store(mFileLines, mFileCount, Form1_FormatFileLine(FileName, std::to_string(Size)));
}

void FtpConnectTest::EndEnumFile(bool) {
    for (auto* pair : {&mDirLines, &mFileLines}) {
        const int32_t count = pair == &mDirLines ? mDirCount : mFileCount;
        if (count <= 0) continue;
        StrSort(*pair, 0, count - 1, true);
        for (int32_t i = 0; i < count; ++i) view_.AddToList((*pair)[static_cast<std::size_t>(i)]);
    }
    view_.AddToList(kSeparator);
}

}  // namespace qel::ethdiag

#include "ethdiag/ftptest.h"

#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"

#include <strings.h>
#include <utility>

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

namespace {

// Sorts first to last, every element of which is known to be no less than the element at
// floor (outside the part; -1: nothing known). Each partition is the quicksort's own, so the
// order that comes out, that of equal elements too, is always the same; the smaller part is
// sorted by a call and the larger one by the loop, which keeps the depth logarithmic.
void sortPart(std::vector<std::string>& items, int32_t first, int32_t last, bool ignoreCase,
              int32_t floor) {
    auto at = [&items](int32_t k) -> std::string& { return items[static_cast<std::size_t>(k)]; };
    while (first < last) {
        const int32_t middle = first + (last - first) / 2;
        if (floor >= 0 && !less(at(floor), at(middle), ignoreCase)) {
            // A pivot equal to the floor: nothing in the part is less, so its partition
            // only trades the pivot with the first element. Without this walk the many
            // names of a listing that differ only in case would take quadratic time.
            std::swap(at(first), at(middle));
            ++first;
            continue;
        }
        std::string pivot = std::move(at(middle));
        if (middle != first) at(middle) = std::move(at(first));
        int32_t i = first;
        for (int32_t j = first + 1; j <= last; ++j)
            if (less(at(j), pivot, ignoreCase)) std::swap(at(++i), at(j));
        if (i != first) at(first) = std::move(at(i));
        at(i) = std::move(pivot);
        // Below the pivot the floor stays; above it the pivot is the floor.
        if (i - first < last - i) {
            sortPart(items, first, i - 1, ignoreCase, floor);
            first = i + 1;
            floor = i;
        } else {
            sortPart(items, i + 1, last, ignoreCase, i);
            last = i - 1;
        }
    }
}

}  // namespace

void StrSort(std::vector<std::string>& items, int32_t first, int32_t last, bool ignoreCase) {
    sortPart(items, first, last, ignoreCase, -1);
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
    bool listed = false;
    const std::string reply = mclsFTP.Response();
    if (!reply.empty()) Form1_AddResponseLines(view_, reply);
    else view_.AddToList("Cannot connect ...");
    view_.processEvents();
    if (connected) {
        mclsFTP.CurrentDir();
        Form1_AddResponseLines(view_, mclsFTP.Response());
        mclsFTP.EnumFile();
        // A listing that failed is no empty folder: it says why, and the test fails.
        listed = mclsFTP.ListingFailure().empty();
        if (!listed)
            Form1_AddResponseLines(view_,
                                   "Cannot list the folder: " + mclsFTP.ListingFailure() + "\r\n");
        view_.processEvents();
        mclsFTP.DisConnect();
        Form1_AddResponseLines(view_, mclsFTP.Response());
    }
    view_.Form1_SetBusy(false);
    return connected && listed;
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

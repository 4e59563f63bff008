#pragma once
// The printed form of log records: each record numbered as on screen (" %04d  " and its
// text) and wrapped into lines of C characters, continuation lines C - 7 characters wide and
// set in under the record text; L lines a page. No header, footer or page number.
#include <string>
#include <vector>

namespace qel::noxlog::print {

inline constexpr int kPrefixChars = 7;  // " %04d  "
inline constexpr int kBlankLookBack = 20;

struct PrintLine {
    std::string text;
    bool continuation = false;  // printed 7 character widths in
};
using PrintPage = std::vector<PrintLine>;

class LogPrintLayout {
public:
    // linesPerPage L and charsPerLine C of the printable area.
    LogPrintLayout(int linesPerPage, int charsPerLine) : lines_(linesPerPage), chars_(charsPerLine) {}

    // Below one line a page, or with no room for a continuation line, nothing can be laid
    // out.
    bool fits() const { return lines_ >= 1 && chars_ > kPrefixChars; }

    // The pages of records numbered from firstNumber on (UTF-8 text; widths count
    // characters). Nothing when the area does not fit.
    std::vector<PrintPage> pages(const std::vector<std::string>& records, int firstNumber) const;

    // The lines of one numbered record.
    std::vector<PrintLine> recordLines(const std::string& record, int number) const;

private:
    int lines_;
    int chars_;
};

}  // namespace qel::noxlog::print

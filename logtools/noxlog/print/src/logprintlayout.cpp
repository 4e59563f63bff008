#include "noxlog/print/logprintlayout.h"

#include <cstdio>

namespace qel::noxlog::print {
namespace {

// Byte offsets of each character of UTF-8 text, and its length at the end.
std::vector<std::size_t> characterStarts(const std::string& s) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || i == 0) starts.push_back(i);
    starts.push_back(s.size());
    return starts;
}

}  // namespace

std::vector<PrintLine> LogPrintLayout::recordLines(const std::string& record, int number) const {
    std::vector<PrintLine> out;
    if (!fits()) return out;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, " %04d  ", number);
    const std::string line = prefix + record;
    const std::vector<std::size_t> at = characterStarts(line);
    const std::size_t count = at.size() - 1;  // characters

    std::size_t begin = 0;  // first character of what is still to print
    bool continuation = false;
    for (;;) {
        const std::size_t width = static_cast<std::size_t>(continuation ? chars_ - kPrefixChars : chars_);
        if (count - begin <= width) {
            out.push_back({line.substr(at[begin]), continuation});
            return out;
        }
        const std::size_t cut = begin + width;
        std::size_t end = cut;
        // The nearest blank within the 20 characters before the cut ends the line there. A
        // blank at the line's very start would print nothing, so it never counts.
        const std::size_t stop = cut - begin > static_cast<std::size_t>(kBlankLookBack) ? cut - kBlankLookBack : begin;
        for (std::size_t i = cut; i > stop && i - 1 > begin; --i) {
            if (line[at[i - 1]] == ' ') {
                end = i - 1;
                break;
            }
        }
        out.push_back({line.substr(at[begin], at[end] - at[begin]), continuation});
        // The continuation starts at the blank the line ended on.
        begin = end;
        continuation = true;
    }
}

std::vector<PrintPage> LogPrintLayout::pages(const std::vector<std::string>& records, int firstNumber) const {
    std::vector<PrintPage> out;
    if (!fits()) return out;
    for (std::size_t r = 0; r < records.size(); ++r) {
        for (PrintLine& l : recordLines(records[r], firstNumber + static_cast<int>(r))) {
            if (out.empty() || out.back().size() >= static_cast<std::size_t>(lines_)) out.emplace_back();
            out.back().push_back(std::move(l));
        }
    }
    return out;
}

}  // namespace qel::noxlog::print

// CNC data other than programs: tool-offset information, tool-management and magazine
// tables, PMC memory.
#include <algorithm>
#include <cstring>

#include "impl.h"
#include "noxlib32.h"

namespace cncsim {

namespace proto = nox::proto;

// Kinds common to the whole machine are stored under path 0, whichever path asks.
std::pair<int, int> Sim::Impl::dataKey(int path, int kind) const {
    return {isCommonDataKind(kind) ? 0 : path, kind};
}

// A kind kept per path is looked up for path 2 as {2, kind} and then as {0, kind}, so path 0
// serves as default. The pointer leads into cfg.data: writing through it after that fallback
// changes the table for the other paths that use the default.
std::string* Sim::Impl::dataKind(int path, int kind) {
    auto it = cfg.data.find(dataKey(path, kind));
    if (it == cfg.data.end() && !isCommonDataKind(kind)) it = cfg.data.find({0, kind});
    return it == cfg.data.end() ? nullptr : &it->second;
}

namespace {

constexpr int kToolOffsets = 1;
constexpr int kToolManagement = 12;
constexpr int kMagazine = 13;
// Selects everything when given as the first tool, the magazine or the first pot.
constexpr int kAll = -10;

void malformed(CallContext& c) { malformedRequest(c); }

// A final newline adds no extra line: "a\nb" and "a\nb\n" both give two lines. Blank lines in
// between are kept and count as entries.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Ends each line with a newline, so a table that lacked the last one gains it after a delete; no
// lines give an empty text.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

void onRdTofsInfo(CallContext& c) {
    const std::string* offsets = c.sim.dataKind(c.s.path, kToolOffsets);
    if (!offsets) return c.fail(6);
    nox::ToolOffsetInfo info{};
    info.one = 1;
    // The number of offsets is the number of lines, held at 32767 so that it fits the 16-bit
    // field.
    info.offsets = static_cast<int16_t>(std::min<std::size_t>(splitLines(*offsets).size(), 32767));
    c.rp.payload.assign(reinterpret_cast<const char*>(&info), sizeof info);
}

// The tool-management table: one tool per line.
void onDelTool(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t first = rd.i16();
    int16_t count = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "first=" + std::to_string(first) + ",count=" + std::to_string(count);
    std::string* table = c.sim.dataKind(c.s.path, kToolManagement);
    if (!table) return c.fail(6);
    auto lines = splitLines(*table);
    const auto total = static_cast<int>(lines.size());
    int deleted = 0;
    // Tested ahead of the range, since -10 would fail it. The count is not looked at in this case,
    // so even 0 deletes the whole table.
    if (first == kAll) {
        deleted = total;
        lines.clear();
    } else if (first >= 1 && first <= total) {
        if (count <= 0) return c.fail(2);
        deleted = std::min<int>(count, total - first + 1);
        lines.erase(lines.begin() + (first - 1), lines.begin() + (first - 1 + deleted));
    } else {
        return c.fail(3);
    }
    *table = joinLines(lines);
    c.rp.payload = proto::Writer().i16(static_cast<int16_t>(std::min(deleted, 32767))).take();
}

// Leading "magazine,pot" of a magazine line; false when the line has no such fields.
bool magazinePot(const std::string& line, int& magazine, int& pot) {
    // The outputs are written only on success. Stopping after 9 digits keeps each value within an
    // int; a longer magazine number then finds a digit where the comma should be and is rejected.
    int values[2] = {0, 0};
    std::size_t i = 0;
    for (int& v : values) {
        std::size_t start = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - start < 9) v = v * 10 + (line[i++] - '0');
        if (i == start) return false;
        // Comparing addresses tells the first field, which must be followed by a comma, from the
        // second, after which the text is ignored: "12,3,5" gives magazine 12 and pot 3.
        if (&v == &values[0]) {
            if (i >= line.size() || line[i] != ',') return false;
            ++i;
        }
    }
    magazine = values[0];
    pot = values[1];
    return true;
}

// The magazine table: one pot per line, "magazine,pot,..." (lines of another form go only
// with the whole table).
void onDelMagazine(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int32_t magazine = rd.i32();
    int16_t firstPot = rd.i16();
    int16_t lastPot = rd.i16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "magazine=" + std::to_string(magazine) + ",pots=" + std::to_string(firstPot) + ".." +
                std::to_string(lastPot);
    std::string* table = c.sim.dataKind(c.s.path, kMagazine);
    if (!table) return c.fail(6);
    if (magazine != kAll && (magazine < 1 || magazine > c.sim.cfg.magazines)) return c.fail(5, 21);
    const bool allPots = firstPot == kAll;
    // When the first pot asks for all pots, the last pot is not checked or used.
    if (!allPots && (firstPot < 1 || lastPot < firstPot || lastPot > c.sim.cfg.pots)) return c.fail(5, 22);
    auto lines = splitLines(*table);
    std::erase_if(lines, [&](const std::string& line) {
        // Has to come before the parsing, which keeps lines of another form. For magazine 2 and
        // pots 3 to 5, "2,4" goes while "2,6" and "1,4" stay; a request that matches no line still
        // succeeds.
        if (magazine == kAll && allPots) return true;
        int m = 0, p = 0;
        if (!magazinePot(line, m, p)) return false;
        return (magazine == kAll || m == magazine) && (allPots || (p >= firstPot && p <= lastPot));
    });
    *table = joinLines(lines);
}

void onPmcRdPmcRng(CallContext& c) {
    proto::Reader rd(c.rq.payload);
    int16_t adr = rd.i16();
    int16_t type = rd.i16();
    uint16_t first = rd.u16();
    uint16_t last = rd.u16();
    uint16_t length = rd.u16();
    if (!rd.done()) return malformed(c);
    c.rp.args = "adr=" + std::to_string(adr) + ",type=" + std::to_string(type) + ",first=" + std::to_string(first) +
                ",last=" + std::to_string(last) + ",length=" + std::to_string(length);
    // The injected error comes ahead of the argument checks, so it is reported even for a range
    // that would have been refused.
    if (c.fx.pmcError) return c.fail(-16, c.fx.pmcErrNo, c.fx.pmcErrDtNo);
    if (adr < 0 || adr >= kPmcAreas || type != 0) return c.fail(4);
    if (first > last || last >= kPmcAreaBytes) return c.fail(3);
    const int bytes = last - first + 1;
    // The length must equal header plus data exactly: for first 100 and last 103 that is the
    // header size plus 4. The range check above ensures at least one byte.
    if (length != sizeof(nox::PmcHeader) + static_cast<unsigned>(bytes)) return c.fail(2);
    nox::PmcHeader head{adr, type, first, last};
    // The areas lie one after another in a single buffer, each kPmcAreaBytes long; with last below
    // that size, the copy cannot run into the next area.
    auto begin = c.sim.pmc.begin() + static_cast<std::ptrdiff_t>(adr * kPmcAreaBytes + first);
    c.rp.payload.assign(reinterpret_cast<const char*>(&head), sizeof head);
    c.rp.payload.append(begin, begin + bytes);
}

}  // namespace

// The handlers keep no state of their own: what they read or change is reached through the
// CallContext.
void registerDataHandlers(std::unordered_map<uint16_t, Handler>& t) {
    t[op::RdTofsInfo] = onRdTofsInfo;
    t[op::DelTool] = onDelTool;
    t[op::DelMagazine] = onDelMagazine;
    t[op::PmcRdPmcRng] = onPmcRdPmcRng;
}

}  // namespace cncsim

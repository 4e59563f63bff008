// Parameters, program directory, program numbers, downloads, uploads and transfer faults of
// the CNC library against the in-process simulated CNC.
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "simfixture.h"

using namespace noxtest;
using cncsim::Fault;
using cncsim::FaultKind;
using cncsim::FaultScope;
using cncsim::FaultTrigger;
using cncsim::Parameter;
using cncsim::ParamType;

namespace {

// Filler for output buffers; a byte that still has this value counts as untouched. A stray write
// of the same value would go unnoticed.
constexpr unsigned char kGuard = 0xEE;

// from is the first byte the library must leave alone. Passing 0 checks that a failed call wrote
// nothing at all.
bool guardIntact(const std::vector<unsigned char>& buf, std::size_t from) {
    for (std::size_t i = from; i < buf.size(); ++i)
        if (buf[i] != kGuard) return false;
    return true;
}

// Copies the bytes out instead of casting, so the offset needs no alignment. T must be trivially
// copyable, and the caller keeps offset + sizeof(T) within the buffer.
template <typename T>
T at(const std::vector<unsigned char>& buf, std::size_t offset) {
    T v;
    std::memcpy(&v, buf.data() + offset, sizeof v);
    return v;
}

}  // namespace

// A record is a 4-byte head (number, type) followed by the value, so a byte needs length 5, a word
// 6 and a dword 8. Axis -1 asks for 32 slots: 4 + 32 = 36 for bytes.
TEST_F(SimTest, ReadParameter) {
    cncsim::Config cfg;
    // Four axes make axis 5 a valid slot number that this machine does not have, which is the
    // "beyond the axes" row.
    cfg.paths[0].max_axis = 4;
    cfg.setParameter(1000, Parameter::byte(0x5A));
    cfg.setParameter(1001, Parameter::word(0x1234));
    cfg.setParameter(1002, Parameter::dword(0x12345678));
    cfg.setParameter(1003, Parameter::byte(9));
    std::vector<int32_t> perAxis;
    // Each slot holds its own number, so a shifted or repeated slot would be visible.
    for (int i = 1; i <= 32; ++i) perAxis.push_back(i);
    cfg.setParameter(1020, Parameter::axisValues(ParamType::Byte, perAxis));
    cfg.setParameter(1021, Parameter::axisValues(ParamType::Dword, {7, 8}));
    cfg.protected_parameters.insert(1003);
    restart(cfg);
    uint16_t h = connect();

    // A length above the need is accepted and only the record is written: a byte read with length
    // 6 still writes 5. In type, the low byte gives the width (0 byte, 1 word, 2 dword) and 0x100
    // marks an axis parameter.
    struct Case {
        const char* name;
        int16_t number, axis, length;
        int16_t rc;
        std::size_t written;  // record bytes on success
        int16_t type;
        int32_t value;        // value at 4 (first slot)
    } cases[] = {
        {"byte length 5", 1000, 0, 5, 0, 5, 0, 0x5A},
        {"byte length 6", 1000, 0, 6, 0, 5, 0, 0x5A},
        {"byte axis -1 of plain", 1000, -1, 36, 0, 36, 0, 0x5A},
        {"word", 1001, 0, 6, 0, 6, 1, 0x1234},
        {"dword", 1002, 0, 8, 0, 8, 2, 0x12345678},
        {"axis 2", 1020, 2, 5, 0, 5, 0x100, 2},
        {"axis -1 length 36", 1020, -1, 36, 0, 36, 0x100, 1},
        {"length 4", 1000, 0, 4, 2, 0, 0, 0},
        {"dword length 7", 1002, 0, 7, 2, 0, 0, 0},
        {"dword axis -1 length 35", 1021, -1, 35, 2, 0, 0, 0},
        {"unknown", 9999, 0, 8, 3, 0, 0, 0},
        {"axis 0 of an axis parameter", 1020, 0, 8, 4, 0, 0, 0},
        {"axis 2 of a plain parameter", 1000, 2, 8, 4, 0, 0, 0},
        {"beyond the axes", 1020, 5, 8, 4, 0, 0, 0},
        {"protected", 1003, 0, 8, 17, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for the widest record, 32 dword slots at 4 + 128 = 132 bytes, with guard
        // bytes left behind it.
        std::vector<unsigned char> buf(160, kGuard);
        ASSERT_EQ(cnc_rdparam(h, c.number, c.axis, c.length, buf.data()), c.rc);
        // Refused reads have written = 0, so even the head must stay untouched.
        EXPECT_TRUE(guardIntact(buf, c.written));
        if (c.rc != 0) continue;
        EXPECT_EQ(at<int16_t>(buf, 0), c.number);
        EXPECT_EQ(at<int16_t>(buf, 2), c.type);
        // Reads just the width the type announces. Taking four bytes for a byte parameter would
        // mix in filler and turn 0x5A into 0xEEEEEE5A.
        int32_t v = (c.type & 0xFF) == 0 ? buf[4] : (c.type & 0xFF) == 1 ? at<int16_t>(buf, 4) : at<int32_t>(buf, 4);
        EXPECT_EQ(v, c.value);
    }
    // All 32 axis values of -1.
    std::vector<unsigned char> buf(160, kGuard);
    ASSERT_EQ(cnc_rdparam(h, 1020, -1, 36, buf.data()), 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(buf[4 + static_cast<std::size_t>(i)], i + 1);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, ParametersPerPath) {
    cncsim::Config cfg;
    cfg.paths.resize(2);
    cfg.setParameter(983, Parameter::byte(1));
    // The extra argument overrides the value for path 2 alone; path 1 keeps the general one. The
    // read call names no path, so the result follows cnc_setpath.
    cfg.setParameter(983, Parameter::byte(0), 2);
    restart(cfg);
    uint16_t h = connect();
    unsigned char buf[8]{};
    ASSERT_EQ(cnc_rdparam(h, 983, 0, 6, buf), 0);
    EXPECT_EQ(buf[4], 1);
    ASSERT_EQ(cnc_setpath(h, 2), 0);
    ASSERT_EQ(cnc_rdparam(h, 983, 0, 6, buf), 0);
    EXPECT_EQ(buf[4], 0);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, ProgramDirectoryPages) {
    cncsim::Config cfg;
    cfg.clock.fixed = true;
    cfg.clock.start = cncsim::DateTime{2026, 3, 4, 5, 6, 7};
    restart(cfg);
    // Numbers go in steps of ten, 10 to 1200, so a start number usually falls in a gap and the
    // listing has to find the next program itself.
    for (int n = 1; n <= 120; ++n)
        ASSERT_TRUE(sim->putProgram(1, n * 10, "O" + std::to_string(n * 10) + "(PART " + std::to_string(n) + ")\nG0X0\n"));
    uint16_t h = connect();

    // Pages of 50 from the top, as the callers walk them.
    std::vector<int> pageSizes;
    int32_t top = 1;
    // The bound keeps a listing that never runs empty from looping for ever; four rounds are
    // enough here.
    for (int guard = 0; guard < 10; ++guard) {
        nox::DirAEntry page[50];
        int16_t count = 50;
        ASSERT_EQ(cnc_rdprogdir3(h, 0, &top, &count, page), 0);
        pageSizes.push_back(count);
        // Has to come before the next line, which would otherwise index page[-1].
        if (count == 0) break;
        // Paging goes by program number, not by position: the first page ends at 500, so the next
        // asks from 501 and begins with 510. After 1200 the call asks from 1201 and gets an empty
        // page with rc 0.
        top = page[count - 1].Number + 1;
    }
    EXPECT_EQ(pageSizes, (std::vector<int>{50, 50, 20, 0}));

    // Fields by type; the entry after *count is never touched.
    for (int16_t type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        // Space for four entries while three are requested, so the fourth is all guard.
        std::vector<unsigned char> buf(4 * sizeof(nox::DirAEntry), kGuard);
        auto* e = reinterpret_cast<nox::DirAEntry*>(buf.data());
        // No program 15 exists; the listing starts at the next higher number, 20.
        int32_t first = 15;
        int16_t count = 3;
        ASSERT_EQ(cnc_rdprogdir3(h, type, &first, &count, e), 0);
        ASSERT_EQ(count, 3);
        EXPECT_TRUE(guardIntact(buf, 3 * sizeof(nox::DirAEntry)));
        EXPECT_EQ(e[0].Number, 20);
        EXPECT_EQ(e[2].Number, 40);
        EXPECT_EQ(std::string(e[0].Comment), type >= 1 ? "(PART 2)" : "");
        // The length counts the header and both line feeds: 12 for the first line and 5 for the
        // second.
        EXPECT_EQ(e[0].Length, type == 2 ? 17 : 0);  // "O20(PART 2)\nG0X0\n"
        EXPECT_EQ(e[0].Page, type == 2 ? 1 : 0);
        if (type == 2) {
            // The second program was committed one (fixed-clock) second after the first.
            EXPECT_EQ(e[0].Mdate[0], 2026);
            EXPECT_EQ(e[0].Mdate[1], 3);
            EXPECT_EQ(e[0].Mdate[5], 8);
            EXPECT_EQ(e[0].Date2[5], 8);
        } else {
            EXPECT_EQ(e[0].Mdate[0], 0);
        }
    }

    // The order is type, start, count, rc. A count of 0 is a length error (2), an unknown type a
    // value error (4), and a start below zero or above 9999 a number error (3).
    struct Bad {
        int16_t type;
        int32_t top;
        int16_t count;
        int16_t rc;
    } bad[] = {{0, 1, 0, 2}, {3, 1, 5, 4}, {0, -1, 5, 3}, {0, 10000, 5, 3}};
    for (const auto& b : bad) {
        nox::DirAEntry e[5];
        int32_t top2 = b.top;
        int16_t count = b.count;
        EXPECT_EQ(cnc_rdprogdir3(h, b.type, &top2, &count, e), b.rc);
        // A refused call leaves the caller's count as it was.
        EXPECT_EQ(count, b.count);
    }
    cnc_freelibhndl(h);
}

TEST_F(SimTest, ProgramInfoAndNumbers) {
    cncsim::Config cfg;
    cfg.capacity.programs = 10;
    cfg.capacity.characters = 1000;
    restart(cfg);
    sim->putProgram(1, 1, "O1\nX\n");    // 5 characters
    sim->putProgram(1, 2, "O2\nXYZ\n");  // 7 characters
    sim->setMainProgram(1, 2);
    uint16_t h = connect();

    std::vector<unsigned char> buf(32, kGuard);
    // The given length is only an upper limit: 12 bytes are written although 32 are offered, and
    // 11, one short of the record, is refused below.
    ASSERT_EQ(cnc_rdproginfo(h, 0, 32, buf.data()), 0);
    EXPECT_TRUE(guardIntact(buf, 12));
    nox::ProgInfo info;
    std::memcpy(&info, buf.data(), sizeof info);
    EXPECT_EQ(info.UsedPrograms, 2);
    // Free values are the capacity minus what is used: 10 - 2 programs and 1000 - 12 characters.
    EXPECT_EQ(info.FreePrograms, 8);
    EXPECT_EQ(info.UsedChars, 12);
    EXPECT_EQ(info.FreeChars, 988);
    EXPECT_EQ(cnc_rdproginfo(h, 0, 11, buf.data()), 2);
    EXPECT_EQ(cnc_rdproginfo(h, 1, 32, buf.data()), 4);

    nox::ProgNums nums{};
    ASSERT_EQ(cnc_rdprgnumo8(h, &nums), 0);
    // While nothing runs, the current program equals the main one. Once a run is set, current
    // follows the running number, 77, and main does not move.
    EXPECT_EQ(nums.current, 2);
    EXPECT_EQ(nums.main, 2);
    sim->setRunning(1, true, 77);
    ASSERT_EQ(cnc_rdprgnumo8(h, &nums), 0);
    EXPECT_EQ(nums.current, 77);
    EXPECT_EQ(nums.main, 2);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, DeleteAndSearch) {
    sim->putProgram(1, 1, "O1\nX\n");
    sim->putProgram(1, 2, "O2\nX\n");
    sim->putProgram(1, 3, "O3\nX\n", true);
    sim->setMainProgram(1, 2);
    uint16_t h = connect();

    // Order matters: "search" makes O3 the main program, so the check after the loop finds O3
    // there. The same row shows that protection blocks deletion but not selection.
    struct Case {
        const char* name;
        bool search;
        int32_t number;
        bool running;
        int16_t rc;
        int16_t errNo;
    } cases[] = {
        {"delete missing", false, 9, false, 5, 0}, {"delete main", false, 2, false, 13, 0},
        {"delete protected", false, 3, false, 7, 0}, {"search missing", true, 9, false, 5, 0},
        {"search running", true, 3, true, 13, 0},    {"search", true, 3, false, 0, 0},
        {"delete", false, 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every row, false included, so the running state of one row does not reach the
        // next.
        sim->setRunning(1, c.running);
        int16_t rc = c.search ? cnc_searcho8(h, c.number) : cnc_deleteo8(h, c.number);
        EXPECT_EQ(rc, c.rc);
        if (rc != 0) {
            EXPECT_EQ(detail(h).err_no, c.errNo);
        }
    }
    EXPECT_EQ(sim->mainProgram(1), 3);
    EXPECT_EQ(sim->programNumbers(1), (std::vector<int32_t>{2, 3}));
    // The old main program can go now.
    EXPECT_EQ(cnc_deleteo8(h, 2), 0);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, DownloadTable) {
    using Programs = std::map<int32_t, std::string>;
    // The defaults describe a download that succeeds on an empty machine, so a row names only what
    // differs. rc and errNo belong to sending, endRc and endErrNo to the closing call, which gives
    // 5 after a failed or unfinished transfer.
    struct Case {
        const char* name;
        std::string data;
        int32_t p3201 = 0;
        Programs before{};
        int32_t mainProgram = 0;
        int32_t protectedProgram = 0;
        int32_t capPrograms = 100;
        int32_t capChars = 100000;
        std::size_t block = 1024;
        int16_t rc = 0, errNo = 0, endRc = 0, endErrNo = 0;
        Programs after{};
    };
    // A program is stored when the next header or the "%" arrives. That is why "no %" keeps O1 but
    // loses O2, and why a bad byte in O2 leaves O1 in place. An existing program survives every
    // refused replacement, and text after "%" is ignored.
    std::vector<Case> cases = {
        {.name = "CRLF", .data = "\r\nO10(A)\r\nG1X1\r\nM30\r\n%", .after = {{10, "O10(A)\nG1X1\nM30\n"}}},
        {.name = "two programs, blank lines",
         .data = "\n\nO1\nX1\n\n  \nO2(B)\nX2\n%",
         .after = {{1, "O1\nX1\n"}, {2, "O2(B)\nX2\n"}}},
        {.name = "small blocks", .data = "\nO1\nX1\nO2(B)\nX2\n%", .block = 3,
         .after = {{1, "O1\nX1\n"}, {2, "O2(B)\nX2\n"}}},
        {.name = "existing, 3201#2 clear", .data = "\nO5\nNEW\n%", .before = {{5, "O5\nOLD\n"}},
         .rc = 5, .errNo = 4, .endRc = 5, .after = {{5, "O5\nOLD\n"}}},
        {.name = "existing, 3201#2 set", .data = "\nO5\nNEW\n%", .p3201 = 4, .before = {{5, "O5\nOLD\n"}},
         .after = {{5, "O5\nNEW\n"}}},
        {.name = "main program", .data = "\nO5\nNEW\n%", .p3201 = 4, .before = {{5, "O5\nOLD\n"}},
         .mainProgram = 5, .rc = 5, .errNo = 5, .endRc = 5, .after = {{5, "O5\nOLD\n"}}},
        {.name = "protected", .data = "\nO5\nNEW\n%", .p3201 = 4, .before = {{5, "O5\nOLD\n"}},
         .protectedProgram = 5, .rc = 7, .endRc = 5, .after = {{5, "O5\nOLD\n"}}},
        {.name = "count full", .data = "\nO6\nX\n%", .before = {{5, "O5\nOLD\n"}}, .capPrograms = 1,
         .rc = 5, .errNo = 3, .endRc = 5, .after = {{5, "O5\nOLD\n"}}},
        {.name = "characters full", .data = "\nO1\nG01X100Y100\n%", .capChars = 10, .rc = 8, .endRc = 5},
        {.name = "byte 0x80", .data = "\nO1\nX\x80\n%", .rc = 5, .errNo = 1, .endRc = 5},
        {.name = "control byte", .data = "\nO1\nX\x01\n%", .rc = 5, .errNo = 1, .endRc = 5},
        {.name = "data before header", .data = "\nG0X0\nO1\n%", .rc = 5, .errNo = 1, .endRc = 5},
        {.name = "number too large", .data = "\nO10000\nX\n%", .rc = 5, .errNo = 1, .endRc = 5},
        {.name = "no %", .data = "\nO1\nX\nO2\nY\n", .endRc = 5, .after = {{1, "O1\nX\n"}}},
        {.name = "bytes after %", .data = "\nO1\nX\n%\nO2\nY\n%", .after = {{1, "O1\nX\n"}}},
        {.name = "failure keeps earlier programs", .data = "\nO1\nX\nO2\nY\x01\n%", .rc = 5, .errNo = 1,
         .endRc = 5, .after = {{1, "O1\nX\n"}}},
        {.name = "colon header, leading zeros", .data = "\n:7\nX\nO0012\nY\n%",
         .after = {{7, ":7\nX\n"}, {12, "O0012\nY\n"}}},
        {.name = "% ends an open line", .data = "\nO1\nM30%", .after = {{1, "O1\nM30\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cncsim::Config cfg;
        // 0 leaves replacing forbidden; 4 sets bit 2 and allows it, though not for a main or
        // protected program.
        cfg.setParameter(3201, Parameter::byte(c.p3201));
        cfg.capacity.programs = c.capPrograms;
        cfg.capacity.characters = c.capChars;
        restart(cfg);
        // Filled in after the restart and before connecting. The default protectedProgram of 0
        // matches no stored number, so nothing is protected unless a row says so.
        for (const auto& [n, t] : c.before) sim->putProgram(1, n, t, n == c.protectedProgram);
        sim->setMainProgram(1, c.mainProgram);
        uint16_t h = connect();
        DownloadOutcome o = downloadText(h, c.data, c.block);
        EXPECT_EQ(o.rc, c.rc);
        EXPECT_EQ(o.errNo, c.errNo);
        EXPECT_EQ(o.endRc, c.endRc);
        EXPECT_EQ(o.endErrNo, c.endErrNo);
        Programs after;
        // Collects everything stored on the path, so an unexpected extra program fails the
        // comparison as surely as a missing one.
        for (int32_t n : sim->programNumbers(1)) after[n] = *sim->program(1, n);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(cnc_freelibhndl(h), 0);
    }
}

// Both sessions stand on the same path, and a running download blocks any further start there,
// upload included, from its own session as well as from the other.
TEST_F(SimTest, OneTransferPerPathAndSession) {
    uint16_t a = connect(), b = connect();
    ASSERT_EQ(cnc_dwnstart3(a, 0), 0);
    EXPECT_EQ(cnc_dwnstart3(a, 0), -1);
    EXPECT_EQ(cnc_dwnstart3(b, 0), -1);
    EXPECT_EQ(cnc_upstart3(b, 0, 1, 9999), -1);
    // Kind 3 is absent on this machine, yet the answer is -1: the busy path is reported before the
    // kind is looked at. With the path idle, absent kinds give 6 further down.
    EXPECT_EQ(cnc_dwnstart3(a, 3), -1);
    int32_t len = 4;
    EXPECT_EQ(cnc_download3(b, &len, "\nO1\n"), 1);  // b has no transfer
    EXPECT_EQ(cnc_dwnend3(b), 1);
    // Ending with the wrong direction's call answers 1 and leaves the download open, as the next
    // line shows by ending it.
    EXPECT_EQ(cnc_upend3(a), 1);
    EXPECT_EQ(cnc_dwnend3(a), 5);  // no "%"
    // The end that reported 5 still released the path, so the other session can start at once.
    EXPECT_EQ(cnc_dwnstart3(b, 0), 0);
    EXPECT_EQ(cnc_dwnend3(b), 5);
    EXPECT_EQ(cnc_dwnstart3(b, 1), 6);  // other kinds are absent
    EXPECT_EQ(cnc_upstart3(b, 4, 1, 10), 6);
    cnc_freelibhndl(a);
    cnc_freelibhndl(b);
}

TEST_F(SimTest, EndedSessionDropsItsUnfinishedProgram) {
    uint16_t a = connect();
    ASSERT_EQ(cnc_dwnstart3(a, 0), 0);
    std::string data = "\nO1\nX\nO2\nY\n";
    int32_t len = static_cast<int32_t>(data.size());
    ASSERT_EQ(cnc_download3(a, &len, data.data()), 0);
    // Freed without cnc_dwnend3, as when a program quits in the middle of a transfer. O1 was
    // already complete because the header of O2 had arrived.
    EXPECT_EQ(cnc_freelibhndl(a), 0);
    EXPECT_EQ(sim->programNumbers(1), (std::vector<int32_t>{1}));  // O2 was never committed
    // The path is free again.
    uint16_t b = connect();
    EXPECT_EQ(cnc_dwnstart3(b, 0), 0);
    cnc_freelibhndl(b);
}

TEST_F(SimTest, DownloadThenUpload) {
    uint16_t h = connect();
    DownloadOutcome o = downloadText(h, "\nO100(X)\nG0\nM30\n%");
    ASSERT_EQ(o.rc, 0);
    ASSERT_EQ(o.endRc, 0);
    int16_t endRc = 0;
    // Upload adds the opening "%" line that was not part of the download, so the text comes back
    // framed on both sides.
    EXPECT_EQ(uploadText(h, 100, 100, endRc), "%\nO100(X)\nG0\nM30\n%");
    EXPECT_EQ(endRc, -2);
    // The -2 that ends an upload is not an error and leaves no detail behind.
    EXPECT_EQ(detail(h).err_no, 0);
    EXPECT_EQ(detail(h).err_dtno, 0);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, UploadRanges) {
    for (int n : {1, 5, 9, 12, 30}) sim->putProgram(1, n, "O" + std::to_string(n) + "\nX" + std::to_string(n) + "\n");
    uint16_t h = connect();
    int16_t endRc = 0;
    // Both limits are inclusive and need not exist: 2 is absent, so the text starts with O5, while
    // 12 is included. One pair of "%" encloses all programs.
    EXPECT_EQ(uploadText(h, 2, 12, endRc), "%\nO5\nX5\nO9\nX9\nO12\nX12\n%");
    EXPECT_EQ(endRc, -2);

    // An empty range is refused at the first upload3.
    ASSERT_EQ(cnc_upstart3(h, 0, 13, 29), 0);
    char buf[512];
    int32_t len = 512;
    EXPECT_EQ(cnc_upload3(h, &len, buf), 5);
    EXPECT_EQ(detail(h).err_no, 2);
    EXPECT_EQ(cnc_upend3(h), 0);

    struct Bad {
        int32_t first, last;
    } bad[] = {{0, 5}, {6, 5}, {1, 10000}, {-3, 4}};
    for (const auto& b : bad) {
        SCOPED_TRACE(std::to_string(b.first) + ".." + std::to_string(b.last));
        // A refused start opens nothing; otherwise the next row would get -1 instead of 5.
        EXPECT_EQ(cnc_upstart3(h, 0, b.first, b.last), 5);
        EXPECT_EQ(detail(h).err_no, 1);
    }

    // Too little room; the end right after the start.
    ASSERT_EQ(cnc_upstart3(h, 0, 1, 9999), 0);
    // One byte below the smallest accepted room, 256. The buffer itself is larger, so the refusal
    // concerns the stated length only.
    len = 255;
    EXPECT_EQ(cnc_upload3(h, &len, buf), 2);
    EXPECT_EQ(cnc_upend3(h), 0);
    // The first end closed the transfer, so a second end and a further read both find none and
    // answer 1.
    EXPECT_EQ(cnc_upend3(h), 1);
    EXPECT_EQ(cnc_upload3(h, &len, buf), 1);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, UploadNeverWritesPastTheRoom) {
    std::string body = "O7\n";
    // Builds about 1500 bytes, so reading takes at least six calls of 256 bytes and the limit is
    // tested on full blocks as well as on the last, shorter one.
    for (int i = 0; i < 200; ++i) body += "G01X" + std::to_string(i) + "\n";
    sim->putProgram(1, 7, body);
    uint16_t h = connect();
    ASSERT_EQ(cnc_upstart3(h, 0, 7, 7), 0);
    std::string got;
    for (int guard = 0; guard < 1000; ++guard) {
        // Refilled for each call and larger than the stated room, so writes beyond 256 would be
        // caught and not run off the buffer.
        std::vector<unsigned char> buf(400, kGuard);
        int32_t len = 256;
        int16_t rc = cnc_upload3(h, &len, reinterpret_cast<char*>(buf.data()));
        if (rc == -2) break;
        ASSERT_EQ(rc, 0);
        ASSERT_LE(len, 256);
        // Checked from the returned length, not from 256: the unused part of the room must stay
        // untouched too.
        EXPECT_TRUE(guardIntact(buf, static_cast<std::size_t>(len)));
        got.append(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(len));
    }
    EXPECT_EQ(got, "%\n" + body + "%");
    cnc_upend3(h);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, BusyAndPartialDownloads) {
    uint16_t h = connect();
    const std::string data = "\nO1\n" + std::string(1000, 'X') + "\n%";
    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    // Limited to the download call, so the three busy answers are spent on that call and no other.
    // The fourth attempt sends the same four bytes and succeeds, because a busy answer consumed
    // none.
    sim->addFault(Fault{FaultKind::Busy, FaultScope::opcode(cncsim::op::Download3), FaultTrigger::nextN(3), 0});
    std::vector<int16_t> rcs;
    for (int i = 0; i < 4; ++i) {
        int32_t len = 4;
        rcs.push_back(cnc_download3(h, &len, data.data()));
        if (rcs.back() == 10) {
            EXPECT_EQ(len, 4);  // nothing taken, nothing reported
        }
    }
    EXPECT_EQ(rcs, (std::vector<int16_t>{10, 10, 10, 0}));

    sim->addFault(Fault{FaultKind::Partial, FaultScope::global(), FaultTrigger::always(), 100});
    // The four bytes of "\nO1\n" went through in the last busy round, so sending goes on behind
    // them.
    std::size_t pos = 4;
    while (pos < data.size()) {
        int32_t len = static_cast<int32_t>(data.size() - pos);
        ASSERT_EQ(cnc_download3(h, &len, data.data() + pos), 0);
        // An accepted call must take at least one byte, or this loop would never finish.
        ASSERT_GT(len, 0);
        ASSERT_LE(len, 100);
        pos += static_cast<std::size_t>(len);
    }
    EXPECT_EQ(cnc_dwnend3(h), 0);
    EXPECT_EQ(*sim->program(1, 1), "O1\n" + std::string(1000, 'X') + "\n");
    cnc_freelibhndl(h);
}

TEST_F(SimTest, BusyEveryNthUpload) {
    sim->putProgram(1, 1, "O1\n" + std::string(2000, 'Y') + "\n");
    uint16_t h = connect();
    // The start is outside the fault's scope and does not count, so the second and fourth reads
    // are busy. The third read still gets data: a busy answer does not end the upload.
    sim->addFault(Fault{FaultKind::Busy, FaultScope::opcode(cncsim::op::Upload3), FaultTrigger::everyNth(2), 0});
    ASSERT_EQ(cnc_upstart3(h, 0, 1, 1), 0);
    char buf[512];
    std::vector<int16_t> rcs;
    for (int i = 0; i < 4; ++i) {
        int32_t len = 512;
        rcs.push_back(cnc_upload3(h, &len, buf));
    }
    EXPECT_EQ(rcs, (std::vector<int16_t>{0, 10, 0, 10}));
    cnc_upend3(h);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, SlowDrainFillsTheBuffer) {
    uint16_t h = connect();
    // Lets the CNC take only 1000 bytes a second out of its receive buffer, so the buffer can fill
    // up while the test watches.
    sim->addFault(Fault{FaultKind::Drain, FaultScope::global(), FaultTrigger::always(), 1000});
    ASSERT_EQ(cnc_dwnstart3(h, 0), 0);
    std::string data = "\nO1\n" + std::string(8000, 'Z');
    int32_t len = static_cast<int32_t>(data.size());
    ASSERT_EQ(cnc_download3(h, &len, data.data()), 0);
    EXPECT_EQ(len, 4096);  // the whole receive buffer, no more
    int32_t len2 = 2000;
    EXPECT_EQ(cnc_download3(h, &len2, data.data() + 4096), 10);  // nothing drained yet
    // Simulated time moves only by this step, which makes the freed room exactly 250 bytes; the
    // next call offers 2000 and gets just those accepted.
    clock.advance(std::chrono::milliseconds(250));                // 250 bytes at 1000 bytes/s
    len2 = 2000;
    EXPECT_EQ(cnc_download3(h, &len2, data.data() + 4096), 0);
    EXPECT_EQ(len2, 250);
    cnc_dwnend3(h);
    cnc_freelibhndl(h);
}

TEST_F(SimTest, DropAfterBytesDropsTheProgram) {
    uint16_t h = connect();
    // The limit falls within the third block of 1024 (bytes 2049 to 3072), long before the closing
    // "%", so O1 is cut off while still open and is never stored.
    sim->addFault(Fault{FaultKind::Drop, FaultScope::opcode(cncsim::op::Download3), FaultTrigger::afterBytes(3000), 0});
    std::string data = "\nO1\n";
    for (int i = 0; i < 1000; ++i) data += "G01X" + std::to_string(i) + "\n";
    data += "%";
    DownloadOutcome o = downloadText(h, data, 1024);
    EXPECT_EQ(o.rc, -16);
    EXPECT_EQ(o.errNo, 6);
    // With the connection lost, the closing call fails with the same -16, while freeing the handle
    // still works.
    EXPECT_EQ(o.endRc, -16);
    EXPECT_TRUE(sim->programNumbers(1).empty());
    EXPECT_EQ(cnc_freelibhndl(h), 0);
    // Waits, for at most five seconds, until the simulator has dropped the session instead of
    // expecting that at once.
    EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
}

TEST_F(SimTest, StopDownloadAndTruncateUpload) {
    uint16_t h = connect();
    sim->addFault(Fault{FaultKind::StopDownload, FaultScope::global(), FaultTrigger::nextN(1), 0});
    DownloadOutcome o = downloadText(h, "\nO1\nX\n%");
    // The CNC can also stop a download with -2, the code that marks the normal end of an upload;
    // here it means that the program was not stored.
    EXPECT_EQ(o.rc, -2);
    EXPECT_TRUE(sim->programNumbers(1).empty());

    sim->putProgram(1, 2, "O2\nY\n");
    sim->addFault(Fault{FaultKind::TruncateUpload, FaultScope::global(), FaultTrigger::always(), 0});
    int16_t endRc = 0;
    std::string got = uploadText(h, 1, 9999, endRc, 256);
    // The rc looks like a regular end. Only the absent closing "%" tells a reader that the text
    // was cut short.
    EXPECT_EQ(endRc, -2);
    EXPECT_EQ(got, "%\nO2\nY\n");  // the final "%" never comes
    cnc_freelibhndl(h);
}

TEST_F(SimTest, AlarmAndEmergency) {
    uint16_t h = connect();
    struct Case {
        FaultKind kind;
        int16_t rc;
    } cases[] = {{FaultKind::Alarm, 15}, {FaultKind::Emergency, 16}};
    for (const auto& c : cases) {
        auto id = sim->addFault(Fault{c.kind, FaultScope::global(), FaultTrigger::always(), 0});
        nox::SysInfo si{};
        EXPECT_EQ(cnc_sysinfo(h, &si), c.rc);
        EXPECT_EQ(cnc_setpath(h, 1), c.rc);
        EXPECT_EQ(cnc_dwnstart3(h, 0), c.rc);
        // Must go before the next row, or the alarm would still be active when the emergency is
        // tested.
        sim->removeFault(id);
    }
    // Left active on purpose while the handle is freed: a machine in alarm refuses work but still
    // lets a session leave.
    sim->addFault(Fault{FaultKind::Alarm, FaultScope::global(), FaultTrigger::always(), 0});
    EXPECT_EQ(cnc_freelibhndl(h), 0);  // BYE still answers
    EXPECT_TRUE(sim->sessions().empty());
}

TEST_F(SimTest, PathScopedFault) {
    cncsim::Config cfg;
    cfg.paths.resize(2);
    restart(cfg);
    uint16_t h = connect();
    sim->addFault(Fault{FaultKind::Alarm, FaultScope::path(2), FaultTrigger::always(), 0});
    nox::SysInfo si{};
    EXPECT_EQ(cnc_sysinfo(h, &si), 0);
    // Changing to the faulty path succeeds, since the session is still on path 1 when the call is
    // judged; the alarm shows with the first call made from path 2.
    EXPECT_EQ(cnc_setpath(h, 2), 0);
    EXPECT_EQ(cnc_sysinfo(h, &si), 15);
    cnc_freelibhndl(h);
}

// Runs on the default machine, without folder memory or card. Folder and card calls answer 1,
// while an absent transfer kind or tool-offset function answers 6.
TEST_F(SimTest, AbsentFeaturesAnswerLikeAPlainMachine) {
    uint16_t h = connect();
    nox::DriveList drives{};
    nox::McdFileEntry entry{};
    nox::DirBRequest request{};
    nox::DirBEntry entries[1]{};
    nox::ToolOffsetInfo tofs{};
    uint8_t found = 9;
    int16_t count = 1;
    EXPECT_EQ(cnc_rdpdf_drive(h, &drives), 1);
    EXPECT_EQ(cnc_rdpdf_alldir(h, &count, &request, entries), 1);
    EXPECT_EQ(cnc_pdf_add(h, "//CNC_MEM/USER/PATH1/X/"), 1);
    EXPECT_EQ(cnc_dwnstart4(h, 0, "//CNC_MEM/USER/PATH1/"), 1);
    // Kind 5 is refused with 6 before the missing folder memory or the null folder is considered.
    EXPECT_EQ(cnc_dwnstart4(h, 5, nullptr), 6);
    EXPECT_EQ(cnc_canmcdfinfo(h), 0);
    EXPECT_EQ(cnc_rdmcdfinfo(h, 1, &entry), 1);
    EXPECT_EQ(cnc_chkmcdfile(h, "A", &found), 1);
    EXPECT_EQ(cnc_rdtofsinfo(h, &tofs), 6);
    cnc_freelibhndl(h);
}

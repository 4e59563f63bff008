// CNC data kinds, tool and magazine tables and the PMC through the CNC library.
#include <cstring>
#include <string>
#include <vector>

#include "simfixture.h"

using namespace noxtest;
using cncsim::Fault;
using cncsim::FaultKind;
using cncsim::FaultScope;
using cncsim::FaultTrigger;

namespace {

// Two paths; tool offsets and macros on path 1 only, work offsets on every path, the tool
// management table common.
cncsim::Config dataMachine() {
    cncsim::Config cfg;
    cfg.paths.resize(2);
    cfg.setData(1, "G10L10P1R1.\nG10L10P2R2.\n", 1);
    cfg.setData(4, "#500=1.\n", 1);
    cfg.setData(5, "G10L2P1X0.\n");
    cfg.setData(12, "T1\nT2\nT3\nT4\n");
    cfg.magazines = 2;
    cfg.pots = 10;
    return cfg;
}

// upstart (3 or 4), upload in blocks, upend; the text and the rc that ended the loop.
std::string uploadKind(uint16_t h, int family, int16_t type, int16_t& rc) {
    rc = family == 3 ? cnc_upstart3(h, type, 0, 0) : cnc_upstart4(h, type, nullptr);
    if (rc != 0) return {};
    std::string out;
    char buf[300];
    for (;;) {
        int32_t room = sizeof buf;
        rc = family == 3 ? cnc_upload3(h, &room, buf) : cnc_upload4(h, &room, buf);
        if (rc != 0) break;
        out.append(buf, static_cast<std::size_t>(room));
    }
    family == 3 ? cnc_upend3(h) : cnc_upend4(h);
    return out;
}

int16_t downloadKind(uint16_t h, int family, int16_t type, const std::string& text) {
    int16_t rc = family == 3 ? cnc_dwnstart3(h, type) : cnc_dwnstart4(h, type, "//CNC_MEM/ignored/");
    if (rc != 0) return rc;
    int32_t len = static_cast<int32_t>(text.size());
    rc = family == 3 ? cnc_download3(h, &len, text.data()) : cnc_download4(h, &len, text.data());
    int16_t end = family == 3 ? cnc_dwnend3(h) : cnc_dwnend4(h);
    return rc != 0 ? rc : end;
}

class DataTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        restart(dataMachine());
        h = connect();
    }
    void TearDown() override {
        cnc_freelibhndl(h);
        SimTest::TearDown();
    }
    uint16_t h = 0;
};

}  // namespace

TEST_F(DataTest, ProbesAnswerAsConfigured) {
    // The program-number probes (start, then end) and the folder-family probes.
    struct Case {
        int path;
        int family;
        int16_t type;
        int16_t rc;
    } cases[] = {
        {1, 3, 1, 0}, {1, 3, 4, 0}, {1, 3, 5, 0}, {2, 3, 1, 6}, {2, 3, 4, 6}, {2, 3, 5, 0},
        {1, 4, 14, 0},  // 14 answers for the tool-management group (12 is there)
        {1, 4, 13, 6}, {1, 4, 15, 6}, {2, 4, 12, 0}, {1, 4, 43, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.path) + "/" + std::to_string(c.family) + "/" + std::to_string(c.type));
        ASSERT_EQ(cnc_setpath(h, static_cast<int16_t>(c.path)), 0);
        int16_t rc = c.family == 3 ? cnc_upstart3(h, c.type, 0, 0) : cnc_upstart4(h, c.type, nullptr);
        EXPECT_EQ(rc, c.rc);
        if (rc == 0) {
            EXPECT_EQ(c.family == 3 ? cnc_upend3(h) : cnc_upend4(h), 0);
        }
    }
    // Tool-offset information: 0 where the path has tool offsets, else 6.
    nox::ToolOffsetInfo info;
    std::memset(&info, 0x77, sizeof info);
    ASSERT_EQ(cnc_setpath(h, 1), 0);
    ASSERT_EQ(cnc_rdtofsinfo(h, &info), 0);
    EXPECT_EQ(info.one, 1);
    EXPECT_EQ(info.offsets, 2);
    EXPECT_EQ(info.reserved, 0);
    ASSERT_EQ(cnc_setpath(h, 2), 0);
    EXPECT_EQ(cnc_rdtofsinfo(h, &info), 6);
    // Folder memory is off here: program transfers of the 4-family answer 1, data kinds work.
    EXPECT_EQ(cnc_upstart4(h, 0, "//CNC_MEM/USER/PATH1/O1"), 1);
}

TEST_F(DataTest, DataKindRoundTrips) {
    int16_t rc = 0;
    EXPECT_EQ(uploadKind(h, 3, 1, rc), "%\nG10L10P1R1.\nG10L10P2R2.\n%");
    EXPECT_EQ(rc, -2);
    // Kind 12 through the folder family: the new lines come back; the path is ignored.
    ASSERT_EQ(downloadKind(h, 4, 12, "\r\nT7\r\n\r\nT8\n%T9"), 0);
    EXPECT_EQ(uploadKind(h, 4, 12, rc), "%\nT7\nT8\n%");
    EXPECT_EQ(*sim->data(12), "T7\nT8\n");
    // Kind 1 of path 1 through the number family.
    ASSERT_EQ(downloadKind(h, 3, 1, "\nG10L10P1R9.\n%"), 0);
    EXPECT_EQ(*sim->data(1, 1), "G10L10P1R9.\n");
    // A download without "%" changes nothing; a byte of 0x80 or more is refused.
    EXPECT_EQ(downloadKind(h, 4, 12, "\nT1\n"), 5);
    EXPECT_EQ(*sim->data(12), "T7\nT8\n");
    EXPECT_EQ(downloadKind(h, 4, 12, "\nT\x81\n%"), 5);
    EXPECT_EQ(*sim->data(12), "T7\nT8\n");
    // An absent kind.
    EXPECT_EQ(cnc_dwnstart4(h, 20, nullptr), 6);
    EXPECT_EQ(cnc_dwnstart3(h, 43), 6);
    // Truncate: -2 before the last "%" (both families).
    sim->addFault(Fault{FaultKind::TruncateUpload, FaultScope::global(), FaultTrigger::always()});
    EXPECT_EQ(uploadKind(h, 4, 12, rc), "%\nT7\nT8\n");
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(uploadKind(h, 3, 5, rc), "%\nG10L2P1X0.\n");
}

TEST_F(DataTest, DeleteToolsAndMagazines) {
    int16_t count = 2;
    EXPECT_EQ(cnc_deltool(h, 2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(*sim->data(12), "T1\nT4\n");
    for (int16_t bad : {int16_t{0}, int16_t{3}, int16_t{-1}}) {
        count = 1;
        EXPECT_EQ(cnc_deltool(h, bad, &count), 3) << bad;
    }
    count = 1;
    EXPECT_EQ(cnc_deltool(h, -10, &count), 0);  // the whole table
    EXPECT_EQ(count, 2);
    EXPECT_EQ(*sim->data(12), "");

    // Magazine table: "magazine,pot,tool" lines.
    int32_t magazine = 0;
    int16_t pots[2] = {0, 0};
    EXPECT_EQ(cnc_delmagazine(h, &magazine, pots), 6);  // no magazine data yet
    sim->setData(13, "1,1,T1\n1,2,T2\n1,3,T3\n2,1,T4\n2,2,T5\n");
    struct Case {
        int32_t magazine;
        int16_t first, last;
        int16_t rc, errNo;
        const char* left;
    } cases[] = {
        {3, -10, 0, 5, 21, nullptr},
        {0, -10, 0, 5, 21, nullptr},
        {1, 0, 1, 5, 22, nullptr},
        {1, 2, 1, 5, 22, nullptr},
        {1, 1, 11, 5, 22, nullptr},
        {1, 2, 3, 0, 0, "1,1,T1\n2,1,T4\n2,2,T5\n"},
        {-10, 1, 1, 0, 0, "2,2,T5\n"},
        {2, -10, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.magazine) + " " + std::to_string(c.first) + ".." + std::to_string(c.last));
        magazine = c.magazine;
        pots[0] = c.first;
        pots[1] = c.last;
        int16_t rc = cnc_delmagazine(h, &magazine, pots);
        EXPECT_EQ(rc, c.rc);
        if (rc != 0) {
            nox::Detail d{};
            cnc_getdtailerr(h, &d);
            EXPECT_EQ(d.err_no, c.errNo);
        } else {
            EXPECT_EQ(*sim->data(13), c.left);
        }
    }
    sim->setData(13, "1,1,T1\nFREE TEXT\n");
    magazine = -10;
    pots[0] = -10;
    EXPECT_EQ(cnc_delmagazine(h, &magazine, pots), 0);
    EXPECT_EQ(*sim->data(13), "");
}

TEST_F(DataTest, PmcRanges) {
    ASSERT_TRUE(sim->setPmc(9, 0, std::string("\x12\x34\x56\x78\x9A", 5)));
    ASSERT_TRUE(sim->setPmc(12, 9999, "Z"));
    EXPECT_FALSE(sim->setPmc(13, 0, "x"));
    EXPECT_FALSE(sim->setPmc(0, 9999, "xy"));

    unsigned char buf[8 + 16];
    std::memset(buf, 0xEE, sizeof buf);
    ASSERT_EQ(pmc_rdpmcrng(h, 9, 0, 0, 3, 12, buf), 0);  // D0-D3
    nox::PmcHeader head;
    std::memcpy(&head, buf, sizeof head);
    EXPECT_EQ(head.type_a, 9);
    EXPECT_EQ(head.type_d, 0);
    EXPECT_EQ(head.datano_s, 0);
    EXPECT_EQ(head.datano_e, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 8), 4), std::string("\x12\x34\x56\x78", 4));
    EXPECT_EQ(buf[12], 0xEE);  // nothing past the length
    ASSERT_EQ(pmc_rdpmcrng(h, 12, 0, 9999, 9999, 9, buf), 0);
    EXPECT_EQ(buf[8], 'Z');

    struct Case {
        const char* what;
        int16_t adr, type;
        uint16_t first, last, length;
        int16_t rc;
    } cases[] = {
        {"length short", 9, 0, 0, 3, 11, 2},
        {"length long", 9, 0, 0, 3, 13, 2},
        {"address type 13", 13, 0, 0, 3, 12, 4},
        {"address type -1", -1, 0, 0, 3, 12, 4},
        {"data type 1", 9, 1, 0, 3, 12, 4},
        {"past the area", 9, 0, 9998, 10001, 12, 3},
        {"first after last", 9, 0, 5, 4, 8, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(pmc_rdpmcrng(h, c.adr, c.type, c.first, c.last, c.length, buf), c.rc) << c.what;

    // A PMC error: -16 with its own detail, the connection stays, the next read is 0.
    sim->addFault(Fault{FaultKind::PmcError, FaultScope::global(), FaultTrigger::nextN(1), 7, 99});
    EXPECT_EQ(pmc_rdpmcrng(h, 9, 0, 0, 3, 12, buf), -16);
    nox::Detail d{};
    ASSERT_EQ(pmc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.err_no, 7);
    EXPECT_EQ(d.err_dtno, 99);
    EXPECT_EQ(pmc_rdpmcrng(h, 9, 0, 0, 3, 12, buf), 0);
    ASSERT_EQ(pmc_getdtailerr(h, &d), 0);
    EXPECT_EQ(d.err_no, 0);
    nox::SysInfo si{};
    EXPECT_EQ(cnc_sysinfo(h, &si), 0);
    EXPECT_EQ(pmc_getdtailerr(4321, &d), -8);
}

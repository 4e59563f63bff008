// The memory card through the CNC library against the in-process simulated CNC.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "simfixture.h"

using namespace noxtest;
using cncsim::Fault;
using cncsim::FaultKind;
using cncsim::FaultScope;
using cncsim::FaultTrigger;

namespace {

// The fixed time is what the directory test expects back in the entry fields.
cncsim::FileData cardData(std::string bytes) {
    cncsim::FileData f;
    f.bytes = std::move(bytes);
    f.created = f.modified = cncsim::DateTime{2026, 2, 3, 4, 5, 6};
    return f;
}

// Bounded by the array, so a name that fills it without a terminator is still read correctly.
std::string entryName(const nox::McdFileEntry& e) { return std::string(e.Name, ::strnlen(e.Name, sizeof e.Name)); }

// Ask right after the failing call, before another call on the same handle. A detail that is not
// filled in reads as 0.
int16_t errNo(uint16_t h) {
    nox::Detail d{};
    cnc_getdtailerr(h, &d);
    return d.err_no;
}

// Gives each test a simulator with a card inserted and one connected handle, h. The helpers write
// and read run whole transfers; tests about the single steps call the library directly.
class CardTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        cncsim::Config cfg;
        // The card has to be in the configuration before the restart, and h belongs to the
        // simulator started by it.
        cfg.card_inserted = true;
        restart(cfg);
        h = connect();
    }
    void TearDown() override {
        // Freed while the simulator still exists. The result is ignored, since a test may have
        // dropped the connection.
        cnc_freelibhndl(h);
        SimTest::TearDown();
    }
    void setCard(bool inserted, int16_t emptyRc = 0) {
        // Starts from the current configuration so that the other settings stay. emptyRc is what
        // reading the directory of an empty card returns; 0 stands for success with a zeroed
        // entry.
        cncsim::Config cfg = sim->config();
        cfg.card_inserted = inserted;
        cfg.empty_card_rc = emptyRc;
        sim->configure(cfg);
    }
    // filewrite_start(0, name, mode), all bytes in blocks, filewrite_end.
    int16_t write(const std::string& name, const std::string& bytes, int16_t mode = 0) {
        int16_t rc = cnc_filewrite_start(h, 0, name.c_str(), mode);
        if (rc != 0) return rc;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            // 7000 bytes go out as 2900, 2900 and 1200.
            int32_t len = static_cast<int32_t>(std::min<std::size_t>(2900, bytes.size() - pos));
            rc = cnc_filewrite(h, &len, bytes.data() + pos);
            if (rc != 0) break;
            // The call sets len to the number of bytes it took, which can be fewer than offered;
            // the rest is sent in the next round.
            pos += static_cast<std::size_t>(len);
        }
        // Ends the transfer after a failed block too, as an open one would block later transfers.
        // The block's error wins over the result of the end.
        int16_t end = cnc_filewrite_end(h);
        return rc != 0 ? rc : end;
    }
    // After a complete read rc is -2, the end of the data, not 0; any other value is the error
    // that stopped the transfer.
    std::string read(const std::string& name, int16_t& rc) {
        std::string out;
        rc = cnc_fileread_start(h, 0, name.c_str());
        if (rc != 0) return out;
        char buf[2900];
        for (;;) {
            // Room on the way in, bytes delivered on the way out, so it is set again each round.
            int32_t len = sizeof buf;
            rc = cnc_fileread(h, &len, buf);
            if (rc != 0) break;
            out.append(buf, static_cast<std::size_t>(len));
        }
        cnc_fileread_end(h);
        return out;
    }
    uint16_t h = 0;
};

}  // namespace

// Without a card the calls return 1, except cnc_canmcdfinfo, which succeeds. An inserted but empty
// card answers with a zeroed entry or with the configured code.
TEST_F(CardTest, NoCardAndEmptyCard) {
    nox::McdFileEntry e{};
    uint8_t found = 7;
    setCard(false);
    EXPECT_EQ(cnc_canmcdfinfo(h), 0);
    EXPECT_EQ(cnc_rdmcdfinfo(h, 1, &e), 1);
    EXPECT_EQ(cnc_fileread_start(h, 0, "A"), 1);
    EXPECT_EQ(cnc_filewrite_start(h, 0, "A", 1), 1);
    EXPECT_EQ(cnc_chkmcdfile(h, "A", &found), 1);
    EXPECT_EQ(cnc_delmcdfile(h, "A"), 1);

    setCard(true);
    // Filled with a pattern first, so the zeros checked below must come from the call.
    std::memset(&e, 0x55, sizeof e);
    ASSERT_EQ(cnc_rdmcdfinfo(h, 1, &e), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e), sizeof e), std::string(sizeof e, '\0'));
    setCard(true, 5);
    EXPECT_EQ(cnc_rdmcdfinfo(h, 1, &e), 5);
    ASSERT_TRUE(sim->putCardFile("X", cardData("x")));
    // One file is enough to end the empty-card answer, though the code 5 is still configured.
    EXPECT_EQ(cnc_rdmcdfinfo(h, 1, &e), 0);
}

// Files are stored in falling name order and expected in rising order, so the directory has to be
// sorted by name and not by time of storing.
TEST_F(CardTest, DirectoryByNumberAndNext) {
    // 250 files, read one by one: 1, then -1 up to the empty-named end entry.
    for (int i = 0; i < 250; ++i) {
        char name[16];
        // The first round stores p249.nc with 1 byte, the last p000.nc with 250.
        std::snprintf(name, sizeof name, "p%03d.nc", 249 - i);  // stored upper-case
        ASSERT_TRUE(sim->putCardFile(name, cardData(std::string(static_cast<std::size_t>(i + 1), 'd'))));
    }
    EXPECT_FALSE(sim->putCardFile(std::string(20, 'N'), cardData("")));  // 19 characters at most
    EXPECT_FALSE(sim->putCardFile("A;B", cardData("")));

    EXPECT_EQ(cnc_canmcdfinfo(h), 0);
    nox::McdFileEntry e{};
    EXPECT_EQ(cnc_rdmcdfinfo(h, -1, &e), 1);  // nothing read yet
    ASSERT_EQ(cnc_rdmcdfinfo(h, 1, &e), 0);
    std::vector<std::string> names{entryName(e)};
    EXPECT_EQ(e.Size, 250);  // "P000.NC" was stored last, with 250 bytes
    EXPECT_EQ(e.Year, 2026);
    EXPECT_EQ(e.Month, 2);
    EXPECT_EQ(e.Day, 3);
    EXPECT_EQ(e.Hour, 4);
    EXPECT_EQ(e.Minute, 5);
    EXPECT_EQ(e.Extra, 0);
    // The limit keeps the test from running forever if the end entry never comes; 249 more names
    // and the end entry need 250 rounds.
    for (int guard = 0; guard < 300; ++guard) {
        ASSERT_EQ(cnc_rdmcdfinfo(h, -1, &e), 0);
        if (e.Name[0] == '\0') break;
        names.push_back(entryName(e));
    }
    ASSERT_EQ(names.size(), 250u);
    EXPECT_EQ(names.front(), "P000.NC");
    EXPECT_EQ(names[100], "P100.NC");
    EXPECT_EQ(names.back(), "P249.NC");
    // Entry numbers address the same list; page 2 starts at 201.
    ASSERT_EQ(cnc_rdmcdfinfo(h, 201, &e), 0);
    EXPECT_EQ(entryName(e), "P200.NC");
    // -1 goes on from the entry read last, also when that one was chosen by number.
    ASSERT_EQ(cnc_rdmcdfinfo(h, -1, &e), 0);
    EXPECT_EQ(entryName(e), "P201.NC");
    // One past the last file is still a success, with an empty name; number 0 is refused with 3.
    ASSERT_EQ(cnc_rdmcdfinfo(h, 251, &e), 0);
    EXPECT_EQ(e.Name[0], '\0');
    EXPECT_EQ(cnc_rdmcdfinfo(h, 0, &e), 3);
    // canmcdfinfo forgets the position.
    EXPECT_EQ(cnc_canmcdfinfo(h), 0);
    EXPECT_EQ(cnc_rdmcdfinfo(h, -1, &e), 1);
}

// Follows one file through create, read, overwrite and delete, with the refusals on the way. Most
// failures return 5, and the detail number tells them apart.
TEST_F(CardTest, WriteModesReadCheckDelete) {
    // Longer than two blocks of 2900, so the helpers have to loop.
    const std::string data(7000, 'w');
    EXPECT_EQ(write("new.txt", data), 0);
    EXPECT_EQ(sim->cardFile("NEW.TXT")->bytes, data);
    int16_t rc = 0;
    EXPECT_EQ(read("New.Txt", rc), data);  // names compare without case
    EXPECT_EQ(rc, -2);

    struct Case {
        const char* what;
        std::string name;
        int16_t mode;
        // An errNo of 0 means that the detail is not checked for this case.
        int16_t rc, errNo;
    } cases[] = {
        {"mode 0 on an existing file", "NEW.TXT", 0, 5, 1},
        {"malformed name", "A B", 0, 5, 2},
        {"name of 20 characters", std::string(20, 'Q'), 1, 5, 2},
        {"bad mode", "X", 2, 4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cnc_filewrite_start(h, 0, c.name.c_str(), c.mode), c.rc) << c.what;
        if (c.errNo) {
            EXPECT_EQ(errNo(h), c.errNo) << c.what;
        }
    }
    // A read-only file: 5/3 in both modes.
    cncsim::FileData ro = cardData("ro");
    ro.protect = true;
    ASSERT_TRUE(sim->putCardFile("RO.TXT", ro));
    for (int16_t mode : {0, 1}) {
        EXPECT_EQ(cnc_filewrite_start(h, 0, "ro.txt", mode), 5);
        EXPECT_EQ(errNo(h), 3);
    }
    // Mode 1 empties the file at once, then takes the new bytes.
    ASSERT_EQ(cnc_filewrite_start(h, 0, "NEW.TXT", 1), 0);
    // Checked before a byte is sent: the start call alone has dropped the old 7000 bytes.
    EXPECT_EQ(sim->cardFile("NEW.TXT")->bytes, "");
    int32_t len = 3;
    ASSERT_EQ(cnc_filewrite(h, &len, "abc"), 0);
    ASSERT_EQ(cnc_filewrite_end(h), 0);
    EXPECT_EQ(sim->cardFile("NEW.TXT")->bytes, "abc");
    EXPECT_EQ(cnc_filewrite_end(h), 1);  // nothing open

    // Starts at 9, so both answers, 1 and 0, must have been written by the call. A missing file is
    // an answer here and not an error.
    uint8_t found = 9;
    ASSERT_EQ(cnc_chkmcdfile(h, "new.txt", &found), 0);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(cnc_chkmcdfile(h, "OTHER", &found), 0);
    EXPECT_EQ(found, 0);

    EXPECT_EQ(read("MISSING", rc), "");
    EXPECT_EQ(rc, 5);
    EXPECT_EQ(errNo(h), 2);
    // A malformed name gives detail 1 when reading, but 2 when starting a write.
    EXPECT_EQ(read("A*", rc), "");
    EXPECT_EQ(rc, 5);
    EXPECT_EQ(errNo(h), 1);

    EXPECT_EQ(cnc_delmcdfile(h, "MISSING"), 5);
    EXPECT_EQ(errNo(h), 2);
    EXPECT_EQ(cnc_delmcdfile(h, "new.txt"), 0);
    EXPECT_FALSE(sim->cardFile("NEW.TXT").has_value());
}

// A transfer holds the card for all connections, its own included: a second start returns -1 until
// the first transfer is ended.
TEST_F(CardTest, OneCardTransferAtATime) {
    ASSERT_TRUE(sim->putCardFile("A", cardData("aaaa")));
    uint16_t other = connect();
    ASSERT_EQ(cnc_fileread_start(h, 0, "A"), 0);
    EXPECT_EQ(cnc_fileread_start(other, 0, "A"), -1);
    EXPECT_EQ(cnc_filewrite_start(other, 0, "B", 0), -1);
    EXPECT_EQ(cnc_filewrite_start(h, 0, "B", 0), -1);
    EXPECT_EQ(cnc_delmcdfile(other, "A"), -1);  // open for reading
    EXPECT_EQ(cnc_fileread_end(h), 0);
    // The start refused above now succeeds, so ending the read on h released the card for the
    // other connection.
    EXPECT_EQ(cnc_filewrite_start(other, 0, "B", 0), 0);
    EXPECT_EQ(cnc_filewrite_end(other), 0);
    cnc_freelibhndl(other);
}

TEST_F(CardTest, CapacityFullAndNotReady) {
    cncsim::Config cfg = sim->config();
    // Room for 10 bytes and two files, so each limit can be met on its own.
    cfg.capacity.card_bytes = 10;
    cfg.capacity.card_files = 2;
    sim->configure(cfg);
    ASSERT_TRUE(sim->putCardFile("ONE", cardData("123456")));
    int32_t len = 5;
    ASSERT_EQ(cnc_filewrite_start(h, 0, "TWO", 0), 0);
    EXPECT_EQ(cnc_filewrite(h, &len, "abcde"), 8);  // 6 + 5 > 10
    len = 4;
    // The refused block stored nothing, and 6 + 4 = 10 fills the card exactly, which is still
    // allowed.
    EXPECT_EQ(cnc_filewrite(h, &len, "abcd"), 0);
    EXPECT_EQ(cnc_filewrite_end(h), 0);
    // ONE and TWO already fill the directory.
    EXPECT_EQ(cnc_filewrite_start(h, 0, "THREE", 0), 5);
    EXPECT_EQ(errNo(h), 4);  // directory full

    // Not ready for a while: 13 from the card calls, chkmcdfile with found 0.
    sim->addFault(Fault{FaultKind::CardNotReady, FaultScope::global(), FaultTrigger::forMs(60000)});
    nox::McdFileEntry e{};
    // Set to 1 so that the 0 expected below must come from the failing call.
    uint8_t found = 1;
    EXPECT_EQ(cnc_rdmcdfinfo(h, 1, &e), 13);
    EXPECT_EQ(cnc_fileread_start(h, 0, "ONE"), 13);
    EXPECT_EQ(cnc_filewrite_start(h, 0, "ONE", 1), 13);
    EXPECT_EQ(cnc_delmcdfile(h, "ONE"), 13);
    EXPECT_EQ(cnc_chkmcdfile(h, "ONE", &found), 13);
    EXPECT_EQ(found, 0);
    // Succeeds even while the card is not ready, just as it does without a card.
    EXPECT_EQ(cnc_canmcdfinfo(h), 0);
    sim->clearFaults();
    EXPECT_EQ(cnc_rdmcdfinfo(h, 1, &e), 0);
}

// Covers a write that is put off, one taken in part and one cut off by a lost connection, then a
// read that is put off.
TEST_F(CardTest, BusyPartialAndDropMidWrite) {
    // The first two block writes are answered with busy; the third gets through and meets the
    // partial fault, which takes 1000 bytes.
    sim->addFault(Fault{FaultKind::Busy, FaultScope::opcode(cncsim::op::FileWrite), FaultTrigger::nextN(2)});
    sim->addFault(Fault{FaultKind::Partial, FaultScope::global(), FaultTrigger::always(), 1000});
    ASSERT_EQ(cnc_filewrite_start(h, 0, "PART", 0), 0);
    const std::string data(2900, 'p');
    int32_t len = 2900;
    EXPECT_EQ(cnc_filewrite(h, &len, data.data()), 10);
    // Busy means that nothing was taken: the file holds just the 1000 bytes of the third call at
    // the end.
    EXPECT_EQ(cnc_filewrite(h, &len, data.data()), 10);
    len = 2900;
    ASSERT_EQ(cnc_filewrite(h, &len, data.data()), 0);
    EXPECT_EQ(len, 1000);
    sim->clearFaults();
    // The connection drops before the end: what came stays on the card.
    sim->addFault(Fault{FaultKind::Drop, FaultScope::opcode(cncsim::op::FileWrite), FaultTrigger::always()});
    len = 2900;
    EXPECT_EQ(cnc_filewrite(h, &len, data.data()), -16);
    // The simulator notices the drop in its own time, so the file is checked only after the
    // session has gone. From here on h is dead and new connections are used.
    EXPECT_TRUE(sim->waitForSessionCount(0, std::chrono::seconds(5)));
    EXPECT_EQ(sim->cardFile("PART")->bytes, std::string(1000, 'p'));
    sim->clearFaults();
    // The card is free again for the next connection.
    uint16_t next = connect();
    // Mode 1, because PART exists and mode 0 would be refused.
    EXPECT_EQ(cnc_filewrite_start(next, 0, "PART", 1), 0);
    EXPECT_EQ(cnc_filewrite_end(next), 0);
    cnc_freelibhndl(next);

    // A busy card read.
    ASSERT_TRUE(sim->putCardFile("R", cardData("rr")));
    sim->addFault(Fault{FaultKind::Busy, FaultScope::opcode(cncsim::op::FileRead), FaultTrigger::nextN(1)});
    uint16_t reader = connect();
    ASSERT_EQ(cnc_fileread_start(reader, 0, "R"), 0);
    char buf[16];
    int32_t room = sizeof buf;
    EXPECT_EQ(cnc_fileread(reader, &room, buf), 10);
    // The busy answer lost no data: the same call repeated delivers both bytes.
    room = sizeof buf;
    ASSERT_EQ(cnc_fileread(reader, &room, buf), 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(room)), "rr");
    cnc_fileread_end(reader);
    cnc_freelibhndl(reader);
}

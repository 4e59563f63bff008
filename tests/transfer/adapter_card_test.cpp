// The adapter's memory-card operations against the simulated CNC's card.
#include "adapter_fixture.h"

#include <cstring>
#include <functional>

using namespace qelcomm;
using qelcomm::test::AdapterTest;

namespace {

// Runs the adapter's card calls against a simulator whose card is inserted, and compares the
// return value, LastRc and the error record of each outcome. SetUp connects once; the tests then
// change the card through putCard, reconfigure or a fault while that connection stays open. One
// cnc_ and one e_ serve a whole test, so the loops over cases call clearError first; otherwise the
// error of an earlier case would be taken for that of a later one.
class AdapterCardTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        cncsim::Config cfg;
        cfg.card_inserted = true;
        connect(cfg, "Checkmcdfile", 44);
    }

    void putCard(const std::string& name, bool protect = false) {
        cncsim::FileData d;
        d.bytes = "%\nO1\n%";
        d.protect = protect;
        ASSERT_TRUE(sim_.putCardFile(name, d)) << name;
    }
    // Starts from a copy of the running configuration, so what SetUp chose stays in force except
    // for the fields that change touches.
    void reconfigure(const std::function<void(cncsim::Config&)>& change) {
        cncsim::Config c = sim_.config();
        change(c);
        sim_.configure(c);
    }
    // Resets just the values the tests compare; anything else in e_, such as what connect entered
    // for the user, stays as it was.
    void clearError() {
        e_.ErrKind = 0;
        e_.MainCode = e_.FuncCode = e_.LibCode = e_.SubCode = 0;
        e_.Message.clear();
    }
};

TEST_F(AdapterCardTest, InsertionCountsAnEmptyCardAsPresent) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        int16_t rc;
        int result;
    };
    // The order matters, because the setups add up: the first stores a file, the second empties
    // the card and sets its answer to 5, and the third withdraws the card on top of that.
    const Case cases[] = {
        {"a card with files", [&] { putCard("A.NC"); }, 0, 1},
        {"an empty card that answers 5",
         [&] {
             sim_.resetStorage();
             reconfigure([](cncsim::Config& c) { c.empty_card_rc = 5; });
         },
         5, 1},
        {"no card", [&] { reconfigure([](cncsim::Config& c) { c.card_inserted = false; }); }, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.setUp();
        clearError();
        EXPECT_EQ(cnc_.RdMcdInsertInfo(&e_), k.result);
        EXPECT_EQ(cnc_.LastRc, k.rc);
        EXPECT_EQ(e_.ErrKind, k.result ? 0 : 1);
        if (!k.result) {
            EXPECT_EQ(e_.MainCode, k.rc);
            EXPECT_EQ(e_.FuncCode, 242);
        }
    }
}

TEST_F(AdapterCardTest, TheListingComesInPagesOf100) {
    // The zero-padded number makes name order equal to numeric order, so page 2 has to begin with
    // C201.NC (2 * 100 + 1).
    for (int i = 1; i <= 250; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "C%03d.NC", i);
        putCard(name);
    }
    const int expected[] = {100, 100, 50};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        nox::McdFileEntry entries[101];
        // The fill shows how far the call writes: on the last page 50 entries are counted, so
        // entries[50] must still hold 0xCD.
        std::memset(entries, 0xCD, sizeof entries);
        const int n = cnc_.RdMcdFInfo(entries, 0, page, &e_);
        EXPECT_EQ(n, expected[page]) << e_.Message;
        char first[16];
        std::snprintf(first, sizeof first, "C%03d.NC", page * 100 + 1);
        EXPECT_STREQ(entries[0].Name, first);
        if (n > 0 && n < 100) {
            EXPECT_EQ(static_cast<unsigned char>(entries[n].Name[0]), 0xCD);
        }
    }
}

TEST_F(AdapterCardTest, WriteStartCheckTellsNewFromExisting) {
    putCard("OLD.NC");
    putCard("LOCKED.NC", true);
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {{"NEW.NC", 0}, {"OLD.NC", 1}, {"LOCKED.NC", 1}, {"BAD/NAME", 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        clearError();
        EXPECT_EQ(cnc_.FileWriteStartCheck(0, k.name, &e_), k.result);
        if (k.result == 2) {
            EXPECT_EQ(e_.ErrKind, 1);
            EXPECT_EQ(e_.MainCode, 5);
            EXPECT_EQ(e_.FuncCode, 252);
        } else {
            EXPECT_EQ(e_.ErrKind, 0);
        }
        // A new name leaves a write open on the card, and it has to be ended before the next case
        // starts one.
        if (k.result == 0) {
            EXPECT_EQ(1, cnc_.FileWriteEnd(&e_)) << e_.Message;
        }
    }
    // Four names give four requests, so even the existing and the malformed name are judged by the
    // CNC's answer.
    EXPECT_EQ(args("cnc_filewrite_start").size(), 4u);
    for (const std::string& a : args("cnc_filewrite_start")) EXPECT_NE(a.find(",mode=0"), std::string::npos) << a;
}

TEST_F(AdapterCardTest, FileCheckGivesNoErrorForMissingOrNotReady) {
    putCard("HERE.NC");
    struct Case {
        const char* what;
        const char* name;
        bool notReady;
        int result;
        uint8_t found;
    };
    const Case cases[] = {
        {"present", "here.nc", false, 1, 1},
        {"missing", "gone.nc", false, 0, 0},
        {"not ready", "here.nc", true, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.notReady)
            sim_.addFault({cncsim::FaultKind::CardNotReady, cncsim::FaultScope::opcode(cncsim::op::ChkMcdFile),
                           cncsim::FaultTrigger::always()});
        clearError();
        // 9 is neither of the expected values, which proves that the call sets found in the 0
        // cases too.
        uint8_t found = 9;
        EXPECT_EQ(cnc_.ChkMcdFile(k.name, &found, &e_), k.result);
        EXPECT_EQ(found, k.found);
        EXPECT_EQ(e_.ErrKind, 0);
        EXPECT_EQ(e_.MainCode, 0);
    }
    // Any other answer is an error: no card.
    sim_.clearFaults();
    // The not-ready fault was set for always and had to be lifted first; otherwise it would answer
    // in place of the missing card.
    reconfigure([](cncsim::Config& c) { c.card_inserted = false; });
    uint8_t found = 9;
    EXPECT_EQ(cnc_.ChkMcdFile("here.nc", &found, &e_), 0);
    EXPECT_EQ(e_.ErrKind, 1);
    EXPECT_EQ(e_.MainCode, 1);
    EXPECT_EQ(e_.FuncCode, 251);
}

TEST_F(AdapterCardTest, DeleteSendsTheNameUpperCasedAndRecordsItAsGiven) {
    putCard("ABC.NC");
    ASSERT_EQ(1, cnc_.DelMcdFile("abc.nc", &e_)) << e_.Message;
    EXPECT_EQ(args("cnc_delmcdfile"), (std::vector<std::string>{"name=ABC.NC"}));
    EXPECT_EQ(e_.CncName, "abc.nc");
    EXPECT_FALSE(sim_.cardFile("ABC.NC").has_value());
}

}  // namespace

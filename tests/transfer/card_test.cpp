// The memory card: the four queries and the two transfer jobs, through the C exports against
// the simulated CNC's card.
#include "progA_fixture.h"

#include "LibCore.h"

#include "noxlib32.h"

#include <cerrno>
#include <functional>
#include <sys/stat.h>

using namespace qelcomm;
using namespace qelcomm::test;

namespace {

// A program of about `bytes` bytes: "%", lines, and the closing "%".
std::string programOf(std::size_t bytes) {
    // The head takes 11 bytes, so bytes must be at least 12; with less, the unsigned subtraction
    // below would wrap round.
    std::string text = "%\nO1(CARD)\n";
    // A line takes 11 bytes plus its digits, at most 16 with five digits. The margin of 16
    // therefore keeps the text from passing bytes - 1.
    for (int line = 1; text.size() + 16 < bytes; ++line) text += "N" + std::to_string(line) + "G01X1.Y2.\n";
    // The filler stops one byte short to leave room for the "%", so the length is exact:
    // programOf(7000) has 7000 bytes, which the upload test relies on.
    text += std::string(bytes - 1 - text.size(), ';');
    return text + "%";
}

// Queries run synchronously: they return their result at once and leave their error for lastErr().
// Transfers return a job id, or 0 when the arguments are refused, and waitJob delivers the job's
// end. In these tests state 1 is a finished transfer, 2 a failed or cancelled one and 3 a download
// that found its target and left it alone. What went to the card is read from the simulator, and
// how it got there from its journal.
class CardTest : public ProgATest {
protected:
    // Adds the card to the base fixture's machine. Tests that need another machine start from this
    // configuration too and change one setting.
    cncsim::Config machine() const override {
        cncsim::Config c = ProgATest::machine();
        c.card_inserted = true;
        return c;
    }

    void putCard(const std::string& name, const std::string& bytes, bool protect = false) {
        cncsim::FileData d;
        d.bytes = bytes;
        d.protect = protect;
        ASSERT_TRUE(sim_.putCardFile(name, d)) << name;
    }
    // An absent file gives nullopt, which keeps it apart from a file that exists but is empty.
    std::optional<std::string> card(const std::string& name) const {
        auto f = sim_.cardFile(name);
        return f ? std::optional<std::string>(f->bytes) : std::nullopt;
    }

    // The argument texts of one call in the journal.
    std::vector<std::string> args(const std::string& call) const {
        std::vector<std::string> out;
        for (const auto& j : sim_.journal())
            if (j.call == call) out.push_back(j.args);
        return out;
    }
    // Waits until the journal shows a call answered with rc.
    bool waitForAnswer(const std::string& call, int16_t rc) const {
        // The job works in the background, so the journal is polled every 5 ms. After 20 s the
        // answer is false, and the test fails instead of hanging.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            for (const auto& j : sim_.journal())
                if (j.call == call && j.rc == rc) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Affects one operation only; the card's other calls go on working. Such a call is journalled
    // with rc 13, which the cancel and terminate tests wait for.
    void notReady(uint16_t opcode, cncsim::FaultTrigger trigger = cncsim::FaultTrigger::always()) {
        sim_.addFault({cncsim::FaultKind::CardNotReady, cncsim::FaultScope::opcode(opcode), trigger});
    }

    // retries goes into the option's first field. The busy test passes -1 there to show that card
    // writes don't follow it.
    int32_t download(const std::string& pcFile, const char* cardName, int32_t overwrite,
                     int16_t type = 0, int32_t retries = 3) {
        const McdWriteOption option{retries, 10, overwrite};
        return ::DownloadMcdFile(conn(), type, pcFile.c_str(), cardName, &option);
    }
    // Bit 0 of options allows an existing PC file to be replaced.
    int32_t upload(const std::string& pcFile, const char* cardName, int32_t options = 0,
                   int16_t type = 0) {
        const UploadRetryInfo retry{options, 3, 10};
        return ::UploadMcdFile(conn(), type, pcFile.c_str(), cardName, &retry);
    }

    // UserFuncCode and the names are left out on purpose: they are filled in even when a call ends
    // without an error.
    static void expectNoError(const CommErrInfo& e) {
        EXPECT_EQ(e.ErrKind, 0);
        EXPECT_EQ(e.FuncCode, 0);
        EXPECT_EQ(e.MainCode, 0);
        EXPECT_EQ(e.LibCode, 0);
        EXPECT_EQ(e.SubCode, 0);
        EXPECT_STREQ(e.Message, "");
    }
    static std::string slotName(Layer layer) { return gLibCore.Err().Slot(layer).Name; }
};

// ---- the queries ----

TEST_F(CardTest, TheDirectoryComesInPagesOf100) {
    for (int i = 1; i <= 250; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.NC", i);
        // File number i holds i characters and a "%", so its size identifies it: F003.NC has 4
        // bytes.
        putCard(name, std::string(static_cast<std::size_t>(i), 'x') + "%");
    }
    const std::vector<std::string> names = sim_.cardFiles();
    ASSERT_EQ(names.size(), 250u);
    std::vector<std::string> listed;
    const int expected[] = {100, 100, 50};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        McdFileEntry entries[101];
        std::memset(entries, 0xCD, sizeof entries);
        // The call must not touch what the third argument points to, and a null there is accepted
        // as well, as the later calls show.
        unsigned char spare = 0x77;
        const int32_t n = ::GetMcdFileInfo(conn(), entries, &spare, page);
        ASSERT_EQ(n, expected[page]) << lastErr().Message;
        EXPECT_EQ(spare, 0x77);
        for (int32_t i = 0; i < n; ++i) listed.emplace_back(entries[i].Name);
        // The end of the list is read but neither counted nor stored.
        if (n < 100) {
            EXPECT_EQ(static_cast<unsigned char>(entries[n].Name[0]), 0xCD);
        }
    }
    EXPECT_EQ(listed, names);
    McdFileEntry one[101];
    ASSERT_EQ(::GetMcdFileInfo(conn(), one, nullptr, 0), 100);
    EXPECT_EQ(one[2].Size, 4);  // F003.NC
    EXPECT_EQ(one[2].Year, sim_.cardFile("F003.NC")->modified.year);

    // A page past the end still counts its first entry, which has no name.
    std::memset(one, 0xCD, sizeof one);
    // Pages 0 to 2 hold all 250 files. A return of 1 for page 3 is thus no sign of a file; a
    // caller has to look at the name as well.
    EXPECT_EQ(::GetMcdFileInfo(conn(), one, nullptr, 3), 1);
    EXPECT_STREQ(one[0].Name, "");
}

TEST_F(CardTest, AFailedReadFailsTheWholePage) {
    for (int i = 1; i <= 120; ++i) putCard("G" + std::to_string(i) + ".NC", "%");
    // The 50th read falls in the middle of the first page. The entries read before it don't count:
    // the result is 0, not 49.
    sim_.addFault({cncsim::FaultKind::Drop, cncsim::FaultScope::opcode(cncsim::op::RdMcdFInfo),
                   cncsim::FaultTrigger::everyNth(50)});
    McdFileEntry entries[101];
    EXPECT_EQ(::GetMcdFileInfo(conn(), entries, nullptr, 0), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, -16);
    EXPECT_EQ(e.UserFuncCode, 45);
    EXPECT_EQ(std::string(e.Message).rfind("Checkmcdfile:", 0), 0u) << e.Message;
}

TEST_F(CardTest, InsertionIsReadFromTheCardsFirstEntry) {
    putCard("A.NC", "%");
    EXPECT_EQ(::CheckMcdInsertInfo(conn()), 1) << lastErr().Message;
    expectNoError(lastErr());

    // The card is withdrawn while the simulator is running, with everything else as in machine().
    cncsim::Config c = machine();
    c.card_inserted = false;
    sim_.configure(c);
    EXPECT_EQ(::CheckMcdInsertInfo(conn()), 0);
    // The query has no entry of its own in the engine's slot: only the frame's protocol
    // selection is there. (Read before GetErrInfo writes its own.)
    EXPECT_EQ(slotName(Layer::CLibCore), "SetProtocol");
    EXPECT_EQ(gLibCore.Err().SlotCode(Layer::CLibCore), 601);
    EXPECT_EQ(slotName(Layer::User), "Checkmcdfile");
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 1);
    EXPECT_EQ(e.UserFuncCode, 44);
}

TEST_F(CardTest, NamesReachTheCardUpperCased) {
    putCard("ABC.NC", "%");
    // A value that is neither 0 nor 1 shows that the call really writes the result.
    uint8_t found = 9;
    EXPECT_EQ(::CheckMcdFileName(conn(), "abc.nc", &found), 1) << lastErr().Message;
    EXPECT_EQ(found, 1);
    EXPECT_EQ(args("cnc_chkmcdfile"), (std::vector<std::string>{"name=ABC.NC"}));

    EXPECT_EQ(::DeleteMcdFile(conn(), "abc.nc"), 1) << lastErr().Message;
    EXPECT_EQ(args("cnc_delmcdfile"), (std::vector<std::string>{"name=ABC.NC"}));
    EXPECT_FALSE(card("ABC.NC").has_value());
    EXPECT_STREQ(lastErr().CncName, "abc.nc");

    // Missing, and a card that is not ready: 0 without an error.
    found = 9;
    EXPECT_EQ(::CheckMcdFileName(conn(), "abc.nc", &found), 0);
    EXPECT_EQ(found, 0);
    expectNoError(lastErr());
    notReady(cncsim::op::ChkMcdFile);
    EXPECT_EQ(::CheckMcdFileName(conn(), "abc.nc", &found), 0);
    expectNoError(lastErr());

    // The fault covers only the name check, so the delete reaches the card. Unlike the check, it
    // treats the missing file as an error, with MainCode 5.
    EXPECT_EQ(::DeleteMcdFile(conn(), "abc.nc"), 0);
    const CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.MainCode, 5);
    EXPECT_EQ(e.UserFuncCode, 48);
}

TEST_F(CardTest, RefusedArgumentsOfTheSynchronousExports) {
    McdFileEntry entries[101];
    uint8_t found = 0;
    // One byte more than the 241 that a card name may have.
    const std::string longName(242, 'N');
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t libCode, funcCode, userCode;
        const char* slot;  // the CLibCore slot afterwards
    };
    // DeleteMcdFile enters itself in the engine's slot, so its FuncCode 146 differs from its user
    // code 48. The other two have no entry there and report the user code in both places.
    const Case cases[] = {
        {"GetMcdFileInfo, null Entries", [&] { return ::GetMcdFileInfo(conn(), nullptr, entries, 0); }, -3, 45,
         45, "SetProtocol"},
        {"CheckMcdFileName, null CardName", [&] { return ::CheckMcdFileName(conn(), nullptr, &found); }, -3,
         49, 49, "SetProtocol"},
        {"CheckMcdFileName, null Found", [&] { return ::CheckMcdFileName(conn(), "A.NC", nullptr); }, -3, 49,
         49, "SetProtocol"},
        {"DeleteMcdFile, null CardName", [&] { return ::DeleteMcdFile(conn(), nullptr); }, -3, 146, 48,
         "DeleteMcdFile"},
        {"DeleteMcdFile, 242 characters", [&] { return ::DeleteMcdFile(conn(), longName.c_str()); }, -4, 146,
         48, "DeleteMcdFile"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call(), 0);
        // Read before lastErr(), because fetching the error writes an entry of its own into this
        // slot.
        EXPECT_EQ(slotName(Layer::CLibCore), k.slot);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.LibCode, k.libCode);
        EXPECT_EQ(e.FuncCode, k.funcCode);
        EXPECT_EQ(e.UserFuncCode, k.userCode);
    }
    // No session was opened, so the arguments are refused before any connection is made.
    EXPECT_EQ(calls("hello"), 0);
}

// ---- the upload ----

TEST_F(CardTest, UploadCopiesTheCardFileIntoANewPcFile) {
    // 7000 bytes don't fit in two blocks of 2900, so the upload has to join at least three reads.
    const std::string text = programOf(7000);
    putCard("PROG1.NC", text);
    const std::string pc = pcPath("prog1.nc");
    const int32_t id = upload(pc, "prog1.nc");
    ASSERT_NE(id, 0) << lastErr().Message;
    const JobEnd end = waitJob(id);
    ASSERT_EQ(end.state, 1) << end.info.Message;
    EXPECT_EQ(qel::test::readFile(pc), text);
    // No total is known; each block adds what it brought.
    EXPECT_EQ(end.size.FileBytes, 0);
    EXPECT_EQ(end.size.TransBytes, 7000);
    EXPECT_EQ(end.info.UserFuncCode, 46);
    EXPECT_STREQ(end.info.PcName, pc.c_str());
    EXPECT_STREQ(end.info.CncName, "prog1.nc");
    // The full block length is requested every time, also for the last and shorter part.
    for (const std::string& a : args("cnc_fileread")) EXPECT_EQ(a, "length=2900");
    EXPECT_EQ(calls("cnc_fileread_end"), 1);
}

TEST_F(CardTest, UploadKeepsOrReplacesAnExistingPcFile) {
    putCard("PROG1.NC", "%\nNEW\n%");
    const std::string pc = writePc("prog1.nc", "OLD");

    // Bit 0 clear: refused before the card is asked.
    int32_t id = upload(pc, "PROG1.NC", 0);
    ASSERT_NE(id, 0);
    JobEnd end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 100);
    EXPECT_EQ(end.info.LibCode, -12);
    EXPECT_EQ(end.info.FuncCode, 605);
    EXPECT_EQ(qel::test::readFile(pc), "OLD");
    EXPECT_EQ(calls("cnc_fileread_start"), 0);

    // Bit 0 set, but the card file has no closing "%": the old file comes back.
    putCard("BROKEN.NC", "%\nNO END\n");
    id = upload(pc, "BROKEN.NC", 1);
    end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 1);
    EXPECT_EQ(end.info.MainCode, -2);
    EXPECT_EQ(qel::test::readFile(pc), "OLD");

    // Bit 0 set: replaced, and no transfer file stays behind.
    id = upload(pc, "PROG1.NC", 1);
    end = waitJob(id);
    ASSERT_EQ(end.state, 1) << end.info.Message;
    EXPECT_EQ(qel::test::readFile(pc), "%\nNEW\n%");
    EXPECT_TRUE(namesStartingWith(pc_, "QelComm").empty());
}

TEST_F(CardTest, UploadOntoAFolderFailsAtTheCreation) {
    putCard("PROG1.NC", "%\nP\n%");
    const std::string folder = pcPath("sub");
    qel::test::makeDirs(folder + "/inner");
    // Option 1 gets past the refusal of existing targets, so it is the creation itself that meets
    // the folder. The folder inside must survive the attempt.
    const int32_t id = upload(folder, "PROG1.NC", 1);
    ASSERT_NE(id, 0);
    const JobEnd end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 2);
    EXPECT_EQ(end.info.FuncCode, 301);
    EXPECT_EQ(end.info.LibCode, EEXIST);
    EXPECT_TRUE(qel::test::fileExists(folder + "/inner"));
    EXPECT_EQ(calls("cnc_fileread_start"), 0);
}

TEST_F(CardTest, CardNamesAreCutUnlessAProgramsNameIsTooLong) {
    // A program's name of 242 bytes is refused at once.
    const std::string name242(242, 'P');
    const std::string pc = pcPath("out.nc");
    EXPECT_EQ(upload(pc, name242.c_str(), 0, 0), 0);
    CommErrInfo e = lastErr();
    EXPECT_EQ(e.ErrKind, 3);
    EXPECT_EQ(e.LibCode, -4);
    EXPECT_EQ(e.FuncCode, 144);
    // The refusal comes before a job is entered, so there is nothing to wait for or free.
    EXPECT_EQ(gLibCore.Jobs().Count(), 0);

    // Other kinds pass, and the card gets the first 241 bytes, cut on a character boundary.
    struct Case {
        std::string name;
        std::string sent;
    };
    // In the second name the two-byte character occupies bytes 241 and 242. A plain cut at 241
    // would split it, so the whole character is dropped and 240 bytes are sent.
    const Case cases[] = {
        {std::string(300, 'Q'), std::string(241, 'Q')},
        {std::string(240, 'R') + "\xC3\xA9" + "xyz", std::string(240, 'R')},
    };
    for (const Case& k : cases) {
        // Each case compares the complete list of starts, so the one before must not be left in
        // the journal.
        sim_.clearJournal();
        const int32_t id = upload(pc, k.name.c_str(), 0, 5);
        ASSERT_NE(id, 0) << lastErr().Message;
        const JobEnd end = waitJob(id);
        EXPECT_EQ(end.state, 2);  // the card knows no such name
        EXPECT_EQ(args("cnc_fileread_start"), (std::vector<std::string>{"type=5,name=" + k.sent}));
        EXPECT_FALSE(qel::test::fileExists(pc));
    }
}

TEST_F(CardTest, ACancelStopsTheWaitForANotReadyCard) {
    putCard("PROG1.NC", "%\nP\n%");
    notReady(cncsim::op::FileReadStart);
    const std::string pc = pcPath("prog1.nc");
    const int32_t id = upload(pc, "PROG1.NC");
    ASSERT_NE(id, 0);
    // The cancel has to arrive during the wait. Sent before the first answer 13, it could stop the
    // job before it ever asked the card.
    ASSERT_TRUE(waitForAnswer("cnc_fileread_start", 13));
    EXPECT_EQ(::SetCancel(id), 1);
    const JobEnd end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 100);
    EXPECT_EQ(end.info.LibCode, -1);
    EXPECT_EQ(end.info.FuncCode, 605);
    // The repetitions stopped at the cancel, far short of their 60.
    EXPECT_LT(calls("cnc_fileread_start"), 10);
    EXPECT_FALSE(qel::test::fileExists(pc));
}

TEST_F(CardTest, TerminateEndsAJobThatWaitsForTheCard) {
    const std::string pc = writePc("a.nc", "O1\nM30\n%");
    notReady(cncsim::op::FileWriteStart);
    CncConnInfo c = conn();
    c.TimeOut = 1;  // Terminate waits 6 s for the job: far less than 60 repetitions
    const McdWriteOption option{0, 0, 1};
    ASSERT_NE(::DownloadMcdFile(c, 0, pc.c_str(), "A.NC", &option), 0) << lastErr().Message;
    // Makes sure that the job has already met the card that is not ready when Terminate is called.
    ASSERT_TRUE(waitForAnswer("cnc_filewrite_start", 13));
    EXPECT_EQ(::Terminate(), 1) << lastErr().Message;
    EXPECT_LT(calls("cnc_filewrite_start"), 10);
    EXPECT_FALSE(card("A.NC").has_value());
}

// ---- the download ----

TEST_F(CardTest, DownloadWaitsForACardThatIsNotReadyYet) {
    const std::string pc = writePc("a.nc", "%\nO1\nG0X0\nM30\n%\n");
    // Three starts are answered "not ready" and the fourth goes through, hence the four calls
    // counted below.
    notReady(cncsim::op::FileWriteStart, cncsim::FaultTrigger::nextN(3));
    const int32_t id = download(pc, "A.NC", 0);
    ASSERT_NE(id, 0) << lastErr().Message;
    const JobEnd end = waitJob(id);
    ASSERT_EQ(end.state, 1) << end.info.Message;
    expectNoError(end.info);
    // The card's text begins with a line feed instead of the file's opening "%", and nothing after
    // the closing "%" is sent, not even the last line feed.
    EXPECT_EQ(card("A.NC"), std::optional<std::string>("\nO1\nG0X0\nM30\n%"));
    EXPECT_EQ(calls("cnc_filewrite_start"), 4);
}

TEST_F(CardTest, AnExistingCardFileIsReportedUnlessItMayBeReplaced) {
    putCard("EXIST.NC", "%\nOLD\n%");
    const std::string pc = writePc("exist.nc", "O2\nNEW\n%");
    int32_t id = download(pc, "exist.nc", 0);
    ASSERT_NE(id, 0) << lastErr().Message;
    JobEnd end = waitJob(id);
    // State 3 is no failure: the error fields stay empty, the old content is untouched, and
    // neither a write nor a delete is sent.
    EXPECT_EQ(end.state, 3);
    expectNoError(end.info);
    EXPECT_EQ(end.info.UserFuncCode, 47);
    EXPECT_STREQ(end.info.CncName, "exist.nc");
    EXPECT_EQ(card("EXIST.NC"), std::optional<std::string>("%\nOLD\n%"));
    EXPECT_EQ(calls("cnc_filewrite"), 0);
    EXPECT_EQ(calls("cnc_delmcdfile"), 0);

    id = download(pc, "exist.nc", 1);
    end = waitJob(id);
    ASSERT_EQ(end.state, 1) << end.info.Message;
    // Overwrite 1 replaces the whole content. The PC file has no leading "%", and a line feed is
    // put in front all the same.
    EXPECT_EQ(card("EXIST.NC"), std::optional<std::string>("\nO2\nNEW\n%"));
}

TEST_F(CardTest, AFullCardLeavesNoPartialFile) {
    cncsim::Config c = machine();
    // Far less than the 10000 bytes to be sent, so the card runs full after the write has begun
    // and a partial file has to be removed.
    c.capacity.card_bytes = 4000;
    sim_.configure(c);
    const std::string pc = writePc("big.nc", programOf(10000));
    const int32_t id = download(pc, "BIG.NC", 0);
    ASSERT_NE(id, 0);
    const JobEnd end = waitJob(id);
    EXPECT_EQ(end.state, 2);
    EXPECT_EQ(end.info.ErrKind, 1);
    EXPECT_EQ(end.info.MainCode, 8);
    EXPECT_EQ(end.info.UserFuncCode, 47);
    EXPECT_FALSE(card("BIG.NC").has_value());
    // The write is ended before the file is deleted.
    std::vector<std::string> tail;
    for (const auto& j : sim_.journal())
        if (j.call == "cnc_filewrite_end" || j.call == "cnc_delmcdfile") tail.push_back(j.call + "/" + std::to_string(j.rc));
    // The list is compared as a whole: one end and one delete, in this order, both answered 0.
    EXPECT_EQ(tail, (std::vector<std::string>{"cnc_filewrite_end/0", "cnc_delmcdfile/0"}));
}

TEST_F(CardTest, ALinkLostUnderWayLeavesNoPartialFile) {
    const std::string pc = writePc("prog1.nc", programOf(25908));
    struct Case {
        const char* what;
        int32_t overwrite;
        bool cleanUpRefused;
        cncsim::FaultKind loss = cncsim::FaultKind::Drop;
        int32_t mainCode = -16;
    };
    // The cases that name no fault use the defaults, a dropped connection and -16. The corrupted
    // reply is reported as -17 but needs the same clean-up.
    for (const Case& c :
         {Case{"a new file", 0, false}, Case{"a replaced file", 1, false},
          Case{"a clean-up the card refuses", 1, true},
          Case{"a reply that cannot be read", 1, false, cncsim::FaultKind::CorruptReply, -17}}) {
        SCOPED_TRACE(c.what);
        // The Alarm fault is set for always and would otherwise refuse the delete in the next case
        // as well.
        sim_.clearFaults();
        // Stored before the journal is cleared and with the same length as the new file, so a
        // shorter file at the end can only be what the broken write left.
        if (c.overwrite == 1) putCard("PROG1.NC", programOf(25908));
        sim_.clearJournal();
        // The link goes after about 6000 bytes of the file.
        sim_.addFault({c.loss, cncsim::FaultScope::opcode(cncsim::op::FileWrite),
                       cncsim::FaultTrigger::afterBytes(6000)});
        if (c.cleanUpRefused)
            sim_.addFault({cncsim::FaultKind::Alarm, cncsim::FaultScope::opcode(cncsim::op::DelMcdFile),
                           cncsim::FaultTrigger::always()});
        const int32_t id = download(pc, "PROG1.NC", c.overwrite);
        ASSERT_NE(id, 0) << lastErr().Message;
        const JobEnd end = waitJob(id);
        EXPECT_EQ(::FreeID(id), 1);
        EXPECT_EQ(end.state, 2);
        // The delete went over a connection of its own: the write's was gone.
        uint64_t writer = 0, deleter = 0;
        for (const auto& j : sim_.journal()) {
            if (j.call == "cnc_filewrite") writer = j.session;
            if (j.call == "cnc_delmcdfile") deleter = j.session;
        }
        // A value other than 0 shows that a delete was sent at all; without this check the next
        // comparison would also pass if none had been.
        EXPECT_NE(deleter, 0u);
        EXPECT_NE(deleter, writer);
        if (!c.cleanUpRefused) {
            EXPECT_EQ(end.info.ErrKind, 1);
            EXPECT_EQ(end.info.MainCode, c.mainCode);
            EXPECT_FALSE(card("PROG1.NC").has_value());
        } else {
            // What is left on the card is named, never passed over in silence.
            EXPECT_EQ(end.info.ErrKind, 3);
            // The failed clean-up takes the place of the connection error in the result, since the
            // remaining partial file is what the user has to know about.
            EXPECT_EQ(end.info.LibCode, -15);
            EXPECT_EQ(end.info.FuncCode, 604);
            EXPECT_STREQ(end.info.CncName, "PROG1.NC");
            EXPECT_NE(std::string(end.info.Message).find("PROG1.NC"), std::string::npos) << end.info.Message;
            ASSERT_TRUE(card("PROG1.NC").has_value());
            EXPECT_LT(card("PROG1.NC")->size(), 25908u);
        }
    }
}

TEST_F(CardTest, AFailureBeforeTheWriteStartedDeletesNothing) {
    const std::string existing = "%\nKEEP\n%";
    writePc("prog1.nc", "O1\n%");
    struct Case {
        const char* what;
        std::string pcFile;
        int32_t overwrite;
        std::function<void()> before;
        std::function<void()> after;
        int32_t kind, funcCode, mainCode;
    };
    // Shared by reference between the before and after functions of a case: one opens the handle,
    // the other releases it.
    uint16_t other = 0;
    // In the last two cases a second handle keeps a read open, so the card refuses the start with
    // -1. FuncCode tells which call met the refusal: 252 is the start check used with Overwrite 0,
    // 247 the start used with Overwrite 1.
    const Case cases[] = {
        // The size is taken of exactly this path: "prog1.nc" does not answer for it.
        {"a missing PC file", pcPath("prog?.nc"), 1, [] {}, [] {}, 2, 310, 0},
        {"another card transfer on a second handle", pcPath("prog1.nc"), 1,
         [&] {
             ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port_, 5, &other), 0);
             ASSERT_EQ(cnc_fileread_start(other, 0, "OTHER.NC"), 0);
         },
         [&] {
             EXPECT_EQ(cnc_fileread_end(other), 0);
             EXPECT_EQ(cnc_freelibhndl(other), 0);
         },
         1, 247, -1},
        {"the same with Overwrite 0", pcPath("prog1.nc"), 0,
         [&] {
             ASSERT_EQ(cnc_allclibhndl3("127.0.0.1", port_, 5, &other), 0);
             ASSERT_EQ(cnc_fileread_start(other, 0, "OTHER.NC"), 0);
         },
         [&] {
             EXPECT_EQ(cnc_fileread_end(other), 0);
             EXPECT_EQ(cnc_freelibhndl(other), 0);
         },
         1, 252, -1},
    };
    putCard("OTHER.NC", "%\nO\n%");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        putCard("EXIST.NC", existing);
        sim_.clearJournal();
        k.before();
        const int32_t id = download(k.pcFile, "EXIST.NC", k.overwrite);
        ASSERT_NE(id, 0) << lastErr().Message;
        const JobEnd end = waitJob(id);
        // Runs only when the job is over. Released earlier, the card could accept the write that
        // the case expects to be refused.
        k.after();
        EXPECT_EQ(end.state, 2);
        EXPECT_EQ(end.info.ErrKind, k.kind);
        EXPECT_EQ(end.info.FuncCode, k.funcCode);
        // The missing PC file fails on the PC side, so MainCode is compared only for errors from
        // the CNC.
        if (k.kind == 1) {
            EXPECT_EQ(end.info.MainCode, k.mainCode);
        }
        EXPECT_EQ(card("EXIST.NC"), std::optional<std::string>(existing));
        // The delete meant for partial files must not run here: what is on the card under this
        // name is the user's old file.
        EXPECT_EQ(calls("cnc_delmcdfile"), 0);
    }
}

TEST_F(CardTest, TheCardsOwnBusyRuleIgnoresTheOptionsRetries) {
    const std::string text = "O1\nG0X0\nM30\n%";
    const std::string pc = writePc("a.nc", text);
    sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::FileWrite),
                   cncsim::FaultTrigger::nextN(5)});
    // The file fits in one block. Five busy answers and one success make the six calls below,
    // although the option's retries are -1.
    const int32_t id = download(pc, "A.NC", 0, 0, -1);
    ASSERT_NE(id, 0);
    const JobEnd end = waitJob(id);
    ASSERT_EQ(end.state, 1) << end.info.Message;
    EXPECT_EQ(card("A.NC"), std::optional<std::string>("\n" + text));
    EXPECT_EQ(calls("cnc_filewrite"), 6);
}

TEST_F(CardTest, ProgressOfAProgramIsTheFileSizeAndTheBytesRead) {
    // Leading characters that are dropped still count as read.
    const std::string withEnd = "  \n" + programOf(8000).substr(2);
    // Without an end mark the last read brings 0 bytes, which must not reset the count.
    const std::string withoutEnd = withEnd.substr(0, withEnd.size() - 1);
    struct Case {
        std::string text;
        int16_t type;
        std::string onCard;
    };
    // The three leading bytes, two blanks and a line feed, are replaced by one line feed. Where
    // the end mark is missing, the card still gets one.
    const Case cases[] = {
        {withEnd, 0, "\n" + withEnd.substr(3)},
        {withEnd, 5, "\n" + withEnd.substr(3)},
        {withoutEnd, 0, "\n" + withoutEnd.substr(3) + "%"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        const std::string pc = writePc("a.nc", k.text);
        // Every case writes A.NC again, so from the second on it succeeds only because replacing
        // is allowed.
        const int32_t id = download(pc, "A.NC", 1, k.type);
        ASSERT_NE(id, 0);
        const JobEnd end = waitJob(id);
        ASSERT_EQ(end.state, 1) << end.info.Message;
        // Only type 0 reports progress: 8001 bytes with the end mark, 8000 without, counting the
        // dropped blanks but not an added "%". Type 5 sends the same data and reports 0 for both
        // values.
        const int32_t size = k.type == 0 ? static_cast<int32_t>(k.text.size()) : 0;
        EXPECT_EQ(end.size.FileBytes, size);
        EXPECT_EQ(end.size.TransBytes, size);
        EXPECT_EQ(card("A.NC"), std::optional<std::string>(k.onCard));
    }
    // Blocks of at most 2900 bytes, the first a line feed and 2899 bytes read.
    for (const std::string& a : args("cnc_filewrite")) {
        // Takes the number after the first "=" of the journalled arguments; stoi stops at the
        // first character that is no digit.
        const int offered = std::stoi(a.substr(a.find('=') + 1));
        EXPECT_LE(offered, 2900);
    }
}

TEST_F(CardTest, RefusedArgumentsOfTheTransfersMakeNoJob) {
    const std::string pc = writePc("a.nc", "O1\n%");
    // The length of the folder, one separator and the filler add up to exactly 260, the shortest
    // length these cases expect to be refused.
    const std::string tooLong = pcPath(std::string(260 - pc_.size() - 1, 'x'));
    const std::string name242(242, 'N');
    const McdWriteOption option{0, 0, 0};
    const McdWriteOption overwrite2{0, 0, 2};
    const UploadRetryInfo retry{0, 0, 0};
    // One copy of the connection data serves all the calls, so the cases differ only in the
    // argument named in their text.
    const CncConnInfo c = conn();
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t libCode, funcCode, userCode;
    };
    // Each case breaks one rule: -3 stands for a null pointer, -8 for a PC path that is too long,
    // -4 for a program's card name above 241 bytes and -12 for an Overwrite other than 0 or 1.
    const Case cases[] = {
        {"upload, null PcFile", [&] { return ::UploadMcdFile(c, 0, nullptr, "A.NC", &retry); }, -3, 144, 46},
        {"upload, null Retry", [&] { return ::UploadMcdFile(c, 0, pc.c_str(), "A.NC", nullptr); }, -3, 144, 46},
        {"upload, 260 characters", [&] { return ::UploadMcdFile(c, 0, tooLong.c_str(), "A.NC", &retry); }, -8,
         144, 46},
        {"download, null PcFile", [&] { return ::DownloadMcdFile(c, 0, nullptr, "A.NC", &option); }, -3, 145, 47},
        {"download, null Option", [&] { return ::DownloadMcdFile(c, 0, pc.c_str(), "A.NC", nullptr); }, -3, 145,
         47},
        {"download, 260 characters", [&] { return ::DownloadMcdFile(c, 0, tooLong.c_str(), "A.NC", &option); },
         -8, 145, 47},
        {"download, a program's name of 242", [&] { return ::DownloadMcdFile(c, 0, pc.c_str(), name242.c_str(), &option); },
         -4, 145, 47},
        {"download, Overwrite 2", [&] { return ::DownloadMcdFile(c, 0, pc.c_str(), "A.NC", &overwrite2); }, -12,
         145, 47},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.call(), 0);
        const CommErrInfo e = lastErr();
        EXPECT_EQ(e.ErrKind, 3);
        EXPECT_EQ(e.LibCode, k.libCode);
        EXPECT_EQ(e.FuncCode, k.funcCode);
        EXPECT_EQ(e.UserFuncCode, k.userCode);
        // Checked after each case, so a job entry left behind is traced to the call that made it.
        EXPECT_EQ(gLibCore.Jobs().Count(), 0);
    }
    EXPECT_EQ(calls("hello"), 0);
}

}  // namespace

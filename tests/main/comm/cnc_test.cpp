// The wrappers over the real transfer library (libQelComm.so bound by name) and the direct
// CNC-library calls, against the simulated CNC on loopback, with the Qt event pump.
#include "comm/qelcommservices.h"
#include "comm/ui/qteventpump.h"
#include "comm/ui/transferstart.h"
#include "foundation/stopsignals.h"

#include "commtest/commfixture.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "vexcode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qel::comm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QApplication& app() {
    static int argc = 1;
    static char name[] = "comm_cnc_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// The program ends once the CNC has taken the request named.
struct EndAfter : QelCommLib::CommandEnd {
    EndAfter(const cncsim::Sim& sim, std::string call) : sim(sim), call(std::move(call)) {}
    void commandEnded(const QelCommLib::LinkLoss&) override {}
    bool endAsked() override {
        const std::vector<cncsim::JournalEntry> sent = sim.journal();
        return std::any_of(sent.begin(), sent.end(),
                           [&](const cncsim::JournalEntry& e) { return e.call == call; });
    }
    const cncsim::Sim& sim;
    std::string call;
};

class CncTest : public CommTest {
protected:
    void SetUp() override {
        app();
        CommTest::SetUp();
    }
    void TearDown() override {
        if (comm) comm->QelComm_End();
        if (sim) sim->stop();
        CommTest::TearDown();
    }

    // The simulated CNC with cfg, and the wrappers over the real bindings for it.
    void start(const cncsim::Config& cfg = {}) {
        sim = std::make_unique<cncsim::Sim>(cfg);
        setMachine("127.0.0.1", sim->start());
        makeComm(lib, pump, direct);
    }
    void startPreset(const std::string& name) {
        const cncsim::MachineSetup setup = cncsim::loadPreset(name, cncsim::defaultPresetFolder());
        sim = std::make_unique<cncsim::Sim>(setup.config);
        cncsim::applySetup(*sim, setup);
        setMachine("127.0.0.1", sim->start());
        makeComm(lib, pump, direct);
    }
    // The program asked to end once the CNC has taken its connect, then once it has taken the
    // path's selection: after that request, command asks the CNC nothing but the handle's
    // goodbye, and reports nothing.
    void expectNothingAfterTheEnd(const std::function<void()>& command) {
        for (const std::string waited : {"hello", "cnc_setpath"}) {
            SCOPED_TRACE(waited);
            ASSERT_NO_FATAL_FAILURE(makeComm(lib, pump, direct));
            sim->clearJournal();
            EndAfter program(*sim, waited);
            comm->setCommandEnd(&program);
            command();
            comm->setCommandEnd(nullptr);
            std::vector<std::string> sent;
            for (const cncsim::JournalEntry& e : sim->journal()) sent.push_back(e.call);
            std::vector<std::string> expected{"hello", "cnc_freelibhndl"};
            if (waited == "cnc_setpath") expected.insert(expected.begin() + 1, "cnc_setpath");
            EXPECT_EQ(sent, expected);
            EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
            EXPECT_TRUE(log().empty());
        }
    }
    std::string pcFile(const std::string& name, const std::string& contents) {
        const std::string path = work() + "/" + name;
        qel::test::writeFile(path, contents);
        return path;
    }

    DlTransferLibrary lib;
    ui::QtEventPump pump;
    DlCncDirect direct;
    std::unique_ptr<cncsim::Sim> sim;
    int32_t id = 0, state = 0, detail = 0;
};

TEST_F(CncTest, ProgramsGoDownAndComeBackOnANumberAddressedMachine) {
    start();
    // The simulated CNC's ports lie above 32767.
    EXPECT_GT(ctx->gConfMcn->McnLkComm.TcpPortNo, 32767);
    const RetryInfo retry{10, 10};
    EXPECT_TRUE(comm->QelComm_DownloadFilePathExWaitA(1, 1, pcFile("O100.nc", "%\nO100(TEST)\nG0X1.\nM30\n%\n"), id,
                                                     state, detail, 0, retry));
    EXPECT_EQ(state, 1);
    ASSERT_TRUE(sim->program(1, 100));

    std::vector<clsDirA> programs;
    EXPECT_EQ(comm->QelComm_AllFileDirectoryA(1, 1, 1, programs), 1);
    EXPECT_EQ(programs[0].lNumber, 100);
    EXPECT_EQ(programs[0].sComment, "(TEST)");

    const std::string back = work() + "/back.nc";
    const UploadRetryInfo upRetry{0, 10, 10};
    EXPECT_TRUE(comm->QelComm_UploadFilePathExWaitA(1, 1, 100, back, id, state, detail, 0, upRetry));
    EXPECT_NE(qel::test::readFile(back).find("G0X1."), std::string::npos);

    // Again onto the file now there: refused by the library, logged, no box.
    EXPECT_FALSE(comm->QelComm_UploadFilePathExWaitA(1, 1, 100, back, id, state, detail, 0, upRetry));
    EXPECT_EQ(detail, -12);
    EXPECT_TRUE(prompt.requests().empty());
    ASSERT_EQ(log().size(), 2u);
    EXPECT_EQ(log()[0].text.rfind("QelComm_UploadFilePathExWaitA(1,1,1,100," + back + ") (File Exist) \\n", 0), 0u);
}

TEST_F(CncTest, FilesGoDownAndComeBackInAFolderMachinesFolders) {
    startPreset("KR64e");
    ctx->gConfMcn->McnLkComm.OnumDigits = 8;
    const RetryInfo retry{10, 10};
    EXPECT_TRUE(comm->QelComm_DownloadFilePathExWaitB(1, 1, pcFile("O200.nc", "%\nO200(FOLDER)\nG0X2.\nM30\n%\n"),
                                                     "//CNC_MEM/USER/PATH1/", id, state, detail, 0, retry));
    const std::vector<int32_t> numbers = sim->programNumbers(1);
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 200), numbers.end());

    std::vector<clsDirB> col;
    ASSERT_GT(comm->QelComm_AllFileDirectoryB(1, 1, 1, 1, "//CNC_MEM/USER/PATH1/", col), 0);
    // The name comes widened to 8 digits.
    auto it = std::find_if(col.begin(), col.end(), [](const clsDirB& d) { return d.sName == "O00000200"; });
    ASSERT_NE(it, col.end());
    EXPECT_EQ(it->nDataKind, 1);
    EXPECT_EQ(it->sComment, "(FOLDER)");  // one pair of parentheses, the listing's own

    RecordingSink sink;
    ProgressSinks::Scope registered(comm->state().progress, sink);
    const std::string back = work() + "/O200.back";
    const UploadRetryInfo upRetry{0, 10, 10};
    EXPECT_TRUE(comm->QelComm_UploadFilePathExWaitB(1, 1, "//CNC_MEM/USER/PATH1/" + it->sName, back, id, state,
                                                   detail, 0, upRetry));
    EXPECT_NE(qel::test::readFile(back).find("G0X2."), std::string::npos);
    ASSERT_FALSE(sink.reports.empty());
    EXPECT_EQ(sink.reports.back().second, it->lSize);  // the listing's size in bytes is the total
    EXPECT_TRUE(log().empty());

    // The data kinds on the kept handle, which the direct calls share with the library.
    ASSERT_TRUE(comm->QelComm_Open(1));
    const uint16_t handle = comm->state().gColLibHandle.at("1");
    EXPECT_EQ(direct.cnc_setpath(handle, 2), 0);
    EXPECT_NE(direct.cnc_setpath(handle, 3), 0);
    foundation::clsOptDataDirB options;
    options.lOption1 = 0x1 | 0x8;  // tool offsets per path, tool management once
    std::vector<foundation::DataTypePath> items;
    EXPECT_EQ(comm->QelComm_AllDataDirectory2B(1, 3, work() + "/AllDataDirectory.txt", options, items), 3);
    std::vector<std::pair<int, int>> found;
    for (const auto& i : items) found.emplace_back(i.nDataType, i.nPathNo);
    EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{12, 0}, {1, 1}, {1, 2}}));
    EXPECT_TRUE(comm->QelComm_Close(1));
    EXPECT_TRUE(log().empty());
}

// The data kinds after the CNC closed the connection of the kept handle, idle past the CNC's
// limit or dropped: the handle is made afresh and the data are listed. A CNC that closes the
// new connection too, or lets the call time out, costs one box and no request after the
// failing one; the next listing works once the CNC keeps its connections again.
TEST_F(CncTest, TheDataKindsAreListedAfterTheCncClosedTheKeptHandlesConnection) {
    enum class Close { Idle, Dropped, DroppedAgain, Stalled };
    struct Case {
        const char* what;
        Close how;
        bool listed;
    } cases[] = {
        {"idle past the CNC's limit", Close::Idle, true},
        {"dropped", Close::Dropped, true},
        {"dropped, and the new connection too", Close::DroppedAgain, false},
        {"the call times out", Close::Stalled, false},
    };
    const cncsim::MachineSetup setup = cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
    cncsim::ManualClock clock;
    foundation::clsOptDataDirB options;
    options.lOption1 = 0x1 | 0x8;  // tool offsets per path, tool management once
    const std::vector<std::pair<int, int>> expected{{12, 0}, {1, 1}, {1, 2}};
    auto listing = [&](int32_t& count) {
        std::vector<foundation::DataTypePath> items;
        QelCommLib::CommandScope command(comm.get());
        count = comm->QelComm_AllDataDirectory2B(1, 3, work() + "/AllDataDirectory.txt", options, items);
        std::vector<std::pair<int, int>> found;
        for (const auto& i : items) found.emplace_back(i.nDataType, i.nPathNo);
        return found;
    };
    auto calls = [&](const std::string& name) {
        std::size_t n = 0;
        for (const cncsim::JournalEntry& e : sim->journal()) n += e.call == name ? 1 : 0;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (sim) sim->stop();
        sim = std::make_unique<cncsim::Sim>(setup.config, clock.source());
        cncsim::applySetup(*sim, setup);
        setMachine("127.0.0.1", sim->start(), 1);
        if (!comm) makeComm(lib, pump, direct);
        if (comm->QelComm_IsOpen(1)) comm->QelComm_Close(1);
        ASSERT_TRUE(comm->QelComm_Open(1));
        int32_t count = 0;
        ASSERT_EQ(listing(count), expected);

        switch (c.how) {
        case Close::Idle:
            clock.advance(std::chrono::milliseconds(setup.config.idle_limit_ms));
            ASSERT_TRUE(sim->waitForSessionCount(0, 20s));
            break;
        case Close::Dropped:
        case Close::DroppedAgain:
            sim->addFault({cncsim::FaultKind::Drop, cncsim::FaultScope::opcode(cncsim::op::SysInfoEx),
                           c.how == Close::Dropped ? cncsim::FaultTrigger::nextN(1)
                                                   : cncsim::FaultTrigger::always()});
            break;
        case Close::Stalled:
            sim->addFault({cncsim::FaultKind::Stall, cncsim::FaultScope::opcode(cncsim::op::SysInfoEx),
                           cncsim::FaultTrigger::nextN(1)});
            break;
        }
        sim->clearJournal();
        prompt.clear();
        const auto found = listing(count);
        if (c.listed) {
            EXPECT_EQ(count, 3);
            EXPECT_EQ(found, expected);
            EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
        } else {
            EXPECT_EQ(count, -1);
            EXPECT_EQ(boxTexts(), std::vector<std::string>{
                                      "QelComm_AllDataDirectory2B(1,3)\r\nNOXLIB Function Error "
                                      "[cnc_sysinfo_ex(-16)]"});
            // The failing request is the last one the CNC got.
            const std::vector<cncsim::JournalEntry> journal = sim->journal();
            EXPECT_TRUE(!journal.empty() && journal.back().call == "cnc_sysinfo_ex");
            // Made afresh once when the CNC closed it, not when it kept silent.
            EXPECT_EQ(calls("cnc_sysinfo_ex"), c.how == Close::DroppedAgain ? 2u : 1u);
        }
        sim->clearFaults();
        prompt.clear();
        EXPECT_EQ(listing(count), expected);
        EXPECT_EQ(count, 3);
        EXPECT_TRUE(prompt.requests().empty()) << ::testing::PrintToString(boxTexts());
    }
    EXPECT_TRUE(comm->QelComm_Close(1));
}

TEST_F(CncTest, AnEmptyCardListsEmptyWhateverItsFirstEntryAnswers) {
    cncsim::Config cfg;
    cfg.card_inserted = true;
    start(cfg);
    foundation::modNcProg_SetMcdAreaKind(session, "//CF_TEXT/");
    for (const int16_t rc : {0, 5}) {
        SCOPED_TRACE(rc);
        cfg.empty_card_rc = rc;
        sim->configure(cfg);
        std::vector<clsDirB> col;
        EXPECT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CF_TEXT/", col), 0);
        EXPECT_TRUE(col.empty());
        EXPECT_TRUE(prompt.requests().empty()) << prompt.requests().front().text;
        EXPECT_TRUE(log().empty());
    }
    // A card with a file is listed as before, also on a CNC that answers 5 when it is empty.
    cncsim::FileData file;
    file.bytes = "%\nO1\nM30\n%";
    ASSERT_TRUE(sim->putCardFile("A.NC", file));
    std::vector<clsDirB> col;
    ASSERT_EQ(comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CF_TEXT/", col), 1);
    EXPECT_EQ(col[0].sName, "A.NC");
    // Without a card the listing still fails.
    cfg.card_inserted = false;
    sim->configure(cfg);
    EXPECT_LT(comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, "//CF_TEXT/", col), 0);
}

TEST_F(CncTest, TheRunCommandsSeededProgramsListAndUploadAsACncKeepsThem) {
    const cncsim::MachineSetup setup = cncsim::loadMachineFile(QEL_SOURCE_DIR "/scripts/demo/cncsim.ini",
                                                               cncsim::defaultPresetFolder());
    EXPECT_TRUE(setup.warnings.empty());
    sim = std::make_unique<cncsim::Sim>(setup.config);
    cncsim::applySetup(*sim, setup);
    setMachine("127.0.0.1", sim->start());
    makeComm(lib, pump, direct);

    const std::string folder = "//CNC_MEM/USER/PATH1/";
    std::vector<clsDirB> col;
    ASSERT_GT(comm->QelComm_AllFileDirectoryB(1, 1, 2, 1, folder, col), 0);
    std::vector<std::string> listed;
    for (const clsDirB& d : col) {
        if (d.nDataKind != 1) continue;
        SCOPED_TRACE(d.sName);
        listed.push_back(d.sName + " " + d.sComment);
        const std::string back = work() + "/" + d.sName + ".NC";
        const UploadRetryInfo upRetry{0, 10, 10};
        ASSERT_TRUE(comm->QelComm_UploadFilePathExWaitB(1, 1, folder + d.sName, back, id, state, detail,
                                                        0, upRetry));
        // One "%" at each end, the program between them from its header line.
        const std::string text = qel::test::readFile(back);
        EXPECT_EQ(text.rfind("%\n" + d.sName + d.sComment + "\n", 0), 0u) << text;
        const std::size_t end = text.find_last_not_of('\n');
        EXPECT_EQ(text.substr(end == std::string::npos ? 0 : end - 1, 2), "\n%") << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '%'), 2) << text;
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"O0001 (FACE MILL)", "O0002 (DRILL 4 HOLES)",
                                                "O1000 (SUB PROGRAM)"}));
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_TRUE(log().empty());
}

TEST_F(CncTest, ACancelUnderTheQtPumpEndsASlowTransferWithoutABox) {
    start();
    // The CNC takes 1000 bytes a second: the transfer would take many seconds.
    sim->addFault({cncsim::FaultKind::Drain, cncsim::FaultScope::global(), cncsim::FaultTrigger::always(), 1000});
    std::string text = "%\nO300\n";
    while (text.size() < 16000) text += "G01X10.Y20.F100\n";
    text += "M30\n%\n";
    bool cancelled = false;
    QTimer::singleShot(20, [&] { cancelled = comm->QelCommLib_CancelDownload(1, 1); });
    const RetryInfo retry{0, 5};
    EXPECT_FALSE(comm->QelComm_DownloadFilePathExWaitA(1, 1, pcFile("O300.nc", text), id, state, detail, 0, retry));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(detail, kDetailCanceled);
    EXPECT_TRUE(prompt.requests().empty());
    ASSERT_EQ(log().size(), 2u);
    EXPECT_NE(log()[0].text.find(" (Canceled) "), std::string::npos);
    EXPECT_TRUE(comm->state().gColAsyncTransId.empty());
}

// The real library's records of a CNC that cannot be reached or whose replies cannot be
// read, in a synchronous call, a job and a direct read, end the command's calls; a refusal
// the CNC answered does not.
TEST_F(CncTest, TheLibrarysRecordsOfAnUnreachableCncEndTheCommandsCalls) {
    enum class Stop { Killed, Stalled, Dropped, Corrupt, Answered };
    struct Case {
        const char* what;
        Stop how;
        bool lost;
    } cases[] = {
        {"killed", Stop::Killed, true},
        {"stalled", Stop::Stalled, true},
        {"connection dropped", Stop::Dropped, true},
        {"replies that cannot be read", Stop::Corrupt, true},
        {"the CNC answers with an alarm", Stop::Answered, false},
    };
    std::string program;
    struct Call {
        const char* what;
        std::function<bool()> run;
    } calls[] = {
        {"parameter read",
         [&] {
             std::vector<uint8_t> buffer;
             return comm->QelComm_ReadParameter_BitByte(1, 1, 3201, 0, buffer);
         }},
        {"download job",
         [&] {
             return comm->QelComm_DownloadFilePathExWaitA(1, 1, program, id, state, detail, 0, RetryInfo{0, 5});
         }},
        {"system information",
         [&] {
             foundation::SYSINFO info{};
             return comm->QelComm_SysInfo(1, 1, info);
         }},
    };
    start();
    program = pcFile("O400.nc", "%\nO400\nM30\n%\n");
    for (const Case& c : cases) {
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(c.what) + ", " + call.what);
            sim = std::make_unique<cncsim::Sim>();
            setMachine("127.0.0.1", sim->start(), 1);
            cncsim::Fault fault;
            if (c.how == Stop::Killed) sim->stop();
            if (c.how == Stop::Stalled) fault.kind = cncsim::FaultKind::Stall;
            if (c.how == Stop::Dropped) fault.kind = cncsim::FaultKind::Drop;
            if (c.how == Stop::Corrupt) fault.kind = cncsim::FaultKind::CorruptReply;
            if (c.how == Stop::Answered) fault.kind = cncsim::FaultKind::Alarm;
            if (c.how != Stop::Killed) sim->addFault(fault);
            prompt.clear();
            QelCommLib::CommandScope command(comm.get());
            EXPECT_FALSE(call.run());
            EXPECT_EQ(comm->linkLost(), c.lost) << ::testing::PrintToString(boxTexts());
            EXPECT_EQ(prompt.requests().size(), 1u) << ::testing::PrintToString(boxTexts());
            sim->clearFaults();
            sim->stop();
        }
    }
}

// The one lost-link rule (IsLinkLostCode: -16 and -17) and each of its users: a call that timed
// out and a reply that cannot be read are the CNC lost, an alarm the CNC answered is not. The
// program's users end the command's calls (linkLost) and say so in their own way; the transfer
// library's stop at the entry or probe that met it.
TEST_F(CncTest, EveryUserOfTheLostLinkRuleTakesBothLossesAndNoAnswer) {
    struct Loss {
        const char* what;
        cncsim::FaultKind fault;
        int16_t rc;
        bool lost;
    } losses[] = {
        {"the call timed out", cncsim::FaultKind::Stall, -16, true},
        {"a reply that cannot be read", cncsim::FaultKind::CorruptReply, -17, true},
        {"an alarm the CNC answers", cncsim::FaultKind::Alarm, 15, false},
    };
    const std::string folder = "//CNC_MEM/USER/PATH1/LOT/";
    const std::string resultFile = work() + "/result.ini", listFile = work() + "/AllDataDirectory.txt";
    std::vector<foundation::DataTypePath> items;
    // What a user did, in words ("$rc": the failed call's result).
    auto counted = [&](int32_t count) {
        std::string out = std::to_string(count) + " [";
        for (const std::string& box : boxTexts()) out += box;
        return out + "]";
    };
    struct User {
        const char* what;
        bool folderMemory;
        bool keptHandle;  // the fault is on the machine's kept handle
        uint16_t opcode;  // else on this call
        cncsim::FaultTrigger trigger;
        std::function<std::string()> run;
        const char* whenLost;
        const char* whenAnswered;
    };
    const User users[] = {
        {"the transfer library's record (a parameter read)", false, false, cncsim::op::RdParam,
         cncsim::FaultTrigger::always(),
         [&] {
             std::vector<uint8_t> buffer;
             return std::string(comm->QelComm_ReadParameter_BitByte(1, 1, 3201, 0, buffer) ? "read"
                                                                                           : "failed");
         },
         "failed", "failed"},
        {"the system information's advice", false, false, cncsim::op::SysInfo,
         cncsim::FaultTrigger::always(),
         [&] {
             foundation::SYSINFO info{};
             if (comm->QelComm_SysInfo(1, 1, info)) return std::string("read");
             const std::string box = boxTexts().empty() ? "" : boxTexts().back();
             const std::string head = "QelComm_SysInfo(1)\r\n";
             if (box.rfind(head + text(680) + "\r\nLK_SysInfo(", 0) == 0)
                 return std::string("check the link");
             const std::size_t err = box.find("\r\nErr = ");
             if (box.rfind(head + text(679) + "\r\nLK_SysInfo(", 0) != 0 || err == std::string::npos)
                 return box;
             return "error " + box.substr(err + 8, box.find(',', err) - err - 8);
         },
         "check the link", "error $rc"},
        {"the kept handle (data kinds of a folder machine)", true, true, 0,
         cncsim::FaultTrigger::always(),
         [&] {
             const foundation::clsOptDataDirB options{0x1, 0, 0, 0};
             return counted(comm->QelComm_AllDataDirectory2B(1, 2, "", options, items));
         },
         "-1 [QelComm_AllDataDirectory2B(1,2)\r\nNOXLIB Function Error [cnc_sysinfo_ex($rc)]]",
         "-1 [QelComm_AllDataDirectory2B(1,2)\r\nNOXLIB Function Error [cnc_sysinfo_ex($rc)]]"},
        {"the further paths (data kinds of a number machine)", false, true, 0,
         cncsim::FaultTrigger::always(),
         [&] { return counted(comm->QelComm_AllDataDirectoryA2(1, 2, "", items)); },
         "-1 [QelComm_AllDataDirectoryA2(1,2)\r\nNOXLIB Function Error [cnc_setpath($rc)]]", "1 []"},
        {"the transfer library's folder walk (the third file)", true, false, cncsim::op::UpStart4,
         cncsim::FaultTrigger::everyNth(3),
         [&] {
             int32_t id = 0, state = 0, detail = 0;
             comm->QelComm_UploadFolderExWaitB(1, 1, folder, work() + "/up", FolderTransferInfo{0, 3, 1},
                                               resultFile, id, state, detail);
             std::string lines = qel::test::readFile(resultFile);
             return std::to_string(std::count(lines.begin(), lines.end(), '\n')) + " lines";
         },
         "4 lines", "5 lines"},
        {"the transfer library's data-kind probes (the first)", false, false, cncsim::op::UpStart3,
         cncsim::FaultTrigger::nextN(1),
         [&] {
             comm->QelComm_AllDataDirectoryA2(1, 1, listFile, items);
             std::string lines = qel::test::readFile(listFile);
             lines = lines.substr(0, lines.size() - 2);
             return lines.substr(lines.rfind("\r\n") + 2);
         },
         "TOFS_1=cnc_upstart3,$rc,1,0,0", "WOFS_1=cnc_upstart3,6,5,0,0"},
    };
    for (const User& user : users) {
        for (const Loss& loss : losses) {
            SCOPED_TRACE(std::string(user.what) + ", " + loss.what);
            cncsim::Config cfg;
            cfg.paths.resize(2);
            cfg.folder_memory = user.folderMemory;
            cfg.setData(1, "G10L10P1R0.\n");
            if (sim) sim->stop();
            sim = std::make_unique<cncsim::Sim>(cfg);
            for (int32_t n = 1; n <= 4; ++n) {
                cncsim::FileData program;
                program.bytes = "O" + std::to_string(n) + "\nM30\n";
                ASSERT_TRUE(sim->putFile(folder + "O" + std::to_string(n), program));
            }
            setMachine("127.0.0.1", sim->start(), 1);
            if (!comm) makeComm(lib, pump, direct);
            if (comm->QelComm_IsOpen(1)) comm->QelComm_Close(1);
            ASSERT_TRUE(comm->QelComm_Open(1));
            cncsim::FaultScope scope = cncsim::FaultScope::opcode(user.opcode);
            if (user.keptHandle) {
                const std::vector<cncsim::SessionInfo> open = sim->sessions();
                ASSERT_EQ(open.size(), 1u);
                scope = cncsim::FaultScope::session(open[0].id);
            }
            sim->addFault({loss.fault, scope, user.trigger});
            std::filesystem::remove_all(work() + "/up");
            std::filesystem::create_directories(work() + "/up");
            prompt.clear();
            std::string seen;
            {
                QelCommLib::CommandScope command(comm.get());
                seen = user.run();
                EXPECT_EQ(comm->linkLost(), loss.lost) << seen;
            }
            std::string expected = loss.lost ? user.whenLost : user.whenAnswered;
            if (const auto at = expected.find("$rc"); at != std::string::npos)
                expected.replace(at, 3, std::to_string(loss.rc));
            EXPECT_EQ(seen, expected);
            sim->clearFaults();
        }
    }
    comm->QelComm_Close(1);
}

TEST_F(CncTest, SystemInformationAndOptionBitsNameTheHostOnly) {
    cncsim::Config cfg;
    cfg.access_code = "7391";
    cfg.setParameter(9968, cncsim::Parameter::byte(8));
    start(cfg);
    ctx->gConfMcn->McnLkComm.IsUseAccessCode = 1;
    ctx->gConfMcn->McnLkComm.AccessCode = *qel::vexcode::encode("7391");
    QelCommServices services(*comm);

    foundation::SYSINFO info{};
    EXPECT_TRUE(services.SysInfo(1, 1, info));
    EXPECT_EQ(std::string(info.sCnc_type, 2), "8 ");
    bool present = false;
    EXPECT_TRUE(comm->QelComm_ReadOption(1, 1, 9968, 3, "oExMem", present));
    EXPECT_TRUE(present);
    EXPECT_TRUE(comm->QelComm_ReadOption(1, 1, 9968, 2, "oExMem", present));
    EXPECT_FALSE(present);
    EXPECT_TRUE(log().empty());

    // A code the CNC refuses: the option read only logs, the system information also shows.
    ctx->gConfMcn->McnLkComm.AccessCode = *qel::vexcode::encode("1234");
    EXPECT_FALSE(comm->QelComm_ReadOption(1, 1, 9968, 3, "oExMem", present));
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_FALSE(comm->QelComm_SysInfo(1, 1, info));
    const std::string port = std::to_string(ctx->gConfMcn->McnLkComm.TcpPortNo);
    const std::string detailText = text(716) + text(717) + "\\nLK_Allocate(127.0.0.1," + port + ",10)";
    EXPECT_EQ(log(), std::vector<LogLine>({{1, "QelComm_ReadOption(1, oExMem)\\n" + detailText},
                                           {1, "QelComm_SysInfo(1)\\n" + detailText}}));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_FALSE(logOrBoxHolds("1234"));
    EXPECT_FALSE(logOrBoxHolds("7391"));
    EXPECT_TRUE(sim->waitForSessionCount(0, 5s));
}

// The program asked to end (its window closed, a stop signal) while a direct read waits on a
// call: the read asks the CNC nothing after that call but the handle's goodbye, and reports
// nothing.
TEST_F(CncTest, ADirectReadAsksNothingAfterTheCallDuringWhichTheProgramWasAskedToEnd) {
    start();
    expectNothingAfterTheEnd([&] {
        foundation::SYSINFO info{};
        EXPECT_FALSE(comm->QelComm_SysInfo(1, 1, info));
    });
}

// The same inside one call of the transfer library, which makes several requests: a listing
// connects, selects the path and reads the folder. The window's thread takes the end between
// two of them, and the call asks the CNC nothing more but its goodbye.
TEST_F(CncTest, ACallOfTheTransferLibraryAsksNothingAfterTheRequestDuringWhichTheProgramWasAskedToEnd) {
    startPreset("KR64e");
    expectNothingAfterTheEnd([&] {
        std::vector<foundation::clsDirB> entries;
        comm->QelComm_AllFileDirectoryB(1, 1, 1, 1, "//CNC_MEM/USER/PATH1/", entries);
    });
}

// A stop signal's handler sets its flag, and from then on the CNC library asks the CNC nothing,
// on whatever thread, before the window has taken the signal. In a process of its own: the
// flag stays set.
TEST_F(CncTest, AStopSignalEndsTheRequestsBeforeTheWindowTakesIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            startPreset("KR64e");
            if (foundation::StopSignals::install() < 0) std::_Exit(2);
            ::raise(SIGTERM);
            std::vector<foundation::clsDirB> entries;
            comm->QelComm_AllFileDirectoryB(1, 1, 1, 1, "//CNC_MEM/USER/PATH1/", entries);
            std::_Exit(sim->journal().empty() && comm->linkLost() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The window as the check asks it: what the CNC had heard when it was first asked after a stop
// signal came.
struct SignalTaker : QelCommLib::CommandEnd {
    explicit SignalTaker(const cncsim::Sim& sim) : sim(sim) {}
    void commandEnded(const QelCommLib::LinkLoss&) override {}
    bool endAsked() override {
        if (foundation::StopSignals::requested() && !asked) {
            asked = true;
            for (const cncsim::JournalEntry& e : sim.journal()) heard.push_back(e.call);
        }
        return false;
    }
    const cncsim::Sim& sim;
    bool asked = false;
    std::vector<std::string> heard;
};

// A stop signal that comes while a request waits is taken by the window's thread as that
// request returns, at the check before the goodbye: the window is asked then (and says that the
// program ends) before the goodbye goes out and is waited on. In a process of its own: the flag
// stays set.
TEST_F(CncTest, AStopSignalThatCameDuringARequestIsTakenBeforeTheGoodbye) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [this] {
        start();
        if (foundation::StopSignals::install() < 0) std::_Exit(2);
        SignalTaker window(*sim);
        comm->setCommandEnd(&window);
        sim->addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::opcode(cncsim::op::SysInfo),
                       cncsim::FaultTrigger::nextN(1), 1000});
        std::thread signal([this] {
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (std::chrono::steady_clock::now() < until) {
                const std::vector<cncsim::SessionInfo> sessions = sim->sessions();
                if (std::any_of(sessions.begin(), sessions.end(),
                                [](const cncsim::SessionInfo& si) { return si.held; }))
                    break;
                std::this_thread::sleep_for(5ms);
            }
            ::kill(::getpid(), SIGTERM);
        });
        foundation::SYSINFO info{};
        comm->QelComm_SysInfo(1, 1, info);
        signal.join();
        std::vector<std::string> sent;
        for (const cncsim::JournalEntry& e : sim->journal()) sent.push_back(e.call);
        const std::vector<std::string> before{"hello", "cnc_setpath", "cnc_sysinfo"};
        std::vector<std::string> all = before;
        all.push_back("cnc_freelibhndl");
        std::_Exit(window.heard == before && sent == all ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CncTest, APathTheCncLacksIsReportedAndItsHandleFreed) {
    cncsim::Config cfg;
    cfg.paths.resize(2);
    start(cfg);
    foundation::SYSINFO info{};
    EXPECT_FALSE(comm->QelComm_SysInfo(1, 3, info));
    const std::vector<LogLine> lines = log();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind("QelComm_SysInfo(1)\\n" + text(679) + "\\nLK_SetPath(", 0), 0u) << lines[0].text;
    EXPECT_NE(lines[0].text.find("\\nErr = "), std::string::npos);
    EXPECT_EQ(prompt.requests().size(), 1u);
    EXPECT_TRUE(sim->waitForSessionCount(0, 5s));
    EXPECT_TRUE(comm->QelComm_SysInfo(1, 2, info));
}

TEST_F(CncTest, QelMainsStartSendsTheLibrarysNoticesToThePromptService) {
    // A Language folder without the transfer library's message files.
    const std::string bare = work() + "/Language";
    fs::create_directories(bare);
    FakeCncDirect fakeDirect;
    ui::QelCommTransferStart transfer(lib, pump, fakeDirect, decoder);
    EXPECT_FALSE(transfer.start(*ctx, session, 1033, bare));
    ASSERT_EQ(prompt.requests().size(), 2u);
    // The library's notice first (OK, no icon), then the start's report.
    EXPECT_EQ(prompt.requests()[0].flags, foundation::kPromptOk);
    EXPECT_EQ(prompt.requests()[0].text.rfind("File not found.", 0), 0u) << prompt.requests()[0].text;
    EXPECT_EQ(prompt.requests()[1].text.rfind("QelComm_Initialize(1033)\r\n", 0), 0u);

    prompt.clear();
    ASSERT_TRUE(transfer.start(*ctx, session, 1033, languageFolder));
    ASSERT_NE(transfer.comm(), nullptr);
    transfer.end();
    EXPECT_EQ(transfer.comm(), nullptr);
    EXPECT_TRUE(prompt.requests().empty());
}

}  // namespace
}  // namespace qel::comm::test

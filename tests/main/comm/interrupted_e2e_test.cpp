// A transfer cut half way, by Cancel or by the line lost, on every road and in both directions,
// through the transfer dialog end to end (the real transfer library against the simulated CNC,
// the FTP client against the loopback server): no partial file is left under the target's
// name, and a file of that name that was there stays as it was wherever the road allows it; on
// the data server, once the connection is started again, nothing else either.
// And a Cancel ends in one box, which tells a line that was lost before the Cancel was taken.
#include "uifixture.h"

#include "comm/ui/qteventpump.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "qttestsupport/modalanswerer.h"
#include "testsupport/ftpserver.h"
#include "trees/clsftpclient.h"

#include <QPushButton>

#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <signal.h>
#include <string>
#include <vector>

namespace qel::comm::test {
namespace {

namespace fs = std::filesystem;

// The window's pump, which also lets the test act between two of its turns.
class HookedPump : public EventPump {
public:
    std::function<void()> onTurn;
    void pump() override {
        qt_.pump();
        if (onTurn) onTurn();
    }
    void pumpWithoutInput() override {
        qt_.pumpWithoutInput();
        if (onTurn) onTurn();
    }
    void wait(int32_t ms) override {
        qt_.wait(ms);
        if (onTurn) onTurn();
    }

private:
    ui::QtEventPump qt_;
};

enum class Road { ProgramNumbers, Folders, FolderTree, Card, DataServer, DataServerFolder };
enum class Way { Down, Up };  // PC to CNC, CNC to PC
// StopThenCancel: the CNC stops answering (or the server is stopped), then the user cancels.
enum class Cut { Cancel, LineLost, StopThenCancel };

struct Row {
    Road road;
    Way way;
    Cut cut;
};

std::string nameOf(const Row& r) {
    static const char* roads[] = {"program numbers", "folders",     "folder tree",
                                  "memory card",     "data server", "data server folder"};
    static const char* cuts[] = {", Cancel", ", the line lost", ", stopped, then Cancel"};
    return std::string(roads[static_cast<int>(r.road)]) +
           (r.way == Way::Down ? ", download" : ", upload") + cuts[static_cast<int>(r.cut)];
}

// A program of about 200 KB: many blocks on every road.
std::string bigProgram(const std::string& header) {
    std::string text = "%\n" + header + "\n";
    for (int n = 0; text.size() < (200 << 10); ++n) text += "N" + std::to_string(n) + " G01 X1.5 Y-2.\n";
    return text + "M30\n%\n";
}

const std::string kEarlier = "O0001(EARLIER)\nM30\n";

// Bytes equal to the earlier file's, else what they are instead, in short.
::testing::AssertionResult isEarlier(const std::string& bytes) {
    if (bytes == kEarlier) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bytes.size() << " bytes beginning \"" << bytes.substr(0, 24) << "\"";
}
const std::string kPath1 = "//CNC_MEM/USER/PATH1/";

class InterruptedTransferTest : public UiTestOf<CommTest> {
protected:
    void SetUp() override {
        UiTestOf<CommTest>::SetUp();
        numbers = std::make_unique<cncsim::Sim>();
        numbersPort = numbers->start();
        const cncsim::MachineSetup setup = cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
        folders = std::make_unique<cncsim::Sim>(setup.config);
        cncsim::applySetup(*folders, setup);
        foldersPort = folders->start();
        setMachine("127.0.0.1", numbersPort);
        makeComm(lib, pump, direct);

        serverRoot = work() + "/server";
        qel::test::FtpServerOptions options;
        options.root = serverRoot;
        options.user = "qel";
        options.password = "Pw-3x9";
        options.throttle = 64 << 10;  // the cut comes half way
        fs::create_directories(serverRoot);
        server = std::make_unique<qel::test::FtpServer>(options);
    }
    void TearDown() override {
        dlg.reset();
        mainWindow.ftp = nullptr;
        client.reset();
        server.reset();
        if (comm) comm->QelComm_End();
        if (numbers) numbers->stop();
        if (folders) folders->stop();
        UiTestOf<CommTest>::TearDown();
    }

    static bool dataServer(Road r) { return r == Road::DataServer || r == Road::DataServerFolder; }

    cncsim::Sim& cncOf(Road r) { return r == Road::ProgramNumbers ? *numbers : *folders; }

    // The data calls of the road's transfers.
    static std::vector<uint16_t> dataCalls(Road r, Way w) {
        if (r == Road::ProgramNumbers) return {w == Way::Down ? cncsim::op::Download3 : cncsim::op::Upload3};
        if (r == Road::Card) return {w == Way::Down ? cncsim::op::FileWrite : cncsim::op::FileRead};
        return {w == Way::Down ? cncsim::op::Download4 : cncsim::op::Upload4};
    }
    // Data calls the CNC has answered; a small program takes fewer than 5.
    int answeredDataCalls(Road r, Way w) {
        const std::vector<uint16_t> calls = dataCalls(r, w);
        int n = 0;
        for (const cncsim::JournalEntry& e : cncOf(r).journal())
            if (e.rc == 0 && std::find(calls.begin(), calls.end(), e.opcode) != calls.end()) ++n;
        return n;
    }

    // The session and the machine for the row's road, with the row's files in place.
    void prepare(const Row& row) {
        session.gConnKind = 1;
        session.gProtocol = "Marlo1ETHER";
        session.gCncFamily = row.road == Road::ProgramNumbers ? "KR41e" : "KR64e";
        session.gPcFolder = pcSide;
        session.gCommDest = {pcSide, "NC"};
        session.gNcCurrentKey.clear();
        session.gFolderTransfer = false;
        session.gMcdAreaKind = foundation::kMcdAreaNone;
        // A folder's upload replaces the files that are there.
        session.gUploadOptions = {};
        session.gUploadOptions[2] = true;
        mainWindow.pcList = {};
        mainWindow.ncList = {};
        mainWindow.values = {};
        if (!dataServer(row.road)) {
            cncsim::Sim& cnc = cncOf(row.road);
            setMachine("127.0.0.1", row.road == Road::ProgramNumbers ? numbersPort : foldersPort);
            // A download may replace a program of that name: the dialog asks, the user agrees.
            cnc.setParameter(3201, cncsim::Parameter::byte(4));
            if (row.way == Way::Down) prompt.answer(foundation::kResultYes);
            // Slow, so the cut comes half way: about a second for the large program (16 KB a
            // call down to the folder memory, 1 to 3 KB otherwise).
            for (uint16_t op : dataCalls(row.road, row.way))
                cnc.addFault({cncsim::FaultKind::Latency, cncsim::FaultScope::opcode(op), cncsim::FaultTrigger::always(),
                              op == cncsim::op::Download4 ? 100 : 20});
            if (row.cut == Cut::LineLost)
                for (uint16_t op : dataCalls(row.road, row.way))
                    cnc.addFault({cncsim::FaultKind::Drop, cncsim::FaultScope::opcode(op),
                                  cncsim::FaultTrigger::afterBytes(64 << 10), 0});
        } else {
            session.gConnKind = 2;
            session.gProtocol = kProtocolFtp;
            session.gFtpRootDir = "/";
            session.gCncFamily = "KR41e";
            session.gNcCurrentKey = "TOP/PRG";
            trees::FtpClientEnv env(*ctx, mainWindow.values);
            env.progress = &comm->state().progress;
            env.pump = &pump;
            client = std::make_unique<trees::clsFtpClient>(std::move(env));
            client->Port(server->port());
            ASSERT_TRUE(client->Connect("127.0.0.1", "qel", "Pw-3x9", 1)) << client->CommResponse();
            mainWindow.ftp = client.get();
        }

        const std::string big = bigProgram("O0001(NEW)");
        switch (row.road) {
        case Road::ProgramNumbers:
            if (row.way == Way::Down) {
                ASSERT_TRUE(numbers->putProgram(1, 1, kEarlier));
                pcFile("O0001.NC", big);
            } else {
                ASSERT_TRUE(numbers->putProgram(1, 1, big.substr(2, big.size() - 3)));
                pcFile("O0001.NC", kEarlier);
            }
            break;
        case Road::Folders:
            session.gNcCurrentKey = "TOP/CNC_MEM/USER/PATH1";
            if (row.way == Way::Down) {
                session.gCommDest[0] = "TOP/CNC_MEM/USER/PATH1";
                ASSERT_TRUE(folders->putFile(kPath1 + "O1", fileData(kEarlier)));
                pcFile("O0001.NC", big);
            } else {
                ASSERT_TRUE(folders->putFile(kPath1 + "O1", fileData(big.substr(2, big.size() - 3))));
                pcFile("O1", kEarlier);
            }
            break;
        case Road::FolderTree:
            session.gFolderTransfer = true;
            session.gNcCurrentKey = "TOP/CNC_MEM/USER/PATH1";
            ASSERT_TRUE(folders->makeFolder(kPath1 + "DL/"));
            if (row.way == Way::Down) {
                session.gCommDest[0] = "TOP/CNC_MEM/USER/PATH1";
                ASSERT_TRUE(folders->putFile(kPath1 + "DL/O1", fileData(kEarlier)));
                pcFile("DL/A.NC", "%\nO0002(SMALL)\nM30\n%\n");
                pcFile("DL/B.NC", big);
            } else {
                ASSERT_TRUE(folders->putFile(kPath1 + "DL/O2", fileData("O0002(SMALL)\nM30\n")));
                ASSERT_TRUE(folders->putFile(kPath1 + "DL/O1", fileData(big.substr(2, big.size() - 3))));
                pcFile("DL/O1", kEarlier);
            }
            break;
        case Road::Card:
            session.gNcCurrentKey = "TOP/CF_TEXT";
            session.gMcdAreaKind = foundation::kMcdAreaText;
            if (row.way == Way::Down) {
                ASSERT_TRUE(folders->putCardFile("O0001.NC", fileData("%\n" + kEarlier + "%")));
                pcFile("O0001.NC", big);
                answerer.answer("cmdFirst");  // replace the card's file
            } else {
                ASSERT_TRUE(folders->putCardFile("O0001.NC", fileData(big)));
                pcFile("O0001.NC", kEarlier);
            }
            break;
        case Road::DataServer:
            fs::create_directories(serverRoot + "/PRG");
            if (row.way == Way::Down) {
                session.gCommDest[0] = "TOP/PRG";
                qel::test::writeFile(serverRoot + "/PRG/O0001.NC", kEarlier);
                pcFile("O0001.NC", big);
            } else {
                qel::test::writeFile(serverRoot + "/PRG/O0001.NC", big);
                mainWindow.values.gFtpFileList = {{static_cast<int64_t>(big.size()), "O0001.NC"}, {}};
                pcFile("O0001.NC", kEarlier);
            }
            break;
        case Road::DataServerFolder:
            session.gFolderTransfer = true;
            fs::create_directories(serverRoot + "/PRG/DL");
            if (row.way == Way::Down) {
                session.gCommDest[0] = "TOP/PRG";
                qel::test::writeFile(serverRoot + "/PRG/DL/B.NC", kEarlier);
                pcFile("DL/A.NC", "%\nO0002(SMALL)\nM30\n%\n");
                pcFile("DL/B.NC", big);
            } else {
                qel::test::writeFile(serverRoot + "/PRG/DL/A.NC", "%\nO0002(SMALL)\nM30\n%\n");
                qel::test::writeFile(serverRoot + "/PRG/DL/B.NC", big);
                pcFile("DL/B.NC", kEarlier);
            }
            break;
        }
        // An upload onto a PC file asks whether to replace it: the user agrees.
        if (row.way == Way::Up && row.road != Road::FolderTree && row.road != Road::DataServerFolder)
            answerer.answer("cmdFirst");

        const bool tree = row.road == Road::FolderTree || row.road == Road::DataServerFolder;
        const std::string selected = tree ? "DL/" : row.road == Road::Folders && row.way == Way::Up ? "O1"
                                                  : row.road == Road::ProgramNumbers && row.way == Way::Up
                                                      ? "O0001"
                                                      : "O0001.NC";
        FakeMainWindow::select(row.way == Way::Down ? mainWindow.pcList : mainWindow.ncList, {selected});
    }

    // The row on a PC folder of its own, an empty server folder and CNCs without faults,
    // storage or journal.
    void freshRow(const Row& row, const std::string& pcFolder) {
        pcSide = pcFolder;
        fs::create_directories(pcSide);
        fs::remove_all(serverRoot + "/PRG");
        for (cncsim::Sim* cnc : {numbers.get(), folders.get()}) {
            cnc->clearFaults();
            cnc->resetStorage();
            cnc->clearJournal();
        }
        prompt.clear();
        prepare(row);
    }

    static cncsim::FileData fileData(const std::string& bytes) {
        cncsim::FileData f;
        f.bytes = bytes;
        return f;
    }
    void pcFile(const std::string& name, const std::string& bytes) {
        fs::create_directories(fs::path(pcSide + name).parent_path());
        qel::test::writeFile(pcSide + name, bytes);
    }
    // True once the transfer is half way: inside the program of about 200 KB.
    bool halfWay(const Row& row) {
        if (dataServer(row.road))
            return mainWindow.values.gFtpTransBytes > 0 && mainWindow.values.gFtpFileBytes > (100 << 10);
        return answeredDataCalls(row.road, row.way) >= 5;
    }

    // The names under a PC or server folder, "/" between levels, sorted.
    static std::vector<std::string> namesUnder(const std::string& folder) {
        std::vector<std::string> out;
        if (!qel::test::fileExists(folder)) return out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            out.push_back(fs::relative(e.path(), folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The CNC or the server after a download that was cut.
    void expectCncSide(const Row& row) {
        const std::string small = "%\nO0002(SMALL)\nM30\n%\n";
        switch (row.road) {
        case Road::ProgramNumbers:
            EXPECT_TRUE(isEarlier(numbers->program(1, 1).value_or("")));
            EXPECT_EQ(numbers->programNumbers(1), std::vector<int32_t>{1});
            break;
        case Road::Folders:
            EXPECT_EQ(folders->list(kPath1), std::vector<std::string>{"O1"});
            ASSERT_TRUE(folders->file(kPath1 + "O1"));
            EXPECT_TRUE(isEarlier(folders->file(kPath1 + "O1")->bytes));
            break;
        case Road::FolderTree:
            // The small program may have gone, whole; the large one never in part.
            ASSERT_TRUE(folders->file(kPath1 + "DL/O1"));
            EXPECT_TRUE(isEarlier(folders->file(kPath1 + "DL/O1")->bytes));
            for (const std::string& name : folders->list(kPath1 + "DL/")) EXPECT_TRUE(name == "O1" || name == "O2") << name;
            if (folders->file(kPath1 + "DL/O2")) {
                EXPECT_EQ(folders->file(kPath1 + "DL/O2")->bytes, "O0002(SMALL)\nM30\n");
            }
            break;
        case Road::Card:
            // The card replaces a file as its write starts: a write that did not complete
            // leaves no file of that name, the earlier one neither.
            EXPECT_EQ(folders->cardFiles(), std::vector<std::string>{});
            break;
        case Road::DataServer:
        case Road::DataServerFolder: {
            const std::string folder = serverRoot + (row.road == Road::DataServer ? "/PRG/" : "/PRG/DL/");
            const std::string target = row.road == Road::DataServer ? "O0001.NC" : "B.NC";
            EXPECT_TRUE(isEarlier(qel::test::readFile(folder + target)));
            // Beside it the small program, whole.
            for (const std::string& name : namesUnder(folder))
                EXPECT_TRUE(name == target || name == "A.NC") << name;
            if (qel::test::fileExists(folder + "A.NC")) {
                EXPECT_EQ(qel::test::readFile(folder + "A.NC"), small);
            }
            break;
        }
        }
    }

    // The PC after an upload that was cut: the earlier file as it was, beside it at most the
    // small program of a folder, whole.
    void expectPcSide(const Row& row) {
        std::string earlier = "O0001.NC", small;
        switch (row.road) {
        case Road::Folders: earlier = "O1"; break;
        case Road::FolderTree:
            earlier = "DL/O1";
            small = "DL/O2";
            break;
        case Road::DataServerFolder:
            earlier = "DL/B.NC";
            small = "DL/A.NC";
            break;
        default: break;
        }
        EXPECT_TRUE(isEarlier(qel::test::readFile(pcSide + earlier)));
        for (const std::string& name : namesUnder(pcSide))
            EXPECT_TRUE(name == earlier || name == small || name == "DL") << name;
        if (!small.empty() && qel::test::fileExists(pcSide + small)) {
            EXPECT_NE(qel::test::readFile(pcSide + small).find("O0002(SMALL)\nM30\n%"), std::string::npos);
        }
    }

    DlTransferLibrary lib;
    HookedPump pump;
    DlCncDirect direct;
    qel::test::ModalAnswerer answerer;
    std::unique_ptr<cncsim::Sim> numbers, folders;
    int32_t numbersPort = 0, foldersPort = 0;
    std::string serverRoot, pcSide;
    std::unique_ptr<qel::test::FtpServer> server;
    std::unique_ptr<trees::clsFtpClient> client;
};

TEST_F(InterruptedTransferTest, NoPartialFileUnderTheTargetsNameAndTheEarlierFileKept) {
    std::vector<Row> rows;
    for (Road road : {Road::ProgramNumbers, Road::Folders, Road::FolderTree, Road::Card, Road::DataServer,
                      Road::DataServerFolder})
        for (Way way : {Way::Down, Way::Up})
            for (Cut cut : {Cut::Cancel, Cut::LineLost}) rows.push_back({road, way, cut});
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(nameOf(row));
        ASSERT_NO_FATAL_FAILURE(freshRow(row, work() + "/pc" + std::to_string(++n) + "/"));
        ResultViewReader results;

        bool cut = false;
        pump.onTurn = [&] {
            if (cut || !dlg || !halfWay(row)) return;
            cut = true;
            if (row.cut == Cut::Cancel)
                dlg->cmdCAN->click();
            else if (dataServer(row.road) && !server->takeDown())
                ADD_FAILURE() << "the server did not go down";
        };
        open(row.way == Way::Down ? 1 : 2, pump).cmdOK->click();
        pump.onTurn = nullptr;
        dlg.reset();
        if (dataServer(row.road) && row.cut == Cut::LineLost) {
            ASSERT_TRUE(server->bringUp());
            // The connection started again removes what the download left.
            ASSERT_TRUE(client->Connect("127.0.0.1", "qel", "Pw-3x9", 1)) << client->CommResponse();
        }
        EXPECT_EQ(answerer.pending(), 0) << "a question the transfer never asked";
        if (row.cut == Cut::Cancel || dataServer(row.road)) {
            EXPECT_TRUE(cut) << "the transfer was over before it was cut";
        }

        if (row.way == Way::Down)
            expectCncSide(row);
        else
            expectPcSide(row);
    }
}

// A Cancel ends the run with one box. On a CNC that stopped answering the Cancel is taken only
// when the request it waits on times out, and the CNC is lost by then: the box (the command's
// end's, as the window's) says that the line was lost after the Cancel, with the reason, where
// a Cancel the CNC takes says the transfer was cancelled. The data server's client takes a
// Cancel at once, whether the server answers or not. Nothing partial is left under a name.
TEST_F(InterruptedTransferTest, ACancelEndsInOneBoxThatTellsALineLostAfterIt) {
    LineGoneEnd end(*comm);
    std::vector<Row> rows;
    for (Road road :
         {Road::ProgramNumbers, Road::Folders, Road::FolderTree, Road::Card, Road::DataServer})
        for (Way way : {Way::Down, Way::Up})
            for (Cut cut : {Cut::Cancel, Cut::StopThenCancel}) rows.push_back({road, way, cut});
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(nameOf(row));
        ASSERT_NO_FATAL_FAILURE(freshRow(row, work() + "/cancel" + std::to_string(++n) + "/"));
        // A second of time-out: the stopped CNC's request ends that much after the Cancel.
        if (!dataServer(row.road))
            setMachine("127.0.0.1", row.road == Road::ProgramNumbers ? numbersPort : foldersPort, 1);
        ResultViewReader results;

        enum class Step { Sending, Stopped, Cancelled } step = Step::Sending;
        // The requests each session had had when the CNC stopped: a later one is not answered.
        std::map<uint64_t, uint64_t> before;
        pump.onTurn = [&] {
            if (step == Step::Cancelled || !dlg) return;
            if (step == Step::Sending) {
                if (!halfWay(row)) return;
                if (row.cut == Cut::StopThenCancel) {
                    step = Step::Stopped;
                    if (dataServer(row.road)) {
                        if (!server->signal(SIGSTOP)) {
                            ADD_FAILURE() << "the server was not stopped";
                        }
                    } else {
                        // No reply to the next data call; the Cancel comes while the library waits
                        // on it.
                        cncsim::Sim& cnc = cncOf(row.road);
                        cnc.clearFaults();
                        for (uint16_t op : dataCalls(row.road, row.way))
                            cnc.addFault({cncsim::FaultKind::Stall, cncsim::FaultScope::opcode(op),
                                          cncsim::FaultTrigger::always(), 0});
                        for (const cncsim::SessionInfo& s : cnc.sessions()) before[s.id] = s.requests;
                    }
                    return;
                }
            } else if (!dataServer(row.road)) {
                const std::vector<cncsim::SessionInfo> sessions = cncOf(row.road).sessions();
                if (std::none_of(sessions.begin(), sessions.end(), [&](const cncsim::SessionInfo& s) {
                        return s.held && s.requests > before[s.id];
                    }))
                    return;
            }
            step = Step::Cancelled;
            dlg->cmdCAN->click();
        };
        open(row.way == Way::Down ? 1 : 2, pump).cmdOK->click();
        pump.onTurn = nullptr;
        dlg.reset();
        if (dataServer(row.road) && row.cut == Cut::StopThenCancel) {
            EXPECT_TRUE(server->signal(SIGCONT));
            // The connection started again removes what the stopped server kept.
            ASSERT_TRUE(client->Connect("127.0.0.1", "qel", "Pw-3x9", 1)) << client->CommResponse();
        }
        EXPECT_EQ(step, Step::Cancelled) << "the transfer was over before it was cut";
        EXPECT_EQ(answerer.pending(), 0) << "a question the transfer never asked";

        // Besides the download's question whether a program may be replaced.
        std::vector<std::string> boxes = boxTexts();
        std::erase(boxes, text(656));
        ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
        if (row.cut == Cut::StopThenCancel && !dataServer(row.road)) {
            EXPECT_THAT(boxes[0], ::testing::StartsWith(text(780) + "\r\n\r\nQelComm_"));
            EXPECT_THAT(boxes[0], ::testing::HasSubstr(" (Canceled) \r\n"));
            EXPECT_THAT(boxes[0], ::testing::HasSubstr("Connection timed out"));
        } else {
            EXPECT_EQ(boxes[0], text(row.way == Way::Down ? 395 : 396));
        }
        if (row.way == Way::Down)
            expectCncSide(row);
        else
            expectPcSide(row);
    }
}

}  // namespace
}  // namespace qel::comm::test

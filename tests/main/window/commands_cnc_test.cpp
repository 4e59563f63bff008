// The commands against the simulated CNC through the real transfer library and transfer
// dialog: a download and an upload of a program, and the tool-management and magazine
// deletes with their question.
#include "commandsfixture.h"

#include "comm/ui/transferstart.h"

#include "cncsim/sim.h"
#include "qttestsupport/modalanswerer.h"

#include <QTest>

namespace qel::window::ui::test {
namespace {

class CommandsCncTest : public CommandsWindowTest {
protected:
    void SetUp() override {
        CommandsWindowTest::SetUp();
        cncsim::Config cfg;
        cfg.paths = {cncsim::PathIdentity{}, cncsim::PathIdentity{}};
        cfg.setData(12, "T1,1\nT2,1\n");
        cfg.setData(13, "1,1,T1\n1,2,T2\n");
        sim = std::make_unique<cncsim::Sim>(cfg);
        port = sim->start();
        sim->setParameter(3201, cncsim::Parameter::byte(0));  // a download asks nothing
    }
    void TearDown() override {
        run.reset();
        sim->stop();
        CommandsWindowTest::TearDown();
    }

    // The window on machine 1, path 1, connected over the CNC library.
    FrmQelMain& connected() {
        WindowSession& r = start(&transfer);
        if (!r.ctx.gConfMcn) r.ctx.gConfMcn = std::make_unique<foundation::clsConfIO_Mcn>();
        foundation::clsConfIO_Mcn& m = *r.ctx.gConfMcn;
        m.McnNo = 1;
        m.McnInfo.ControlPath = 2;
        m.McnLkComm.Enable = 1;
        m.McnLkComm.NodeName = "127.0.0.1";
        m.McnLkComm.TcpPortNo = port;
        m.McnLkComm.TimeOut = 10;
        m.McnLkComm.OnumDigits = 4;
        foundation::SessionState& s = r.window.session();
        s.gSourceKind = 1;
        s.gSourceNo = 1;
        s.gConnMcnNo = 1;
        s.gPathNo = 1;
        s.gConnKind = 1;
        s.gNcConnected = true;
        s.gProtocol = "Marlo1ETHER";
        s.gCncFamily = "KR41e";
        s.gNcCurrentKey = "1/";
        s.gMainExt = "NC";
        r.window.commandDialogs = {};
        return r.window;
    }

    std::vector<cncsim::JournalEntry> calls(const std::string& name) const {
        std::vector<cncsim::JournalEntry> out;
        for (const auto& e : sim->journal())
            if (e.call == name) out.push_back(e);
        return out;
    }

    comm::DlTransferLibrary lib;
    comm::ui::QtEventPump pump;
    comm::DlCncDirect direct;
    comm::DlCodeDecoder decoder;
    comm::ui::QelCommTransferStart transfer{lib, pump, direct, decoder};
    std::unique_ptr<cncsim::Sim> sim;
    int32_t port = 0;
};

TEST_F(CommandsCncTest, AProgramGoesDownAndComesBackUpThroughTheMenus) {
    FrmQelMain& w = connected();
    foundation::SessionState& s = w.session();
    const std::string pc = work() + "/pc/";
    qel::test::makeDirs(pc);
    qel::test::writeFile(pc + "O0100.NC", "%\nO0100(FIRST)\nG0X1.\nM30\n%\n");
    s.gPcFolder = pc;
    addRow(w.lvwFile, "O0100.NC", pc + "O0100.NC", "", true);

    qel::test::ModalAnswerer answerer;
    answerer.answer("cmdOK");
    w.mnuCommSub_Click(0);
    EXPECT_EQ(answerer.pending(), 0);
    ASSERT_TRUE(sim->program(1, 100)) << ::testing::PrintToString(boxTexts(run->prompt));
    EXPECT_NE(sim->program(1, 100)->find("G0X1."), std::string::npos);
    EXPECT_FALSE(s.gCommDone);

    // And back into another PC folder.
    const std::string back = work() + "/back";
    qel::test::makeDirs(back);
    s.gPcFolder = back;
    w.lvwFile->clearItems();
    addRow(w.lvwNcFile, "O0100", "O0100", "", true);
    run->prompt.clear();
    answerer.answer("cmdOK");
    w.mnuNcFileContextSub_Click(2);
    EXPECT_EQ(answerer.pending(), 0);
    EXPECT_NE(qel::test::readFile(back + "/O0100.NC").find("G0X1."), std::string::npos)
        << ::testing::PrintToString(boxTexts(run->prompt));
    EXPECT_FALSE(s.gCommDone);
}

TEST_F(CommandsCncTest, ToolManagementAndMagazineDataAreDeletedOnlyAfterYes) {
    FrmQelMain& w = connected();
    run->prompt.answer(foundation::kResultNo);
    w.Comm_DeleteCncData(12);
    EXPECT_TRUE(calls("cnc_deltool").empty());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    ASSERT_EQ(run->prompt.requests().size(), 1u);
    EXPECT_EQ(run->prompt.requests()[0].title, "Delete Tool Management Data");
    EXPECT_EQ(run->prompt.requests()[0].flags, foundation::kPromptYesNo | foundation::kPromptDefault2);

    struct Case {
        int16_t kind;
        const char* call;
        const char* args;
        const char* notice;
    } cases[] = {
        {12, "cnc_deltool", "first=-10,count=1", "The tool management data has been deleted."},
        {13, "cnc_delmagazine", "magazine=1,pots=-10..0", "The magazine data has been deleted."},
    };
    for (const Case& c : cases) {
        run->prompt.clear();
        run->prompt.answer(foundation::kResultYes);
        w.Comm_DeleteCncData(c.kind);
        const auto sent = calls(c.call);
        ASSERT_EQ(sent.size(), 1u) << c.call;
        EXPECT_EQ(sent[0].args, c.args);
        EXPECT_EQ(sent[0].rc, 0);
        EXPECT_EQ(sim->data(c.kind).value_or("gone"), "");
        ASSERT_EQ(run->prompt.requests().size(), 2u);
        EXPECT_EQ(run->prompt.requests()[1].text, c.notice);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    }
}

}  // namespace
}  // namespace qel::window::ui::test

// Reading a machine's setup from the simulated CNC: type, paths and digits into the window
// after the question, and the failures of the reading.
#include "window.h"

#include "conftool/cncsetup.h"

#include "foundation/ui/qtprompt.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <functional>

namespace qel::conftool::test {
namespace {

using namespace foundation;

// Reads machine setups from a simulated CNC that runs inside the test process. startWith starts
// the simulator, opens the window and points its link entries at it; a click then connects, reads
// and, if the setup is usable, asks before it fills the entries. Tests queue the answer before the
// click, compare the boxes after it and count journal entries to see what went over the link. One
// table of cases calls the reading routine directly, with a context of its own.
std::string str(const QString& s) { return s.toUtf8().toStdString(); }

cncsim::Config preset(const std::string& name) {
    return cncsim::loadPreset(name, QEL_CNCSIM_PRESET_DIR).config;
}

class SetupReadTest : public ConfWindowTest {
protected:
    void SetUp() override {
        ConfWindowTest::SetUp();
        configure("[McnDisplay_001]\nStartupPcFolder=" + work() + "\n[McnLkComm_001]\nEnable=1\n");
    }

    // Starts the simulated CNC and the window, pointed at it.
    void startWith(const cncsim::Config& config, uint16_t port = 0) {
        // With port 0 the system picks a free port, and start returns the one really bound, which
        // is what the window must get.
        sim = std::make_unique<cncsim::Sim>(config);
        const uint16_t bound = sim->start("127.0.0.1", port);
        ASSERT_TRUE(start());
        w->txtCncHostName->setText("127.0.0.1");
        w->txtNoxlibPortNo->setText(QString::number(bound));
        w->txtNoxlibTimeout->setText("3");
        // Counts taken later start at the first click.
        sim->clearJournal();
    }

    // Counts the greetings in the journal. Compared with the count of farewells below, it shows
    // whether each link that was opened was also closed.
    int connections() const {
        const auto j = sim->journal();
        return static_cast<int>(std::count_if(j.begin(), j.end(), [](const auto& e) { return e.opcode == cncsim::op::Hello; }));
    }
    int disconnections() const {
        const auto j = sim->journal();
        return static_cast<int>(std::count_if(j.begin(), j.end(), [](const auto& e) { return e.opcode == cncsim::op::Bye; }));
    }

    std::unique_ptr<cncsim::Sim> sim;
};

TEST_F(SetupReadTest, TwoPathMachineIsAskedAndOkSetsPathsDigitsAndType) {
    startWith(preset("KR64e"));
    // Queued first, because the box is answered while the click is still running.
    prompt.answer(kResultOk);
    w->cmdSetupByComm_Click();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], t(186) + "\r\n  CNC type = [Series 64e]\r\n  Control paths = [2]\r\n  " + t(146) + " = [8]");
    EXPECT_EQ(str(w->cmbControlPath->currentText()), "2");
    EXPECT_EQ(str(w->cmbCncType->currentText()), "Series 64e");
    // Index 1 is the choice for 8 digits, the number shown in the box.
    EXPECT_TRUE(w->optOnumDigits[1]->isChecked());
    EXPECT_FALSE(w->optOnumDigits[0]->isChecked());
    EXPECT_EQ(connections(), 1);
    EXPECT_EQ(disconnections(), 1);

    // Cancel changes nothing: the entry has no new change.
    w->cmbControlPath->setCurrentIndex(0);
    // Path and digits now both differ from what the machine reports, so a value written in spite
    // of Cancel would show.
    w->optOnumDigits[0]->click();
    prompt.answer(kResultCancel);
    w->cmdSetupByComm_Click();
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(str(w->cmbControlPath->currentText()), "1");
    EXPECT_TRUE(w->optOnumDigits[0]->isChecked());
}

TEST_F(SetupReadTest, ReadingsOfOtherMachines) {
    struct Case {
        const char* what;
        std::function<void(cncsim::Config&)> make;
        // 0 means the reading itself worked. That includes a type missing from the table: it
        // returns 0 with no paths, and the box about it belongs to the window.
        int16_t result;
        int paths;
        std::string box;  // the box of the reading, or of the window after it
    };
    const std::vector<Case> cases = {
        {"type 8 with TT",
         [](cncsim::Config& c) {
             c.paths[0].mt_type = "TT";
             // Copied after the type is set, so both paths carry it and the expected path count is
             // 2.
             c.paths.push_back(c.paths[0]);
             c.setParameter(9978, cncsim::Parameter::byte(0));
         },
         0, 2, ""},
        {"unknown machine-type code",
         [](cncsim::Config& c) {
             c.paths[0].mt_type = "QQ";
             c.setParameter(9978, cncsim::Parameter::byte(0));
         },
         9999, 0,
         t(183) + "\r\n" + t(182) + "\r\n[QQ]"},
        {"type missing from the table",
         [](cncsim::Config& c) {
             c.paths[0].cnc_type = "41";
             // The shift puts 2 into the second byte. Together with type 41 this is the "41eB"
             // named in the box.
             c.paths[0].addinfo = 2 << 8;
         },
         0, 0, t(185) + "\r\n" + t(111) + "[41eB]"},
        {"axis text that is no number", [](cncsim::Config& c) { c.paths[0].axes_text = "x"; }, 9999, 0,
         t(181) + "\r\n" + t(182) + "\r\n\r\nType mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cncsim::Config config;
        c.make(config);
        // Each case has a simulator, responder and context of its own, so neither a setup nor a
        // box can pass from one case to the next.
        cncsim::Sim s(config);
        const uint16_t port = s.start();
        ScriptedResponder p;
        ConfContext cctx(p);
        CncSetupInfo info;
        // The host ends with a semicolon, the same form the CNC link check hands to its program.
        info.NodeName = "127.0.0.1;";
        info.TcpPortNo = port;
        info.TimeOut = 3;
        EXPECT_EQ(CncCommConf_ReadCncSetup(cctx, info), c.result);
        if (c.result == 0) {
            EXPECT_EQ(info.PathNo, c.paths);
        } else {
            ASSERT_EQ(p.requests().size(), 1u);
            // The context has no texts loaded: "(n)" stands for each.
            EXPECT_FALSE(p.requests()[0].text.empty());
        }
    }
}

TEST_F(SetupReadTest, WindowBoxesOfUnusableSetups) {
    cncsim::Config missing;
    missing.paths[0].cnc_type = "41";
    missing.paths[0].addinfo = 2 << 8;
    startWith(missing);
    w->cmdSetupByComm_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(185) + "\r\n" + t(111) + "[41eB]"});
    EXPECT_EQ(connections(), 1);

    cncsim::Config fifteen = preset("KR64e");
    // Fifteen paths exist while the parameter below says 20. The box names the 20, and the journal
    // shows 15 path selections, so the paths are gone through even though the setup is then
    // refused.
    fifteen.paths.resize(15, fifteen.paths[0]);
    fifteen.setParameter(9901, cncsim::Parameter::byte(20));
    // Changes the running simulator, so the port typed into the window stays valid.
    sim->configure(fifteen);
    sim->clearJournal();
    w->cmdSetupByComm_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(185) + "\r\n" + t(112) + "[20]"});
    const auto j = sim->journal();
    const auto setPaths = std::count_if(j.begin(), j.end(), [](const auto& e) { return e.opcode == cncsim::op::SetPath; });
    EXPECT_EQ(setPaths, 15);

    cncsim::Config odd;
    odd.paths[0].axes_text = "x";
    odd.setParameter(9978, cncsim::Parameter::byte(0));
    sim->configure(odd);
    w->cmdSetupByComm_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(181) + "\r\n" + t(182) + "\r\n\r\nType mismatch"});
}

TEST_F(SetupReadTest, ConnectionFailuresNeverShowTheCode) {
    cncsim::Config locked;
    locked.access_code = "7391";
    startWith(locked);
    w->chkAccessCode->setChecked(true);
    // Differs from the machine's code, so the link is refused by the CNC. Neither number may turn
    // up in a box or in the log.
    w->txtAccessCode->setText("1234");
    w->cmdSetupByComm_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{t(313) + "\r\n" + t(314)});

    // Zero does not count as a code and gets a box of its own, different from that of a wrong
    // code.
    w->txtAccessCode->setText("0");
    w->cmdSetupByComm_Click();
    EXPECT_EQ(boxes(), std::vector<std::string>{"frmMain:cmdSetupByComm_Click\r\n" + t(315)});

    // Taken before the stop, to aim the next click at a port where the simulator no longer
    // listens.
    const uint16_t port = sim->port();
    sim->stop();
    w->txtNoxlibPortNo->setText(QString::number(port));
    w->txtAccessCode->setText("1234");
    w->cmdSetupByComm_Click();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    // Either text is accepted, as the failure can be reported in two ways. The one that names the
    // call must show asterisks in place of the code.
    EXPECT_TRUE(shown[0] == t(180) + "\r\n" + t(182) || shown[0].find("LK_Allocate(127.0.0.1;****,") != std::string::npos)
        << shown[0];
    ASSERT_TRUE(w->cmdEnd_Click());
    // Read only after End has succeeded, so the lines written while closing are searched as well.
    const std::string log = qel::test::readFile(appFolder + "/Log/QelConf.txt");
    EXPECT_EQ(log.find("1234"), std::string::npos);
    EXPECT_EQ(log.find("7391"), std::string::npos);
}

TEST_F(SetupReadTest, APortAbove32767Connects) {
    cncsim::Config config = preset("KR64e");
    std::unique_ptr<cncsim::Sim> high;
    uint16_t port = 0;
    // All candidates are above 32767, the largest signed 16-bit number; taken as signed, 40123
    // would become -25413. Several are tried because another program may hold one of them.
    for (uint16_t candidate : {40123, 45678, 51234, 60111}) {
        high = std::make_unique<cncsim::Sim>(config);
        try {
            port = high->start("127.0.0.1", candidate);
            break;
        } catch (const std::exception&) {
            // A simulator that failed to start is dropped and the next port gets a new one. If
            // none works, port stays 0 and the assertion below ends the test.
            high.reset();
        }
    }
    ASSERT_NE(port, 0);
    ASSERT_TRUE(start());
    w->txtCncHostName->setText("127.0.0.1");
    w->txtNoxlibPortNo->setText(QString::number(port));
    prompt.answer(kResultOk);
    w->cmdSetupByComm_Click();
    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind(t(186), 0), 0u) << shown[0];
    EXPECT_EQ(str(w->cmbControlPath->currentText()), "2");
}

TEST_F(SetupReadTest, ScreenshotOfTheQuestion) {
    startWith(preset("KR64e"));
    foundation::ui::QtPromptService qt;
    qt.setProgramTitle(t(0));
    // Builds the real dialog with the text of the two-path machine. It is shown without waiting
    // for an answer, so the test can go on to take the picture.
    auto box = qt.buildBox(t(186) + "\r\n  CNC type = [Series 64e]\r\n  Control paths = [2]\r\n  " + t(146) + " = [8]", "",
                           kPromptOkCancel, w.get());
    box->show();
    // Lets the dialog lay itself out and paint before it is captured.
    QApplication::processEvents();
    screenshot(box.get(), "setup_question");
}

}  // namespace
}  // namespace qel::conftool::test

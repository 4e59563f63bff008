// The CNC data dialog on screen (offscreen platform): window, plain text, first focus, the
// empty queue, Esc, the OK rule on typing, the overwrite question answered in its own
// window, no progress window, screenshots; and end to end over the real transfer library
// against the simulated CNC of the KR64e preset.
#include "comm/ui/frmcommdata.h"

#include "uifixture.h"

#include "comm/ui/qteventpump.h"
#include "foundation/ui/qtlayout.h"
#include "qttestsupport/modalanswerer.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace qel::comm::test {
namespace {

using foundation::ui::QtLayoutItem;

// The program context of a two-path KR64e machine with its data catalogue.
template <typename Base>
class DataUiTestOf : public UiTestOf<Base> {
protected:
    void SetUp() override {
        UiTestOf<Base>::SetUp();
        this->session.gCncFamily = "KR64e";
        this->ctx->gConfMcn->McnInfo.ControlPath = 2;
        this->ctx->gCncDataCol = std::make_unique<foundation::clsCncDataCol>(
            this->prompt, foundation::Resource2_TextFn(*this->ctx));
        this->ctx->gCncDataCol->Set_CncDataCol(2, "KR64e");
    }
    void TearDown() override {
        data.reset();
        UiTestOf<Base>::TearDown();
    }
    ui::FrmCommData& openData(int16_t opCode, EventPump& eventPump) {
        this->session.gCommOpCode = opCode;
        data = std::make_unique<ui::FrmCommData>(*this->ctx, this->session, *this->comm, eventPump,
                                                 this->mainWindow);
        return *data;
    }
    // Runs the dialog modally; a dialog left open is closed after a while so the test ends.
    int execBounded(ui::FrmCommData& d) {
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &d, [&d] { d.QDialog::done(-1); });
        guard.start(5000);
        return d.exec();
    }

    std::unique_ptr<ui::FrmCommData> data;
};

class FrmCommDataUiTest : public DataUiTestOf<FakeCommTest> {
protected:
    void update(const std::vector<std::string>& names) {
        for (const std::string& n : names) qel::test::writeFile(pc + n, "#500=0.\n");
        session.gPcFolder = pc;
        FakeMainWindow::select(mainWindow.pcList, names);
    }
};

TEST_F(FrmCommDataUiTest, UpdateDialog) {
    // A folder name that reads as markup is shown as it stands.
    pc = work() + "/<b>pc</b>/";
    qel::test::makeDirs(pc);
    update({"MACRO.TXT", "TOOLGEOM.TXT"});
    ui::FrmCommData& d = openData(1, pump);
    EXPECT_EQ(d.windowTitle(), "Update CNC Data");
    // A title and nothing else: no window menu, no minimise, maximise or close button, as the
    // transfer dialog; so it stays once shown and placed.
    const Qt::WindowFlags bare = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    EXPECT_EQ(d.windowFlags(), bare);
    EXPECT_EQ(d.lblFileName->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.lblFileName->text().toStdString(), "File Name:" + pc);
    EXPECT_NE(d.lblFileName->toolTip().toStdString().find("&lt;b&gt;"), std::string::npos);
    EXPECT_FALSE(d.lstSource->isVisibleTo(&d));
    EXPECT_FALSE(d.cmdAll->isVisibleTo(&d));
    EXPECT_FALSE(d.lblLast->isVisibleTo(&d));
    EXPECT_EQ(d.txtFileName->text(), "TOOLGEOM.TXT");
    EXPECT_FALSE(d.txtFileName->isEnabled());
    EXPECT_FALSE(d.cmbDataType->isEnabled());
    EXPECT_EQ(d.cmbDataType->currentText(), "Tool geometry data");
    EXPECT_EQ(d.cmbPath->currentText(), "1");
    // The status bar below Cancel over the whole width.
    EXPECT_EQ(d.sbarComm->x(), 0);
    EXPECT_EQ(d.sbarComm->width(), d.width());
    EXPECT_GT(d.sbarComm->y(), d.cmdCAN->y() + d.cmdCAN->height());
    d.show();
    QTRY_COMPARE(d.focusWidget(), d.cmdSkip);
    EXPECT_EQ(d.windowFlags(), bare);
    saveScreenshot(&d, "frmCommData_update");

    // Esc while idle: the Cancel handler closes the dialog.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(FrmCommDataUiTest, UploadDialogAndItsOkRule) {
    session.gCommDest[0] = pc;
    FakeMainWindow::select(mainWindow.ncList, {"TOOLOFST.P-2", "MACRO.TXT"});
    ui::FrmCommData& d = openData(2, pump);
    EXPECT_EQ(d.windowTitle(), "Upload CNC Data");
    EXPECT_TRUE(d.cmdAll->isVisibleTo(&d));
    EXPECT_TRUE(d.lblLast->isVisibleTo(&d));
    EXPECT_EQ(d.cmbPath->currentText(), "2");
    EXPECT_GE(QtLayoutItem(d.txtFileName).width(), QtLayoutItem(d.lblLast).width() - 1);
    d.show();
    saveScreenshot(&d, "frmCommData_upload");

    // Every change of the name runs the rule, a paste included.
    d.txtFileName->clear();
    EXPECT_FALSE(d.cmdOK->isEnabled());
    EXPECT_FALSE(d.cmdAll->isEnabled());
    d.txtFileName->insert("tool2.txt");
    EXPECT_TRUE(d.cmdOK->isEnabled());
    EXPECT_TRUE(d.cmdAll->isEnabled());
}

TEST_F(FrmCommDataUiTest, AnEmptyQueueClosesOnActivation) {
    session.gCommSourceKind = 2;
    qel::test::makeDirs(pc + "SUB");
    session.gDroppedFiles = {{pc + "SUB", true}};
    ui::FrmCommData& d = openData(1, pump);
    EXPECT_EQ(execBounded(d), QDialog::Accepted);
    EXPECT_TRUE(lib.calls.empty());
}

TEST_F(FrmCommDataUiTest, OverwriteQuestionInItsWindowAndNoProgressWindow) {
    session.gCommDest[0] = pc;
    qel::test::writeFile(pc + "MACRO.TXT", "old");
    FakeMainWindow::select(mainWindow.ncList, {"MACRO.TXT"});
    lib.scriptJob({FakePoll::running(50, 100), FakePoll::ended(100, 100)});
    bool otherWindow = false;
    pump.atPump(pump.pumps + 2, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != data.get() && qobject_cast<QDialog*>(w)) otherWindow = true;
    });
    qel::test::ModalAnswerer answerer;
    answerer.answer("cmdFirst");  // Yes
    ui::FrmCommData& d = openData(2, pump);
    d.show();
    d.cmdOK->click();
    EXPECT_EQ(answerer.answeredNames(), QStringList{"frmMsg"});
    EXPECT_EQ(lib.callsOf("UploadBEx"),
              std::vector<std::string>{"UploadBEx(host;,8193,10,1,4," + pc + "MACRO.TXT,,1,600,100)"});
    EXPECT_FALSE(otherWindow);
    EXPECT_EQ(prompt.requests().back().text, "The 1 data have been uploaded.");
    EXPECT_FALSE(d.isVisible());
}

TEST_F(FrmCommDataUiTest, PlacedNearTheMainWindowOrAtTheDropPoint) {
    QWidget owner;
    owner.setGeometry(40, 30, 900, 700);
    mainWindow.owner = &owner;
    update({"MACRO.TXT"});
    {
        ui::FrmCommData& d = openData(1, pump);
        const double tx = foundation::ui::twipsPerPixelX(&d), ty = foundation::ui::twipsPerPixelY(&d);
        // 1000 twips right of and below the owner's corner.
        EXPECT_NEAR(d.frameGeometry().x(), owner.frameGeometry().x() + 1000 / tx, 1);
        EXPECT_NEAR(d.frameGeometry().y(), owner.frameGeometry().y() + 1000 / ty, 1);
    }
    // A drop near the main window's lower right: pulled back inside it.
    session.gDialogOffsetX = mainWindow.rect.width - 100;
    session.gDialogOffsetY = mainWindow.rect.height - 100;
    ui::FrmCommData& d = openData(1, pump);
    const double tx = foundation::ui::twipsPerPixelX(&d), ty = foundation::ui::twipsPerPixelY(&d);
    const QRect frame = d.frameGeometry();
    EXPECT_NEAR((frame.x() + frame.width()) * tx, mainWindow.rect.left + mainWindow.rect.width, 2 * tx);
    EXPECT_NEAR((frame.y() + frame.height()) * ty, mainWindow.rect.top + mainWindow.rect.height, 2 * ty);
    data.reset();
    mainWindow.owner = nullptr;
}

// ---- End to end ----

class DataEndToEndTest : public DataUiTestOf<CommTest> {
protected:
    void SetUp() override {
        DataUiTestOf<CommTest>::SetUp();
        const cncsim::MachineSetup setup = cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
        sim = std::make_unique<cncsim::Sim>(setup.config);
        cncsim::applySetup(*sim, setup);
        port = sim->start();
        setMachine("127.0.0.1", port);
        makeComm(lib, pump, direct);
    }
    void TearDown() override {
        data.reset();
        if (comm) comm->QelComm_End();
        if (sim) sim->stop();
        DataUiTestOf<CommTest>::TearDown();
    }
    // The transfer starts the journal holds, in order.
    std::vector<std::string> transferStarts() const {
        std::vector<std::string> out;
        for (const cncsim::JournalEntry& e : sim->journal())
            if (e.call.find("start") != std::string::npos)
                out.push_back(e.call + " " + e.args + " @" + std::to_string(e.path));
        return out;
    }

    DlTransferLibrary lib;
    ui::QtEventPump pump;
    DlCncDirect direct;
    std::unique_ptr<cncsim::Sim> sim;
    int32_t port = 0;
};

// Every line of the CNC's data is in the text.
void expectLines(const std::string& text, const std::string& lines) {
    std::size_t from = 0;
    while (from < lines.size()) {
        std::size_t end = lines.find('\n', from);
        if (end == std::string::npos) end = lines.size();
        const std::string line = lines.substr(from, end - from);
        if (!line.empty()) {
            EXPECT_NE(text.find(line), std::string::npos) << line;
        }
        from = end + 1;
    }
}

TEST_F(DataEndToEndTest, ToolOffsetsAndMacrosOfPathOneUploadedAndUpdatedBack) {
    // Path 1's own data, apart from what the other path reads.
    const std::string offsets = "G10L10P1R1.5\nG10L10P2R0.25\nG10L11P1R0.\n";
    const std::string macros = "#500=12.5\n#501=-3.\n#502=0.\n";
    sim->setData(1, offsets, 1);
    sim->setData(4, macros, 1);

    session.gCommDest[0] = pc;
    session.gNcCurrentKey = "TOP/DATA";
    FakeMainWindow::select(mainWindow.ncList, {"TOOLOFST.TXT", "MACRO.TXT"});
    sim->clearJournal();
    openData(2, pump).cmdAll->click();
    EXPECT_EQ(prompt.requests().back().text, "The 2 data have been uploaded.");
    expectLines(qel::test::readFile(pc + "TOOLOFST.TXT"), offsets);
    expectLines(qel::test::readFile(pc + "MACRO.TXT"), macros);
    EXPECT_EQ(transferStarts(), (std::vector<std::string>{"cnc_upstart4 type=1,path= @1",
                                                          "cnc_upstart4 type=4,path= @1"}));

    // Updated back; neither kind has a download order, so the selection's order holds.
    session.gPcFolder = pc;
    FakeMainWindow::select(mainWindow.pcList, {"MACRO.TXT", "TOOLOFST.TXT"});
    sim->clearJournal();
    prompt.clear();
    ui::FrmCommData& d = openData(1, pump);
    d.show();
    d.cmdOK->click();
    EXPECT_EQ(d.txtFileName->text(), "TOOLOFST.TXT");
    d.cmdOK->click();
    EXPECT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests().back().text, "The 1 data have been updated.");
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(transferStarts(), (std::vector<std::string>{"cnc_dwnstart4 type=4,folder=/ @1",
                                                          "cnc_dwnstart4 type=1,folder=/ @1"}));
    EXPECT_EQ(sim->data(1, 1).value_or(""), offsets);
    EXPECT_EQ(sim->data(4, 1).value_or(""), macros);
}

// Two kinds each way, one command, with the CNC stopped or stalled: the first kind's
// failure is the one box; the second kind never reaches the CNC and no question or result
// box follows. Stalled, the command waits out one time-out.
TEST_F(DataEndToEndTest, ACncThatStoppedAnsweringGetsOneBoxForAllKinds) {
    setMachine("127.0.0.1", port, 1);
    for (const bool stalled : {false, true}) {
        for (const int16_t op : {int16_t{2}, int16_t{1}}) {
            SCOPED_TRACE(std::string(stalled ? "stalled" : "killed") +
                         (op == 2 ? ", upload" : ", update"));
            // The update sends these; the upload finds none to ask about.
            for (const char* n : {"TOOLOFST.TXT", "MACRO.TXT"}) {
                if (op == 1)
                    qel::test::writeFile(pc + n, "#500=0.\n");
                else
                    std::filesystem::remove(pc + n);
            }
            if (stalled) {
                cncsim::Fault stall;
                stall.kind = cncsim::FaultKind::Stall;
                sim->addFault(stall);
            } else {
                sim->stop();
            }
            sim->clearJournal();
            prompt.clear();
            session.gCommDest[0] = pc;
            session.gPcFolder = pc;
            session.gNcCurrentKey = "TOP/DATA";
            FakeMainWindow::select(mainWindow.ncList, {"TOOLOFST.TXT", "MACRO.TXT"});
            FakeMainWindow::select(mainWindow.pcList, {"TOOLOFST.TXT", "MACRO.TXT"});
            QElapsedTimer clock;
            clock.start();
            {
                QelCommLib::CommandScope command(comm.get());
                ui::FrmCommData& d = openData(op, pump);
                d.show();
                // The update sends one kind per OK: the failure of the first ends the dialog.
                (op == 2 ? d.cmdAll : d.cmdOK)->click();
                EXPECT_FALSE(d.isVisible());
            }
            const qint64 waited = clock.elapsed();
            data.reset();

            EXPECT_EQ(prompt.requests().size(), 1u) << ::testing::PrintToString(boxTexts());
            for (const auto& r : prompt.requests()) {
                EXPECT_EQ(r.flags & foundation::kPromptYesNo, 0) << r.text;
            }
            EXPECT_LE(sim->journal().size(), 1u);
            for (const cncsim::JournalEntry& e : sim->journal()) {
                EXPECT_EQ(e.opcode, cncsim::op::Hello) << e.call;
            }
            if (stalled) {
                EXPECT_LT(waited, 5000) << "one time-out is 1 s";
            }
            sim->clearFaults();
            if (!stalled) {
                // A CNC again for the next round.
                const cncsim::MachineSetup setup =
                    cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
                sim = std::make_unique<cncsim::Sim>(setup.config);
                cncsim::applySetup(*sim, setup);
                setMachine("127.0.0.1", sim->start(), 1);
            }
        }
    }
}

// A Cancel clicked while the read or the update waits on the CNC's answer to its connection,
// which never comes: the transfer had not begun (the CNC heard only the hello), so the one box
// at the time-out says the transfer was cancelled, with the reason, not that the CNC never
// took a cancel; nothing more is asked of the CNC.
TEST_F(DataEndToEndTest, ACancelWhileTheConnectionWaitsEndsAsAPlainCancelWithTheReason) {
    setMachine("127.0.0.1", port, 1);
    LineGoneEnd end(*comm);
    for (const int16_t op : {int16_t{2}, int16_t{1}}) {
        SCOPED_TRACE(op == 2 ? "upload" : "update");
        qel::test::writeFile(pc + "MACRO.TXT", "#500=0.\n");
        if (op == 2) std::filesystem::remove(pc + "MACRO.TXT");
        session.gCommDest[0] = pc;
        session.gPcFolder = pc;
        session.gNcCurrentKey = "TOP/DATA";
        FakeMainWindow::select(mainWindow.ncList, {"MACRO.TXT"});
        FakeMainWindow::select(mainWindow.pcList, {"MACRO.TXT"});
        sim->clearJournal();
        sim->addFault({cncsim::FaultKind::Stall, cncsim::FaultScope::opcode(cncsim::op::Hello),
                       cncsim::FaultTrigger::nextN(1), 0});
        prompt.clear();
        ui::FrmCommData& d = openData(op, pump);
        d.show();
        // The user clicks Cancel while the job waits for the CNC's hello.
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, &d, [&] {
            for (const cncsim::SessionInfo& si : sim->sessions())
                if (si.held) {
                    user.stop();
                    d.cmdCAN->click();
                    return;
                }
        });
        user.start(5);
        {
            QelCommLib::CommandScope command(comm.get());
            d.cmdOK->click();
        }
        EXPECT_FALSE(user.isActive()) << "the hello was not held";
        EXPECT_FALSE(d.isVisible());
        data.reset();

        const std::vector<std::string> boxes = boxTexts();
        ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
        EXPECT_EQ(boxes[0].rfind(text(op == 2 ? 396 : 395) + "\r\n\r\nQelComm_", 0), 0u) << boxes[0];
        // The reason: the connect (201) failed on the line (-16).
        EXPECT_NE(boxes[0].find(".201.-16."), std::string::npos) << boxes[0];
        std::vector<std::string> heard;
        for (const cncsim::JournalEntry& e : sim->journal()) heard.push_back(e.call);
        EXPECT_EQ(heard, std::vector<std::string>{"hello"});
        sim->clearFaults();
    }
}

}  // namespace
}  // namespace qel::comm::test

// A drop of one PC program on the CNC list, end to end: the window's drop starts the
// download, the transfer dialog opens at the drop point and the program reaches the
// simulated CNC through the real transfer library.
#include "listfixture.h"

#include "comm/ui/transferstart.h"
#include "commtest/commfixture.h"
#include "commtest/faketransferlibrary.h"

#include "cncsim/sim.h"
#include "qttestsupport/modalanswerer.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTest>

namespace qel::window::ui::test {
namespace {

// Where the transfer dialog stood when it closed.
class DialogWatch : public QObject {
public:
    QRect geometry;
    QString name;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->objectName() == "frmComm") {
            auto* w = static_cast<QWidget*>(watched);
            geometry = w->frameGeometry();
            name = w->objectName();
        }
        return false;
    }
};

class DropToCncTest : public ListWindowTest {
protected:
    void SetUp() override {
        sim = std::make_unique<cncsim::Sim>();
        // 3201#2 clear: a download asks nothing.
        sim->setParameter(3201, cncsim::Parameter::byte(0));
        port = sim->start();
        ListWindowTest::SetUp();
    }
    void TearDown() override {
        ListWindowTest::TearDown();
        sim->stop();
    }
    TransferStart& transferStart() override { return start; }
    void prepareInstallation(const std::string& dataFolder) override {
        comm::test::installMessageFiles(dataFolder);
    }

    comm::DlTransferLibrary lib;
    comm::ui::QtEventPump pump;
    comm::DlCncDirect direct;
    comm::DlCodeDecoder decoder;
    comm::ui::QelCommTransferStart start{lib, pump, direct, decoder};
    std::unique_ptr<cncsim::Sim> sim;
    int32_t port = 0;
};

TEST_F(DropToCncTest, OnePcProgramDroppedOnTheCncListReachesTheCnc) {
    FrmQelMain& w = window();
    // Machine 1 on the simulated CNC, connected over the CNC library.
    foundation::clsConfIO_McnLkComm& lk = context().gConfMcn->McnLkComm;
    lk.Enable = 1;
    lk.NodeName = "127.0.0.1";
    lk.TcpPortNo = port;
    lk.TimeOut = 10;
    lk.OnumDigits = 4;
    connectProgramMemory(1);
    foundation::SessionState& s = state();
    s.gNcCurrentKey = "1/1/";
    const std::string pc = work() + "/pc/";
    std::filesystem::create_directories(pc);
    qel::test::writeFile(pc + "O0100.nc", "%\nO0100(DROPPED)\nG0X1.\nM30\n%\n");
    s.gPcFolder = pc;
    w.lvwFile->setTag(QString::fromStdString(pc));
    const int row = addRow(w.lvwFile, "O0100.nc");
    w.lvwFile->setSelected(row, true);
    w.lvwFile->setFocusedRow(row);
    w.lvwNcFile->setTag("1/1/");
    // The real commands run.
    w.commandDoubles = {};

    QMimeData data;
    startPcListDrag(w, data);
    // A window the dialog fits in beside the drop point, laid out for the names it shows.
    w.resize(1024, 768);
    QApplication::processEvents();
    QWidget* vp = w.lvwNcFile->currentView()->viewport();
    const QPoint at(10, 10);
    ASSERT_TRUE(dropOn(vp, at, &data));
    const QPoint dropGlobal = vp->mapToGlobal(at);

    DialogWatch watch;
    qApp->installEventFilter(&watch);
    qel::test::ModalAnswerer answerer;
    answerer.answer("cmdOK");
    // The posted command runs the dialog; its end is the download's end.
    for (int i = 0; i < 500 && !sim->program(1, 100); ++i) QTest::qWait(10);
    QTest::qWait(50);
    qApp->removeEventFilter(&watch);

    ASSERT_TRUE(sim->program(1, 100));
    EXPECT_NE(sim->program(1, 100)->find("G0X1."), std::string::npos);
    EXPECT_EQ(answerer.pending(), 0);
    // The dialog stood at the drop point, inside the main window.
    ASSERT_EQ(watch.name, "frmComm");
    const QRect frame = w.frameGeometry();
    EXPECT_TRUE(frame.contains(watch.geometry)) << watch.geometry.x() << "," << watch.geometry.y();
    // Here it fits: its corner is the drop point.
    EXPECT_LE((watch.geometry.topLeft() - dropGlobal).manhattanLength(), 2);
    EXPECT_EQ(s.gCommOpCode, 0);
    EXPECT_EQ(s.gCommSourceKind, 0);
}

}  // namespace
}  // namespace qel::window::ui::test

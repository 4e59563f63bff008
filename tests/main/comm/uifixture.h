#pragma once
// The transfer dialog's window tests: the offscreen application first, then the program
// context of the communication tests, a main window in memory and a place for screenshots.
#include "comm/ui/frmcomm.h"
#include "comm/ui/frmresultview.h"

#include "commtest/commfixture.h"
#include "commtest/fakemainwindow.h"
#include "qttestsupport/uiapp.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::comm::test {

// Saves a picture of the widget into the build's test-output/comm folder.
void saveScreenshot(QWidget* widget, const std::string& name);

// Reads the result view a running operation opens, then presses its OK.
class ResultViewReader : public QObject {
public:
    ResultViewReader();
    // The rows (text of every column) and the counts of each view seen, in order.
    struct Seen {
        std::string title;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> counts;  // the nine count cells, row by row
    };
    std::vector<Seen> seen;

private:
    void poll();
    QTimer timer_;
    QPointer<QWidget> last_;
};

// A window fixture over a program context; libraries come from the test.
template <typename Base>
class UiTestOf : public qel::test::WithApp, public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        pc = this->work() + "/pc/";
        qel::test::makeDirs(pc);
        qel::test::makeDirs(this->work() + "/tmp");
        this->session.gTempPath = this->work() + "/tmp/";
        this->session.gCommMcnNo = 1;
        this->session.gCommPathNo = 1;
        this->session.gConnKind = 1;
        this->session.gProtocol = "Marlo1ETHER";
        this->session.gCncFamily = "KR41e";
    }
    void TearDown() override {
        dlg.reset();
        Base::TearDown();
    }

    // The dialog for the operation code, loaded.
    ui::FrmComm& open(int32_t opCode, EventPump& eventPump) {
        this->session.gCommOpCode = static_cast<int16_t>(opCode);
        dlg = std::make_unique<ui::FrmComm>(*this->ctx, this->session, *this->comm, eventPump, mainWindow);
        return *dlg;
    }

    FakeMainWindow mainWindow;
    std::unique_ptr<ui::FrmComm> dlg;
    std::string pc;
};

}  // namespace qel::comm::test

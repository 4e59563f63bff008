#pragma once
// The window's CNC list on a data-server folder of a loopback FTP server, logged on as the
// window logs on for a data-server connection: the rows OLD.NC (selected and focused) and
// MISSING.NC, which the server does not have. A click on the selected row renames it in place.
#include "listfixture.h"

#include "foundation/confio.h"
#include "foundation/maincontext.h"

#include "testsupport/ftpserver.h"

#include <QImage>
#include <QLineEdit>

#include <filesystem>
#include <memory>
#include <string>

namespace qel::window::ui::test {

// Pixels of the open rename editor in an image of the viewport it is in: whether every edge
// shows a frame (neither the list's background nor the selection colour, where an editor
// without one shows its own background), and how many show the selection colour inside it.
struct EditorLook {
    bool framed = false;
    int selectedPixels = 0;
};
inline EditorLook lookOf(const QImage& image, const QLineEdit* editor) {
    const QRect r = editor->geometry();
    const QRgb base = editor->palette().color(QPalette::Active, QPalette::Base).rgb();
    const QRgb highlight = editor->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    auto plain = [&](int x, int y) {
        const QRgb c = image.pixel(x, y);
        return c == base || c == highlight;
    };
    const QPoint mid = r.center();
    EditorLook look;
    look.framed = !plain(r.left(), mid.y()) && !plain(r.right(), mid.y()) && !plain(mid.x(), r.top()) &&
                  !plain(mid.x(), r.bottom());
    for (int y = r.top() + 3; y <= r.bottom() - 3; ++y)
        for (int x = r.left() + 3; x <= r.right() - 3; ++x) look.selectedPixels += image.pixel(x, y) == highlight;
    return look;
}

template <class Base>
class FtpRenameFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        serverRoot = this->work() + "/ftp";
        std::filesystem::create_directories(serverRoot);
        qel::test::writeFile(serverRoot + "/OLD.NC", "%\n");
        qel::test::FtpServerOptions o;
        o.root = serverRoot;
        o.user = "cnc";
        o.password = "pw";
        server = std::make_unique<qel::test::FtpServer>(o);
        FrmQelMain& w = this->window();
        // Machine 1's data server, through the store: the connection reads the password there as
        // it opens, and the record read back keeps none.
        foundation::clsConfIO& io = *this->context().gConfIO;
        foundation::clsConfIO_Mcn& record = *this->context().gConfMcn;
        record.McnNo = 1;
        ASSERT_EQ(io.mGetMcnData(record), 0);
        foundation::clsConfIO_McnFtpComm& ftp = record.McnFtpComm;
        ftp.Enable = 1;
        ftp.NodeName = "127.0.0.1";
        ftp.FtpPortNo = server->port();
        ftp.Username = "cnc";
        ftp.Password = "pw";
        ftp.LoginFolder.clear();
        ASSERT_EQ(io.mSetMcnData(record), 0);
        ASSERT_EQ(w.readMachineRecord(record), 0);
        this->addNode(w.tvwFtp, w.tvwFtp->topLevelItem(0), "1/", "M1", "1");
        this->state().gConnListKey = "MACHINE_LIST";
        this->state().gConnEntryName = "1";
        bool connected = false;
        w.ncCommand([&] { connected = w.Comm_Ftp_Connect(); });
        ASSERT_TRUE(connected);
        this->state().gConnKind = 2;
        this->state().gProtocol = "FTP";
        w.lvwNcFile->clearItems();
        w.lvwNcFile->setTag("1/");
        this->addRow(w.lvwNcFile, "OLD.NC");
        this->addRow(w.lvwNcFile, "MISSING.NC");
        w.lvwNcFile->setFocusedRow(0);
        w.lvwNcFile->setSelected(0, true);
    }
    void TearDown() override {
        server.reset();
        Base::TearDown();
    }
    bool exists(const std::string& name) const { return qel::test::fileExists(serverRoot + "/" + name); }

    // The rename editor a viewport shows now; null for none.
    static QLineEdit* shownEditor(const QWidget* viewport) {
        for (QLineEdit* e : viewport->findChildren<QLineEdit*>())
            if (e->isVisible()) return e;
        return nullptr;
    }
    // A point of the list's viewport inside its first row's name, past the name's middle.
    static QPoint inFirstName(FileListView* list) {
        const QRect label = list->currentView()->visualRect(list->model()->index(0, 0));
        return label.center() + QPoint(4, label.height() / 4);
    }

    std::string serverRoot;
    std::unique_ptr<qel::test::FtpServer> server;
};

}  // namespace qel::window::ui::test

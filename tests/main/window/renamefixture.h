#pragma once
// The window's CNC list on a data-server folder of a loopback FTP server, logged on as the
// window logs on for a data-server connection: the rows OLD.NC (selected and focused) and
// MISSING.NC, which the server does not have. A click on the selected row renames it in place.
#include "listfixture.h"

#include "testsupport/ftpserver.h"

#include <filesystem>
#include <memory>
#include <string>

namespace qel::window::ui::test {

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
        foundation::clsConfIO_McnFtpComm& ftp = this->context().gConfMcn->McnFtpComm;
        ftp.Enable = 1;
        ftp.NodeName = "127.0.0.1";
        ftp.FtpPortNo = server->port();
        ftp.Username = "cnc";
        ftp.Password = "pw";
        ftp.LoginFolder.clear();
        this->addNode(w.tvwFtp, w.tvwFtp->topLevelItem(0), "1/", "M1", "1");
        this->state().gConnListKey = "MACHINE_LIST";
        this->state().gConnEntryName = "1";
        ASSERT_TRUE(w.Comm_Ftp_Connect());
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
    bool exists(const std::string& name) const { return std::filesystem::exists(serverRoot + "/" + name); }

    std::string serverRoot;
    std::unique_ptr<qel::test::FtpServer> server;
};

}  // namespace qel::window::ui::test

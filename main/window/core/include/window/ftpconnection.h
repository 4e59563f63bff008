#pragma once
// The data server's connection of the window, in one place: the log-on it takes from the
// machine's setting (the password read straight into it, the one copy of the window's, which
// no machine record keeps; it is wiped when it goes), the
// FTP client it owns and logs on, whether the CNC side is connected through it, the gate every
// call of the window's clients passes, and the clients the CNC-side tree may still be bound to.
// A command that loses the server closes it. A call of its clients outside every command is
// told to the stray-call hook. No widgets: what it needs of the window comes in through Env.
#include "ftp/ftpgate.h"
#include "ftp/ftpsession.h"
#include "trees/modftpclient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::foundation {
struct MainContext;
}
namespace qel::comm {
class EventPump;
class ProgressSinks;
}  // namespace qel::comm
namespace qel::trees {
class clsFtpClient;
}

namespace qel::window {

class FtpConnection {
public:
    struct Env {
        explicit Env(foundation::MainContext& ctx) : ctx(ctx) {}
        foundation::MainContext& ctx;
        // Window messages processed during a transfer (the dialog repaints, its Cancel is
        // taken); none: no messages are processed.
        std::unique_ptr<comm::EventPump> pump;
        // Where the running transfer dialog takes the progress; null or none: dropped.
        std::function<comm::ProgressSinks*()> progress;
        // The program ends or the window closes: any call running stops.
        std::function<bool()> stopRequested;
        // The client the CNC-side tree is bound to now.
        std::function<const trees::clsFtpClient*()> heldByTree;
        // A command lost the server and the connection is closed: the window shows it so.
        std::function<void()> closedByLoss;
        // Reads the data server's password of the machine record read last into the text
        // given, and nowhere else (no record keeps it); false when it cannot be read. None: no
        // connection opens.
        std::function<bool(std::string& into)> readPassword;
    };
    // What a connection logs on with; kept, the password too, while it may be revived.
    struct Login {
        std::string server;
        std::string user;
        std::string password;
        int32_t port = 21;
        std::string folder;  // the login folder configured, "/" between its levels
    };
    // How the machine's data-server setting was found.
    enum class Setting { Taken, Unreadable, Disabled };

    explicit FtpConnection(Env env);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // The gate of the window's commands (see ftp::FtpGate): the commands open and end it,
    // and every client made here passes it.
    ftp::FtpGate& gate() { return gate_; }
    // The running command lost the server, or the program ends: nothing more goes to it.
    bool lost() const { return gate_.shut(); }
    // The time-outs of the clients made from now on; tests set shorter ones.
    ftp::FtpTimeouts timeouts;
    // The listing sizes and the progress total the client shares with the dialogs.
    trees::FtpClientValues& values() { return values_; }

    // A client on the window's terms: its calls pass the gate, its progress goes to the
    // transfer dialog that runs, window messages are processed during its transfers (the
    // dialog repaints and its Cancel is taken) and, but for the user's input, while any other
    // call waits (the window answers the window system, and a close is taken), and a stop
    // signal or a close ends any call it is in.
    std::unique_ptr<trees::clsFtpClient> newClient();

    // The client of the open connection; null when there is none.
    trees::clsFtpClient* client() const { return client_.get(); }
    // A connection to open from the data-server setting of the machine record read last: the
    // one before is released, the log-on taken (its password read afresh, see
    // Env::readPassword), and a new client made on its port with the folder of its uploads,
    // not yet logged on. A record that cannot be read, or whose data server is switched off,
    // changes nothing; a password that cannot be read leaves no connection.
    Setting open(const std::string& tempPath);
    // The client logs on with the log-on taken (sourceNo: the log's machine); the CNC side
    // counts as connected through it from then on. False when there is no client or the
    // log-on fails.
    bool logOn(int32_t sourceNo);
    // The connection answers: its current folder is read, or a session that dropped logs on
    // again with the kept log-on (sourceNo: the log's machine). False when there is no
    // client or neither works; the caller releases it then.
    bool usable(int32_t sourceNo);
    // The test before a command uses the connection: true, and the CNC side connected, when
    // it is usable (see above); otherwise released and, with reopen, opened anew by openAnew
    // (the window's start of the connection from the entry) unless the command lost the
    // server already: a lost server gets no second attempt in the same command.
    bool test(int32_t sourceNo, bool reopen, const std::function<bool()>& openAnew);
    // The CNC side is connected through the data server: from a log-on or a test that found
    // the connection usable until it is released, a command loses the server, or the CNC
    // side turns elsewhere (leave).
    bool connected() const { return connected_; }
    // The CNC side turns elsewhere (the CNC memory, another source): the session stays for
    // a later start on the same entry.
    void leave() { connected_ = false; }
    // Tests of the window's rules: the CNC side counts as connected with no session behind
    // it, as once the session is gone unnoticed.
    void assumeConnected() { connected_ = true; }
    // Logs off and lets go of the client, and the CNC side is no longer connected; the
    // password is wiped. A client the tree is still bound to is kept until the tree lets go
    // of it.
    void release();
    // The program ends: the client logs off and ends, the password is wiped. Its goodbye is
    // the end's: no command holds it, and the stray-call hook is not told.
    void terminate();
    // The client is still here: the open one, or one kept for the tree.
    bool holds(const trees::clsFtpClient* client) const;
    const Login& login() const { return login_; }
    // The CNC-side tree's path of the connection's login folder, where it opens.
    std::string rootPath;

    // Told of each call a client of a connection makes on the network outside every command
    // (a road to the data server that no command holds; a goodbye too, but for the program's
    // end's), named by its request. Tests set it; the program has none.
    using StrayCallHook = std::function<void(const std::string& call)>;
    static void setStrayCallHook(StrayCallHook hook);

private:
    void closeAfterLoss();

    Env env_;
    ftp::FtpGate gate_;
    trees::FtpClientValues values_;
    Login login_;
    bool connected_ = false;
    bool ending_ = false;
    std::unique_ptr<trees::clsFtpClient> client_;
    std::vector<std::unique_ptr<trees::clsFtpClient>> retired_;
};

}  // namespace qel::window

#pragma once
// The data server's connection of the window, in one place: the FTP client it owns, the gate
// every call of the window's clients passes, the log-on kept while a dropped session may be
// revived, and the clients the CNC-side tree may still be bound to. A call of those clients
// outside every command is told to the stray-call hook. No widgets: what it needs of the
// window comes in through Env.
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
        // The client the CNC-side tree is bound to now, and its copy of the password dropped.
        std::function<const trees::clsFtpClient*()> heldByTree;
        std::function<void()> treeForgetsPassword;
    };
    // What a connection logs on with; kept, the password too, while it may be revived.
    struct Login {
        std::string server;
        std::string user;
        std::string password;
        int32_t port = 21;
    };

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
    // A connection to open: the one before is released, the log-on kept, and a new client
    // made on its port with the folder of its uploads (the tree's start logs it on).
    trees::clsFtpClient& open(Login login, const std::string& tempPath);
    // The connection answers: its current folder is read, or a session that dropped logs on
    // again with the kept log-on (sourceNo: the log's machine). False when there is no
    // client or neither works; the caller releases it then.
    bool usable(int32_t sourceNo);
    // The test before a command uses the connection: usable (see above) while valid says the
    // client belongs to the chosen entry; otherwise released and, with reopen, opened anew
    // by openAnew (the window's log-on from the entry) unless the command lost the server
    // already: a lost server gets no second attempt in the same command.
    bool test(bool valid, int32_t sourceNo, bool reopen, const std::function<bool()>& openAnew);
    // Logs off and lets go of the client; the password goes with it, the tree's copy too. A
    // client the tree is still bound to is kept until the tree lets go of it.
    void release();
    // The program ends: the client logs off and ends.
    void terminate();
    // The client is still here: the open one, or one kept for the tree.
    bool holds(const trees::clsFtpClient* client) const;
    const Login& login() const { return login_; }
    // The CNC-side tree's path of the connection's login folder, where it opens.
    std::string rootPath;

    // Told of each call a client of a connection makes on the network outside every command
    // (a road to the data server that no command holds), named by its request. Tests set it;
    // the program has none.
    using StrayCallHook = std::function<void(const std::string& call)>;
    static void setStrayCallHook(StrayCallHook hook);

private:
    Env env_;
    ftp::FtpGate gate_;
    trees::FtpClientValues values_;
    Login login_;
    std::unique_ptr<trees::clsFtpClient> client_;
    std::vector<std::unique_ptr<trees::clsFtpClient>> retired_;
};

}  // namespace qel::window

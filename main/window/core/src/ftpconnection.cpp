#include "window/ftpconnection.h"

#include "comm/eventpump.h"
#include "foundation/maincontext.h"
#include "platform/wipe.h"
#include "trees/clsftpclient.h"

#include <algorithm>
#include <utility>

namespace qel::window {

namespace {

FtpConnection::StrayCallHook& strayCallHook() {
    static FtpConnection::StrayCallHook hook;
    return hook;
}

}  // namespace

void FtpConnection::setStrayCallHook(StrayCallHook hook) { strayCallHook() = std::move(hook); }

FtpConnection::FtpConnection(Env env) : env_(std::move(env)) {
    gate_.watchOutside([this](const std::string& call) {
        if (ending_) return;
        if (const StrayCallHook& hook = strayCallHook()) hook(call);
    });
    gate_.watchLoss([this] { closeAfterLoss(); });
}

FtpConnection::~FtpConnection() { terminate(); }

std::unique_ptr<trees::clsFtpClient> FtpConnection::newClient() {
    trees::FtpClientEnv env(env_.ctx, values_);
    // The transfer dialog registers itself there while it runs a transfer.
    if (env_.progress) env.progress = env_.progress();
    env.pump = env_.pump.get();
    env.stopRequested = env_.stopRequested;
    env.timeouts = timeouts;
    env.gate = &gate_;
    return std::make_unique<trees::clsFtpClient>(std::move(env));
}

FtpConnection::Setting FtpConnection::open(const std::string& tempPath) {
    if (!env_.ctx.gConfMcn) return Setting::Unreadable;
    const foundation::clsConfIO_McnFtpComm& setting = env_.ctx.gConfMcn->McnFtpComm;
    if (setting.Enable == 0) return Setting::Disabled;
    release();
    // Into the kept log-on directly: no other copy of the password is made.
    if (!env_.readPassword || !env_.readPassword(login_.password)) {
        wipe(login_.password);
        return Setting::Unreadable;
    }
    login_.server = setting.NodeName;
    login_.user = setting.Username;
    login_.port = setting.FtpPortNo;
    login_.folder = setting.LoginFolder;
    std::replace(login_.folder.begin(), login_.folder.end(), '\\', '/');
    client_ = newClient();
    client_->TempPath(tempPath);
    client_->Port(login_.port);
    return Setting::Taken;
}

bool FtpConnection::logOn(int32_t sourceNo) {
    connected_ = client_ && client_->Connect(login_.server, login_.user, login_.password, sourceNo);
    return connected_;
}

bool FtpConnection::usable(int32_t sourceNo) {
    if (!client_) return false;
    if (!client_->CurrentDir().empty()) return true;
    // Only a kept session may have dropped unnoticed: it logs on again.
    client_->DisConnect();
    return client_->Connect(login_.server, login_.user, login_.password, sourceNo);
}

bool FtpConnection::test(int32_t sourceNo, bool reopen, const std::function<bool()>& openAnew) {
    if (usable(sourceNo)) return connected_ = true;
    release();
    return reopen && !lost() && openAnew && openAnew();
}

void FtpConnection::release() {
    connected_ = false;
    const trees::clsFtpClient* held = env_.heldByTree ? env_.heldByTree() : nullptr;
    if (client_) {
        client_->DisConnect();
        // The tree lets go of its client only when it binds another one.
        if (held == client_.get()) retired_.push_back(std::move(client_));
        client_.reset();
    }
    std::erase_if(retired_, [held](const auto& c) { return c.get() != held; });
    wipe(login_.password);
}

void FtpConnection::closeAfterLoss() {
    // The gate is still shut: the goodbye sends nothing.
    release();
    if (env_.closedByLoss) env_.closedByLoss();
}

bool FtpConnection::holds(const trees::clsFtpClient* client) const {
    return client && (client == client_.get() ||
                      std::any_of(retired_.begin(), retired_.end(),
                                  [client](const auto& c) { return c.get() == client; }));
}

void FtpConnection::terminate() {
    ending_ = true;
    connected_ = false;
    wipe(login_.password);
    if (!client_) return;
    client_->Terminate();
    // The tree may still point at it until it ends too.
    retired_.push_back(std::move(client_));
}

}  // namespace qel::window

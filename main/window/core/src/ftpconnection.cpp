#include "window/ftpconnection.h"

#include "comm/eventpump.h"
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
    gate_.watchOutside([](const std::string& call) {
        if (const StrayCallHook& hook = strayCallHook()) hook(call);
    });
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

trees::clsFtpClient& FtpConnection::open(Login login, const std::string& tempPath) {
    release();
    login_ = std::move(login);
    client_ = newClient();
    client_->TempPath(tempPath);
    client_->Port(login_.port);
    return *client_;
}

bool FtpConnection::usable(int32_t sourceNo) {
    if (!client_) return false;
    if (!client_->CurrentDir().empty()) return true;
    // Only a kept session may have dropped unnoticed: it logs on again.
    client_->DisConnect();
    return client_->Connect(login_.server, login_.user, login_.password, sourceNo);
}

bool FtpConnection::test(bool valid, int32_t sourceNo, bool reopen,
                         const std::function<bool()>& openAnew) {
    if (valid && usable(sourceNo)) return true;
    release();
    return reopen && !lost() && openAnew && openAnew();
}

void FtpConnection::release() {
    const trees::clsFtpClient* held = env_.heldByTree ? env_.heldByTree() : nullptr;
    if (client_) {
        client_->DisConnect();
        // The tree lets go of its client only when it binds another one.
        if (held == client_.get()) retired_.push_back(std::move(client_));
        client_.reset();
    }
    std::erase_if(retired_, [held](const auto& c) { return c.get() != held; });
    login_.password.clear();
    if (env_.treeForgetsPassword) env_.treeForgetsPassword();
}

bool FtpConnection::holds(const trees::clsFtpClient* client) const {
    return client && (client == client_.get() ||
                      std::any_of(retired_.begin(), retired_.end(),
                                  [client](const auto& c) { return c.get() == client; }));
}

void FtpConnection::terminate() {
    if (!client_) return;
    client_->Terminate();
    client_.reset();
}

}  // namespace qel::window

#include "ethdiag/probetests.h"

#include "ethdiag/probecontext.h"
#include "ethdiag/serverapitest.h"

namespace qel::ethdiag {

void ProbeTestSet::setView(ProbeView& view) {
    view_ = &view;
    // The listing's lines are kept from one FTP test to the next.
    ftp_ = std::make_unique<FtpConnectTest>(ctx_, view);
}

bool ProbeTestSet::Form1_PingTest() { return ethdiag::Form1_PingTest(ctx_, *view_, deps_); }

bool ProbeTestSet::Form1_GetCncInfoTest() {
    return ethdiag::Form1_GetCncInfoTest(ctx_, *view_, ctx_.gNoxlibMissing || !noxlib_ ? nullptr : noxlib_());
}

bool ProbeTestSet::Form1_ServerApiTest() { return ethdiag::Form1_ServerApiTest(ctx_, *view_); }

bool ProbeTestSet::Form1_FtpConnectTest() { return ftp_->Form1_FtpConnectTest(); }

}  // namespace qel::ethdiag

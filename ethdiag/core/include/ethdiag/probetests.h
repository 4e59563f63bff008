#pragma once
// The tests the window's buttons and the runner call: ping, CNC information, the
// connection-server test (which has no library here and fails with a box) and FTP.
#include "ethdiag/cncinfotest.h"
#include "ethdiag/ftptest.h"
#include "ethdiag/pingtest.h"
#include "ethdiag/runner.h"

namespace qel::ethdiag {

class ProbeTestSet : public ProbeTests {
public:
    // noxlib: the CNC library's calls; null when they cannot be had.
    ProbeTestSet(ProbeContext& ctx, PingDeps deps, const NoxlibCalls* (*noxlib)() = Probe_Noxlib)
        : ctx_(ctx), deps_(std::move(deps)), noxlib_(noxlib) {}

    // The window the tests write into; set before the first test.
    void setView(ProbeView& view);

    bool Form1_PingTest() override;
    bool Form1_GetCncInfoTest() override;
    bool Form1_ServerApiTest() override;
    bool Form1_FtpConnectTest() override;

private:
    ProbeContext& ctx_;
    PingDeps deps_;
    const NoxlibCalls* (*noxlib_)();
    ProbeView* view_ = nullptr;
    std::unique_ptr<FtpConnectTest> ftp_;
};

}  // namespace qel::ethdiag

#pragma once
// The test runner: the ping test, then as OptionMask asks the CNC information test (2),
// the connection-server test (4) and the FTP test (8), stopping at the first failure.
namespace qel::ethdiag {

struct ProbeContext;

// The tests of the window, each true for success. The ping test clears mTesting and
// mStopRequest when it ends.
class ProbeTests {
public:
    virtual ~ProbeTests() = default;
    virtual bool Form1_PingTest() = 0;
    virtual bool Form1_GetCncInfoTest() = 0;
    virtual bool Form1_ServerApiTest() = 0;
    virtual bool Form1_FtpConnectTest() = 0;
};

// A second call while a run is in progress raises the stop request instead.
void Form1_RunAllTests(ProbeContext& ctx, ProbeTests& tests);

}  // namespace qel::ethdiag

/*
 * Runs the ping test, then the tests chosen in the option mask; a failure or an end request skips
 * the rest.
 */
#include "ethdiag/runner.h"

#include "ethdiag/probecontext.h"

namespace qel::ethdiag {

void Form1_RunAllTests(ProbeContext& ctx, ProbeTests& tests) {
    // A call during a running test only asks that test to stop.
    if (ctx.mTesting) {
        ctx.mStopRequest = true;
        return;
    }
    ctx.mTesting = true;
    if (!tests.Form1_PingTest() || ctx.mEndRequest) return;
    if (Form1_IsMaskBitSet(ctx, kOptCncInfoTest) && (!tests.Form1_GetCncInfoTest() || ctx.mEndRequest)) return;
    if (Form1_IsMaskBitSet(ctx, kOptServerApiTest) && (!tests.Form1_ServerApiTest() || ctx.mEndRequest)) return;
    if (Form1_IsMaskBitSet(ctx, kOptFtpTest)) tests.Form1_FtpConnectTest();
}

}  // namespace qel::ethdiag

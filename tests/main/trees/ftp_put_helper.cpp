// Child process of the FTP client tests: logs in anonymously to the loopback server at PORT,
// prints "ready" and puts PCFILE onto TARGET; the test kills it during the put, as a QelMain
// killed during a download.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "trees/clsftpclient.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) return 2;  // PORT PCFILE TARGET
    qel::foundation::ScriptedResponder prompt;
    qel::foundation::MainContext ctx{prompt};
    qel::trees::FtpClientValues values;
    qel::trees::clsFtpClient client(qel::trees::FtpClientEnv(ctx, values));
    client.Port(std::atoi(argv[1]));
    client.FtpFlags(qel::trees::clsFtpClient::kFlagPassive);
    if (!client.Connect("127.0.0.1", "", "", 1)) return 1;
    std::printf("ready put\n");
    std::fflush(stdout);
    return client.PutFile(argv[2], argv[3]) ? 0 : 3;
}

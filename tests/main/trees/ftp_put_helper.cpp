// Child process of the FTP client tests: logs in anonymously to the loopback server at PORT,
// prints "ready" and puts PCFILE onto TARGET; the test kills it during the put, as a QelMain
// killed during a download. With "start" it is a start of the connection alone, whose box (the
// start's notes) it writes to BOXFILE and then answers ("answer") or leaves unanswered, printing
// "ready box" and waiting (a minute at most) to be killed under it ("hang"); it prints "ready none"
// where it has no box to show.
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "trees/clsftpclient.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Writes each box into a file, then answers it or waits under it.
class BoxWriter : public qel::foundation::PromptService {
public:
    BoxWriter(std::string file, bool answer) : file_(std::move(file)), answer_(answer) {}

protected:
    int32_t ask(const std::string& text, const std::string&, int32_t) override {
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            qel::tempfiles::writeAll(fd, text);
            ::close(fd);
        }
        if (answer_) return qel::foundation::kResultOk;
        std::printf("ready box\n");
        std::fflush(stdout);
        for (int i = 0; i < 600; ++i) ::usleep(100000);
        return qel::foundation::kResultCancel;
    }

private:
    std::string file_;
    bool answer_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool start = argc == 5 && std::string(argv[2]) == "start";
    if (argc != 4 && !start) return 2;  // PORT PCFILE TARGET, or PORT start BOXFILE answer|hang
    qel::foundation::ScriptedResponder prompt;
    BoxWriter boxes(start ? argv[3] : "", start && std::string(argv[4]) == "answer");
    qel::foundation::MainContext ctx{start ? static_cast<qel::foundation::PromptService&>(boxes)
                                           : prompt};
    // The start's notes in the words of the test's message files.
    const qel::folders::FolderResult data = qel::folders::suiteDataFolder();
    if (start && data.ok()) qel::foundation::Resource2_InitResource(ctx, 1033, data.path, "QelMain.exe");
    qel::trees::FtpClientValues values;
    qel::trees::clsFtpClient client(qel::trees::FtpClientEnv(ctx, values));
    client.Port(std::atoi(argv[1]));
    client.FtpFlags(qel::trees::clsFtpClient::kFlagPassive);
    if (!client.Connect("127.0.0.1", "", "", 1)) return 1;
    if (start) {
        if (::access(argv[3], F_OK) != 0) std::printf("ready none\n");
        return 0;
    }
    std::printf("ready put\n");
    std::fflush(stdout);
    return client.PutFile(argv[2], argv[3]) ? 0 : 3;
}

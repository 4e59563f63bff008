#pragma once
// A program context for the tests of the CNC communication: a temporary data folder with
// the main program's and the transfer library's message files, the main log on a temporary
// file, a scripted responder, the current machine filled in memory, and the wrappers over
// the bindings the test chooses.
#include "comm/commlib.h"

#include "commtest/faketransferlibrary.h"
#include "commtest/scripted.h"

#include "foundation/confio.h"
#include "foundation/loglib.h"
#include "foundation/maincontext.h"
#include "foundation/promptservice.h"
#include "testsupport/testenv.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace qel::comm::test {

struct LogLine {
    int32_t mcn = 0;
    std::string text;  // CR LF pairs written as "\n"
    bool operator==(const LogLine&) const = default;
};

inline void PrintTo(const LogLine& l, std::ostream* os) { *os << "{" << l.mcn << ", \"" << l.text << "\"}"; }

// The lines of a log file written through LogLib.
std::vector<LogLine> readLog(const std::string& path);

// Copies the main program's and the transfer library's message files into
// <dataFolder>/Language.
void installMessageFiles(const std::string& dataFolder);

// A scripted responder that also tells the test of each box as it comes (before it is
// recorded: a hook that throws stands for a box that could not be shown).
struct HookedResponder : foundation::ScriptedResponder {
    int32_t ask(const std::string& text, const std::string& title, int32_t flags) override {
        if (onShow) onShow(text);
        return ScriptedResponder::ask(text, title, flags);
    }
    std::function<void(const std::string& text)> onShow;
};

// The window's end of a command as far as the dialogs reach it, set while it lives: a command
// that lost the CNC ends with the one box of that.
struct LineGoneEnd : QelCommLib::CommandEnd {
    explicit LineGoneEnd(QelCommLib& lib) : lib(lib) { lib.setCommandEnd(this); }
    ~LineGoneEnd() override { lib.setCommandEnd(nullptr); }
    LineGoneEnd(const LineGoneEnd&) = delete;
    LineGoneEnd& operator=(const LineGoneEnd&) = delete;
    void commandEnded(const QelCommLib::LinkLoss& loss) override { lib.showLineGone(loss); }
    QelCommLib& lib;
};

class CommTest : public qel::test::QelEnvTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The wrappers over the given bindings, started with language 1033 and the Language
    // folder; the call log and the boxes of the start are cleared.
    void makeComm(TransferLibrary& library, EventPump& eventPump, CncDirect& cncDirect);
    // The current machine's CNC-library link.
    void setMachine(const std::string& node, int32_t port, int32_t timeout = 10);

    std::vector<LogLine> log() const { return readLog(logPath); }
    std::vector<std::string> boxTexts() const;
    // Whether a log line or a box holds the text.
    bool logOrBoxHolds(const std::string& needle) const;
    std::string text(int32_t n) { return foundation::Resource2_GetResString(*ctx, n); }

    std::string dataFolder;
    std::string languageFolder;
    std::string logPath;
    HookedResponder prompt;
    std::unique_ptr<foundation::MainContext> ctx;
    foundation::SessionState session;
    DlCodeDecoder decoder;
    std::unique_ptr<QelCommLib> comm;
};

// The unit-test form: the scripted library, pump and direct calls, machine 1 at
// "host" port 8193.
class FakeCommTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        setMachine("host", 8193);
        makeComm(lib, pump, direct);
        lib.calls.clear();
    }

    FakeTransferLibrary lib;
    ScriptedEventPump pump;
    FakeCncDirect direct;
};

}  // namespace qel::comm::test

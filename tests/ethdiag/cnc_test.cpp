// The CNC information test against the simulated CNC in this process, through the CNC
// library itself.
#include "support.h"

#include "ethdiag/cncinfotest.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "foundation/promptservice.h"
#include "foundation/resource.h"

#include <string>

namespace qel::ethdiag::test {
namespace {

// Drives the CNC information test through a fake view and a scripted prompt, mostly against a
// simulated CNC listening on the local machine. start() runs a sim and writes its address and port
// into the view, from which Form1_GetCncInfoTest connects; the test then reads the view's lines,
// the prompts and the sim's sessions. Lines pile up in the view, so a test that runs the routine
// again clears them before calling result(). One test replaces the library with stub functions to
// see what the caller leaves in memory.
class CncTest : public ProbeEnvTest {
protected:
    void start(const cncsim::Config& config = {}) {
        sim = std::make_unique<cncsim::Sim>(config);
        // The sim reports the port it listens on, and the view takes it as text, as it does the
        // timeout.
        const uint16_t port = sim->start();
        view.address = "127.0.0.1";
        view.tcpPort = std::to_string(port);
        view.timeout = "5";
    }
    void TearDown() override {
        // Tests that never call start() have no sim here.
        if (sim) sim->stop();
        ProbeEnvTest::TearDown();
    }
    // The lines after the two heading lines.
    std::vector<std::string> result() const {
        EXPECT_GE(view.lines.size(), 2u);
        EXPECT_EQ(view.lines[0], "");
        EXPECT_EQ(view.lines[1], "Get System Information test....");
        // Index 0 is the blank line and 1 the heading, so the output proper begins at 2. Runs that
        // fail before the heading are compared through view.lines instead.
        return std::vector<std::string>(view.lines.begin() + 2, view.lines.end());
    }
    // Waits up to five seconds for the sim to count no sessions, which shows that the routine gave
    // its handle back, on failure as well as success.
    bool allFreed() const { return sim->waitForSessionCount(0, std::chrono::seconds(5)); }

    // Declared before ctx, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    foundation::ScriptedResponder prompt;
    ProbeContext ctx{prompt};
    FakeView view;
    std::unique_ptr<cncsim::Sim> sim;
    const NoxlibCalls* lib = Probe_Noxlib();
};

TEST_F(CncTest, APlainCncGivesSixLines) {
    ASSERT_NE(lib, nullptr);
    start();
    ctx.gLanguageMode = 1;
    EXPECT_TRUE(Form1_GetCncInfoTest(ctx, view, lib));
    EXPECT_EQ(result(), (std::vector<std::string>{"CNC Type\t8", "M/T     \t M", "Serise  \tN801", "Version \t01.0",
                                                  "Max Axes\t32", "Axes    \t 3"}));
    // The wait cursor must be off again once the routine returns.
    EXPECT_FALSE(view.waitCursor);
    EXPECT_TRUE(allFreed());
}

TEST_F(CncTest, TypesAndModelLetters) {
    ASSERT_NE(lib, nullptr);
    struct Case {
        std::string type;
        int16_t addinfo;
        std::string line;
    };
    // The high byte of addinfo gives the letter after "e": 1 is A, 2 is B. In 0x1B00 it is 27,
    // past Z, so the whole value is printed in decimal, 6912. Zero adds nothing.
    for (const Case& c : std::vector<Case>{{"VK", 0, "65"}, {"GL", 0x0200, "65eB"}, {"41", 0x1B00, "41e(6912)"},
                                           {"QX", 0x0100, "QXeA"}}) {
        cncsim::Config config;
        config.paths[0].cnc_type = c.type;
        config.paths[0].addinfo = c.addinfo;
        start(config);
        view.lines.clear();
        EXPECT_TRUE(Form1_GetCncInfoTest(ctx, view, lib));
        EXPECT_EQ(result().at(0), "CNC Type\t" + c.line) << c.type;
        sim->stop();
    }
    // Starts non-empty so that the checks prove the call clears it; zero and negative values both
    // succeed with an empty model.
    std::string model = "x";
    EXPECT_TRUE(GetModelFromSysInfo(0, model));
    EXPECT_EQ(model, "");
    EXPECT_TRUE(GetModelFromSysInfo(-5, model));
    EXPECT_EQ(model, "");
}

TEST_F(CncTest, RefusedAndFailingCncs) {
    ASSERT_NE(lib, nullptr);
    installMessages({1033});
    ctx.gResource = std::make_unique<foundation::Resource>(&prompt);
    // The prompts' texts come from these messages, so they are loaded before the first run that
    // prompts.
    ASSERT_TRUE(ctx.gResource->Initialize(1033, dataFolder(), kProbeMessageName));
    ctx.gLanguageMode = 1;

    // An access code demanded while the box is off: the second call goes with "0".
    cncsim::Config coded;
    coded.access_code = "7391";
    start(coded);
    EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, lib));
    EXPECT_EQ(result(), std::vector<std::string>{"Allocate Handle error=7"});
    ASSERT_EQ(prompt.requests().size(), 1u);
    // Two messages joined by a line break make one prompt, not two.
    EXPECT_EQ(prompt.requests()[0].text, messageText(1033, 150) + "\r\n" + messageText(1033, 151));
    int auths = 0;
    // Each match adds one. A single Auth entry shows that the code was sent once and the refusal
    // was not followed by further attempts.
    for (const auto& j : sim->journal()) auths += j.opcode == cncsim::op::Auth;
    EXPECT_EQ(auths, 1);
    EXPECT_TRUE(allFreed());
    // With the right code it connects.
    view.lines.clear();
    view.useCode = true;
    view.code = "7391";
    EXPECT_TRUE(Form1_GetCncInfoTest(ctx, view, lib));
    // view.tcpPort keeps this sim's port, so stopping it here provides the closed port tried
    // further down.
    sim->stop();

    // A checked box without a usable code: nothing is tried.
    prompt.clear();
    view.lines.clear();
    for (const char* code : {"", "0"}) {
        view.code = code;
        EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, lib));
    }
    // Not even the heading is written, because the routine returns before it starts the test; each
    // of the two codes brings one prompt.
    EXPECT_TRUE(view.lines.empty());
    ASSERT_EQ(prompt.requests().size(), 2u);
    EXPECT_EQ(prompt.requests()[0].text, messageText(1033, 152));
    view.useCode = false;

    // A closed port.
    EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, lib));
    EXPECT_EQ(result(), std::vector<std::string>{"Allocate Handle error=-16"});

    // Without the library-access option.
    cncsim::Config noOption;
    // The connection itself succeeds, and the missing option is found afterwards, so there is a
    // session to free.
    noOption.option_bits = 0;
    start(noOption);
    view.lines.clear();
    EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, lib));
    EXPECT_EQ(result(), (std::vector<std::string>{"The CNC lacks the CNC library access option.", ""}));
    EXPECT_TRUE(allFreed());
    sim->stop();

    // An alarm on the system information.
    start();
    cncsim::Fault alarm;
    alarm.kind = cncsim::FaultKind::Alarm;
    // Limited to the system information request, so connecting and the option check still pass and
    // the failure falls on that step.
    alarm.scope = cncsim::FaultScope::opcode(cncsim::op::SysInfo);
    sim->addFault(alarm);
    view.lines.clear();
    EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, lib));
    EXPECT_EQ(result(), (std::vector<std::string>{"Get System Information error=15", ""}));
    EXPECT_TRUE(allFreed());
}

TEST_F(CncTest, AMissingLibraryFailsWithALine) {
    view.address = "127.0.0.1";
    EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, nullptr));
    EXPECT_EQ(view.lines, std::vector<std::string>{"Cannot load the CNC library (Noxlib32)"});
    // The flag alone is enough: the same line appears although lib is passed this time.
    ctx.gNoxlibMissing = true;
    view.lines.clear();
    EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, lib));
    EXPECT_EQ(view.lines, std::vector<std::string>{"Cannot load the CNC library (Noxlib32)"});
    // An empty address fails without a line.
    ctx.gNoxlibMissing = false;
    view.address.clear();
    view.lines.clear();
    EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, lib));
    EXPECT_TRUE(view.lines.empty());
}

// A CNC library that asks for the access code and keeps where it was given, to look there
// at its next call.
namespace codedlib {
const char* given = nullptr;
// Kept apart from the pointer, since a wiped string no longer shows its own length.
std::size_t length = 0;
std::string sent;
std::string leftAtNextCall;

// 7 is the result the sim's run above reports when a code is demanded.
int16_t protectedCnc(const char*, uint16_t, int32_t, uint16_t*) { return 7; }
int16_t withCode(const char*, uint16_t, const char* code, int32_t, uint16_t* handle) {
    given = code;
    sent = code;
    length = sent.size();
    *handle = 1;
    return 0;
}
int16_t options(uint16_t, int32_t*, int32_t*) {
    // Reads the caller's memory again at the old address. Passing the length copies zero bytes
    // too, where a plain string copy would stop at the first.
    leftAtNextCall.assign(given, length);
    // A failure here ends the run, so the stubs need not answer for system information.
    return -1;
}
int16_t freed(uint16_t) { return 0; }
}  // namespace codedlib

// The worker's copy of the access code is wiped once the handle request has returned: the
// calls after it, however long they wait on the CNC, find nothing of it.
TEST_F(CncTest, TheWorkersCopyOfTheAccessCodeIsWipedAfterTheHandleRequest) {
    NoxlibCalls coded;
    coded.allclibhndl3 = &codedlib::protectedCnc;
    coded.allclibhndls = &codedlib::withCode;
    coded.getnoxapi1opt = &codedlib::options;
    coded.freelibhndl = &codedlib::freed;
    view.address = "127.0.0.1";
    view.useCode = true;
    view.code = "7391";
    EXPECT_FALSE(Form1_GetCncInfoTest(ctx, view, &coded));
    EXPECT_EQ(codedlib::sent, "7391");
    // Four zero bytes, one for each character of the code.
    EXPECT_EQ(codedlib::leftAtNextCall, std::string(4, '\0'));
}

TEST_F(CncTest, DormantRoutines) {
    ASSERT_NE(lib, nullptr);
    start(cncsim::loadPreset("KR64e", QEL_CNCSIM_PRESET_DIR).config);
    uint16_t h = 0;
    // The path routine takes an open handle, so the test opens one itself and frees it after the
    // checks.
    ASSERT_EQ(lib->allclibhndl3("127.0.0.1", static_cast<uint16_t>(std::stoi(view.tcpPort)), 5, &h), 0);
    PathSetup setup;
    EXPECT_TRUE(Form1_ReadPathSetup(ctx, view, *lib, h, setup));
    // Entries are numbered from 1: path 1 is M with four axes, path 2 is T with two, and the entry
    // after the last path stays empty.
    EXPECT_EQ(setup.pathCount, 2);
    EXPECT_EQ(setup.mtType[1], "M");
    EXPECT_EQ(setup.mtType[2], "T");
    EXPECT_TRUE(setup.mtType[3].empty());
    EXPECT_EQ(setup.flag[1], 0);
    EXPECT_EQ(setup.flag[2], 1);
    EXPECT_EQ(setup.axes[1], 4);
    EXPECT_EQ(setup.axes[2], 2);
    lib->freelibhndl(h);

    ctx.gLanguageMode = 1;
    // 0x41 has two bits set, 0x40 and 0x01, and each gives one line.
    ctx.gCncOptionBits = 0x41;
    view.lines.clear();
    Form1_DisplayNoxapi1Options(ctx, view);
    EXPECT_EQ(view.lines, (std::vector<std::string>{" CNC library access", " Memory card"}));
    ctx.gCncOptionBits = 0;
    view.lines.clear();
    Form1_DisplayNoxapi1Options(ctx, view);
    // With no bit set the list still gets one line, rather than staying blank.
    EXPECT_EQ(view.lines, std::vector<std::string>{" (None)"});
}

}  // namespace
}  // namespace qel::ethdiag::test

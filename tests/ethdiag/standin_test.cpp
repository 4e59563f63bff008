// The services-file look-up on fixture files, the service control that the platform lacks,
// and the server API test that has no library here.
#include "support.h"

#include "ethdiag/addservice.h"
#include "ethdiag/serverapitest.h"
#include "ethdiag/svcutl.h"

#include "foundation/promptservice.h"

#include <filesystem>

namespace qel::ethdiag::test {
namespace {

namespace fs = std::filesystem;
using foundation::kPromptCritical;
using foundation::kPromptWarning;

class StandInTest : public ProbeEnvTest {
protected:
    // A services file of the given text; the look-up reads it.
    std::string services(const std::string& text) {
        const std::string path = work() + "/services";
        qel::test::writeFile(path, text);
        ctx.servicesFile = path;
        return path;
    }
    ServiceEntry lookUp(const std::string& text, bool* result = nullptr) {
        services(text);
        // The port asked for is 0, so a port in the returned entry has come from the file.
        std::vector<ServiceEntry> entries{ServiceEntry{kQ7ServiceName, 0, kQ7ServiceProtocol}};
        const bool found = AddService_LookupServices(ctx, entries);
        if (result) *result = found;
        return entries[0];
    }

    foundation::ScriptedResponder prompt;
    // Built from prompt, so it has to be declared after it. Boxes raised through it land in
    // prompt.requests().
    ProbeContext ctx{prompt};
};

TEST_F(StandInTest, ServicesLookUpTable) {
    struct Case {
        const char* text;
        bool found;
        int32_t port;
    };
    // Name first, then port/protocol, with blanks or a tab between and # opening a comment. Case
    // counts in the name, and tcp does not match udp. Of two good lines the first wins (8192, not
    // 9000), but a line whose port does not parse is passed over: 81.5 and then 8193 gives 8193.
    const Case cases[] = {
        {"# comment\n\nVARDA_Q7_SERVER 8192/udp # Qelport server\n", true, 8192},
        {"VARDA_Q7_SERVER\t8192/udp\r\n", true, 8192},
        {"VARDA_Q7_SERVER 8192/tcp\n", false, 0},
        {"VARDA_Q7_SERVER 8192/udp\nVARDA_Q7_SERVER 9000/udp\n", true, 8192},
        {"varda_q7_server 8192/udp\n", false, 0},
        {"#VARDA_Q7_SERVER 8192/udp\n", false, 0},
        {"8192 VARDA_Q7_SERVER udp\n", false, 0},
        {"VARDA_Q7_SERVER 8192\n", false, 0},
        // Ports that read as numbers but not as 32-bit integers: no entry, and the port of
        // the line before is not carried over.
        {"OTHER 7000/udp\nVARDA_Q7_SERVER 81.5/udp\nVARDA_Q7_SERVER 99999999999/udp\n", false, 0},
        {"VARDA_Q7_SERVER 81.5/udp\nVARDA_Q7_SERVER 8193/udp\n", true, 8193},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the check passes only if lookUp has
        // written it.
        bool found = !c.found;
        const ServiceEntry e = lookUp(c.text, &found);
        EXPECT_EQ(found, c.found) << c.text;
        EXPECT_EQ(e.NameExist, c.found) << c.text;
        EXPECT_EQ(e.PortNoExist, c.found) << c.text;
        EXPECT_EQ(e.PortNo, c.port) << c.text;
    }
    // The look-up also leaves the path it read in the context. An entry that is not found is no
    // error: none of the cases may have raised a box.
    EXPECT_EQ(ctx.gServicesFilePath, work() + "/services");
    EXPECT_TRUE(prompt.requests().empty());
}

TEST_F(StandInTest, PortInUseIsSeenWhateverItsName) {
    const std::string path = services("VARDA_Q7_SERVER 8192/udp\nweb 80/tcp\n");
    std::vector<ServiceEntry> entries{{"mine", 8192, "udp"}, {"web", 0, "tcp"}};
    // The first entry's name is not in the file but its 8192/udp is, under another name, so only
    // PortNoExist is set. The second is found by name and its port 0 becomes 80. The call succeeds
    // with the last argument true although "mine" is absent; the appending test below omits that
    // argument and is refused.
    EXPECT_TRUE(AddService_UpdateServicesFile(ctx, path, entries, true));
    EXPECT_FALSE(entries[0].NameExist);
    EXPECT_TRUE(entries[0].PortNoExist);
    EXPECT_EQ(entries[0].PortNo, 8192);
    EXPECT_TRUE(entries[1].NameExist);
    EXPECT_EQ(entries[1].PortNo, 80);
}

TEST_F(StandInTest, AFileThatCannotBeReadIsAnErrorNotAnEmptyFile) {
    for (const std::string& path : {work() + "/missing", work()}) {
        prompt.clear();
        ctx.servicesFile = path;
        std::vector<ServiceEntry> entries{ServiceEntry{kQ7ServiceName, 0, kQ7ServiceProtocol}};
        EXPECT_FALSE(AddService_LookupServices(ctx, entries)) << path;
        ASSERT_EQ(prompt.requests().size(), 1u) << path;
        const auto& box = prompt.requests()[0];
        // rfind with position 0 is a prefix test. The reason after the prefix may differ between
        // the two paths, so the next check asks only that some text follows.
        EXPECT_EQ(box.text.rfind("Can't Open [" + path + "] for Read\r\n", 0), 0u) << box.text;
        EXPECT_GT(box.text.size(), ("Can't Open [" + path + "] for Read\r\n").size()) << "the error follows";
        EXPECT_EQ(box.flags & kPromptCritical, kPromptCritical);
        EXPECT_FALSE(entries[0].NameExist);
    }
}

TEST_F(StandInTest, AppendingIsRefusedAndTheFileStaysAsItWas) {
    const std::string text = "other 7000/udp\n";
    const std::string path = services(text);
    // Taken before the call: comparing the text alone would miss a rewrite with the same contents.
    const auto before = fs::last_write_time(path);
    std::vector<ServiceEntry> entries{ServiceEntry{kQ7ServiceName, 8192, kQ7ServiceProtocol}};
    EXPECT_FALSE(AddService_UpdateServicesFile(ctx, path, entries));
    ASSERT_EQ(prompt.requests().size(), 1u);
    EXPECT_EQ(prompt.requests()[0].text, "Editing the services file is not supported\r\n");
    EXPECT_EQ(qel::test::readFile(path), text);
    EXPECT_EQ(fs::last_write_time(path), before);
    // The work folder holds just the services file written above, so a second entry would be a
    // copy or a temporary file left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& f : fs::directory_iterator(work())) ++files;
    EXPECT_EQ(files, 1) << "no backup copy";
}

TEST_F(StandInTest, ServiceControlNeverInitialisesNorReportsAState) {
    // Missing setup library, in English (any mode but 0) and in Japanese.
    struct Lang {
        int32_t id;
        const char* text;
        const char* title;
    };
    for (const Lang& l : {Lang{7, "Rigware.DLL not Exist", "Confirming System Service"},
                          Lang{0, "Rigware.DLLがありません", "サービスの動作確認"}}) {
        prompt.clear();
        // A fresh object for each language. The work folder has no Rigware.DLL yet, and that gives
        // this message; creating the file before the loop would change it to the one checked
        // further down.
        SvcUtl svc(prompt, work());
        EXPECT_FALSE(svc.mInitialize(l.id));
        EXPECT_FALSE(svc.pInitialized());
        EXPECT_EQ(svc.pErrMsg(), l.text);
        EXPECT_EQ(svc.pErrCode(), 1);
        EXPECT_TRUE(prompt.requests().empty()) << "no box unless asked for";
        // Asked for after the first failure, so the single box below belongs to the second
        // mInitialize.
        svc.pDispErrMsgBox(true);
        EXPECT_FALSE(svc.mInitialize(l.id));
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].title, l.title);
        EXPECT_EQ(prompt.requests()[0].flags, kPromptWarning);
        EXPECT_TRUE(svc.mTerminate());
    }

    // A file of the library's name is still no library this platform can load.
    qel::test::writeFile(work() + "/Rigware.DLL", "MZ");
    SvcUtl found(prompt, work());
    EXPECT_FALSE(found.mInitialize(1));
    EXPECT_FALSE(found.pInitialized());
    EXPECT_EQ(found.pErrMsg(), "Service control is not available on this system");

    // A value no call should produce, to show at the end that mGetServiceStatus left it untouched.
    int32_t state = 99;
    SvcUtl svc(prompt, work());
    // Rigware.DLL from above is still in the folder, so this fails with the message for a library
    // that is there but cannot be used.
    svc.mInitialize(7);
    // A braced list is evaluated from left to right, so the calls run in this order and the error
    // read afterwards is what stands after mRemoveService.
    const std::vector<std::pair<const char*, bool>> calls = {
        {"start", svc.mStartStopService("Q7Server", true)},
        {"stop", svc.mStartStopService("Q7Server", false)},
        {"status", svc.mGetServiceStatus("Q7Server", state)},
        {"setup", svc.mSetupService("Q7Server", "Q7Server", "Q7 Server", SvcUtl::pSvcStartTypeDemandStart())},
        {"remove", svc.mRemoveService("", "Q7Server", "Q7 Server")},
    };
    for (const auto& [name, ok] : calls) EXPECT_FALSE(ok) << name;
    EXPECT_EQ(state, 99);
    EXPECT_EQ(svc.pErrMsg(), "Service control is not available on this system");
    EXPECT_EQ(svc.pErrCode(), 1);
    EXPECT_EQ(SvcUtl::pSvcCondRunning(), 4);
    EXPECT_EQ(SvcUtl::pSvcCondStopped(), 1);
}

TEST_F(StandInTest, ServerApiTestSaysTheLibraryIsMissingAndCleansUp) {
    FakeView view;
    struct Mode {
        int32_t mode;
        std::string noTarget, missing;
    };
    // The message file's mode (-1) has no text of its own for them: English.
    for (const Mode& m : {Mode{-1, "No target address",
                               "The connection-server library (q7api) is not available on this system."},
                          Mode{0, "対象アドレスがありません", "接続サーバのライブラリ (q7api) はこのシステムでは使用できません。"}}) {
        ctx.gLanguageMode = m.mode;
        prompt.clear();
        view = FakeView{};
        // Both flags are set beforehand, so the checks show that the test clears them on its early
        // way out too.
        ctx.mQ7ApiTesting = ctx.mStopRequest = true;
        EXPECT_FALSE(Form1_ServerApiTest(ctx, view));
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].text, m.noTarget);
        EXPECT_TRUE(view.lines.empty());
        EXPECT_FALSE(ctx.mQ7ApiTesting || ctx.mStopRequest);
        EXPECT_EQ(view.apiCaptions, std::vector<std::string>{"&Test"});

        prompt.clear();
        view = FakeView{};
        view.address = "192.0.2.1";
        ctx.mQ7ApiTesting = ctx.mStopRequest = true;
        EXPECT_FALSE(Form1_ServerApiTest(ctx, view));
        EXPECT_EQ(view.lines, (std::vector<std::string>{"", "Q7Api test...."}));
        ASSERT_EQ(prompt.requests().size(), 1u);
        EXPECT_EQ(prompt.requests()[0].text, m.missing);
        EXPECT_EQ(view.apiCaptions, (std::vector<std::string>{"&Stop", "&Test"}));
        EXPECT_FALSE(view.waitCursor);
        EXPECT_FALSE(ctx.mQ7ApiTesting || ctx.mStopRequest);
    }

    // A start-up that found the library missing skips the test.
    ctx.gQ7ApiMissing = true;
    prompt.clear();
    // A skip counts as success. The flag alone makes the difference: the view still holds the
    // address with which the last pass failed and raised a box.
    EXPECT_TRUE(Form1_ServerApiTest(ctx, view));
    EXPECT_TRUE(prompt.requests().empty());
}

}  // namespace
}  // namespace qel::ethdiag::test

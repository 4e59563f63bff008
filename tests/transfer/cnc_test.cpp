// The CNC adapter against the simulated CNC on loopback. Ephemeral ports lie above 32767,
// so every connection here also shows that ports are quoted unsigned.
#include "transfer_fixture.h"

#include "CCnc.h"
#include "CErr.h"

#include "cncsim/sim.h"
#include "platform/syserr.h"

#include <cstring>
#include <thread>

using namespace qelcomm;
using qelcomm::test::TransferTest;

namespace {

// The fifth-position text of node() and the closed-port message spell this value out as ", 5)", so
// changing it here means changing those expected strings too.
constexpr int32_t kTimeOut = 5;

// GoogleTest builds a new fixture object for each test, so each one starts with its own simulator,
// port and journal. Faults, configuration and stored programs set in one test cannot reach the
// next; loops inside a single test have to undo or replace them by themselves.
class CncTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // The port is known only once the simulator has started, so the text form used in expected
        // messages is derived here and not in an initializer.
        port_ = sim_.start();
        portText_ = std::to_string(port_);
    }

    // Connects an adapter with a record named after an export.
    void connect(CCnc& cnc, CErr& e, const char* node = "127.0.0.1") {
        // ASSERT macros return from the enclosing function without a value, which is why this
        // helper has to stay void.
        ASSERT_EQ(1, cnc.Connect(node, port_, kTimeOut, 0, &e)) << e.Message;
        ASSERT_NE(cnc.Handle, 0);
    }

    // Builds the tail that connection errors append to their text: address, port and time-out.
    // std::to_string widens the uint16_t, so a port of 40000 reads "40000" here.
    std::string node() const { return "(127.0.0.1, " + portText_ + ", 5)"; }

    // Calls in the journal, as "call rc" (handshakes with their mode).
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& j : sim_.journal()) {
            std::string c = j.call;
            // Handshakes share one call name and differ only in their arguments, so the mode is
            // folded into the name. A hello with mode=1 that returned 0 becomes "hello/code 0",
            // any other hello that returned 0 becomes "hello/plain 0".
            if (j.call == "hello") c += j.args.find("mode=1") != std::string::npos ? "/code" : "/plain";
            out.push_back(c + " " + std::to_string(j.rc));
        }
        return out;
    }

    cncsim::Sim sim_;
    uint16_t port_ = 0;
    std::string portText_;
};

TEST_F(CncTest, PortsAboveSignedRangeAreQuotedUnsigned) {
    // Guards the premise of the test: 32767 is the largest signed 16-bit value, and a port such as
    // 40000 squeezed into that type would come out as -25536. With a lower port the checks below
    // would pass either way.
    ASSERT_GT(port_, 32767);  // the system's ephemeral range
    CCnc cnc;
    CErr e;
    openEnglish(e);
    connect(cnc, e);
    EXPECT_EQ(e.TcpPortNo, port_);
    EXPECT_EQ(e.TimeOut, kTimeOut);
    EXPECT_EQ(e.NodeAddress, "127.0.0.1");
    // The node argument may carry an access code after a semicolon; only the part in front of it
    // may end up in NodeName.
    cnc.RememberConnection("127.0.0.1;secret", port_, kTimeOut, 1);
    EXPECT_EQ(cnc.NodeName, "127.0.0.1");
    EXPECT_EQ(cnc.TcpPortNo, port_);
    // A null error object is accepted. A successful release also puts the remembered connection
    // back to its unset values: 0 for the handle, an empty name, and -1 for port and path.
    EXPECT_EQ(1, cnc.Disconnect(nullptr));
    EXPECT_EQ(cnc.Handle, 0);
    EXPECT_EQ(cnc.NodeName, "");
    EXPECT_EQ(cnc.TcpPortNo, -1);
    EXPECT_EQ(cnc.PathNo, -1);
    EXPECT_EQ(0, cnc.Disconnect(&e));  // nothing left to release
}

TEST_F(CncTest, DeleteOfAMissingProgram) {
    CCnc cnc;
    CErr e;
    openEnglish(e);
    connect(cnc, e);
    EXPECT_EQ(0, cnc.Delete(77, &e));
    const CommErrInfo info = fetch(e);
    EXPECT_EQ(info.ErrKind, 1);
    EXPECT_EQ(info.UserFuncCode, 10);
    EXPECT_EQ(info.FuncCode, 219);
    EXPECT_EQ(info.MainCode, 5);
    EXPECT_EQ(info.LibCode, 0);
    EXPECT_EQ(info.SubCode, 0);
    // The numbers in brackets are ErrKind, UserFuncCode, FuncCode, MainCode, LibCode and SubCode,
    // in that order. The leading name and the 10 identify the user-level function, while 219
    // identifies the adapter call that failed.
    EXPECT_STREQ(info.Message, "DeleteA:(Err.1.10.219.5.0.0)Program (77) is not found");
    cnc.Disconnect(nullptr);
}

TEST_F(CncTest, LibraryRefusalsCarryTheirTexts) {
    CCnc cnc;
    CErr e;
    openEnglish(e, "SelectA", 11);
    connect(cnc, e);

    EXPECT_EQ(0, cnc.SetPath(9, &e));
    EXPECT_EQ(e.FuncCode, 203);
    EXPECT_EQ(e.MainCode, 11);
    EXPECT_EQ(e.Message, "SelectA:(Err.1.11.203.11.0.0)A path number (9) is incorrect");

    // Each case starts from a cleared error object and then names its user function again, because
    // that name and number open the expected message.
    e.Reset();
    e.SetSlot(Layer::User, "UploadA", 8);
    // The range runs backwards, from 5 to 1. Both ends are quoted in the text, and LibCode is 1
    // here, so the detail numbers are not always zero for a refusal.
    EXPECT_EQ(0, cnc.UpStart3(0, 5, 1, &e));
    EXPECT_EQ(e.Message, "UploadA:(Err.1.8.216.5.1.0)Program number (5, 1) is wrong");

    e.Reset();
    e.SetSlot(Layer::User, "DownloadA", 6);
    // The fault is tied to the Download3 opcode and fires once, so DwnStart3 still succeeds and
    // the first block of data is what meets the full buffer.
    sim_.addFault({cncsim::FaultKind::Busy, cncsim::FaultScope::opcode(cncsim::op::Download3),
                   cncsim::FaultTrigger::nextN(1)});
    ASSERT_EQ(1, cnc.DwnStart3(0, &e)) << e.Message;
    int32_t len = 4;
    EXPECT_EQ(0, cnc.Download3(&len, "O1\n%", &e));
    EXPECT_EQ(e.MainCode, 10);
    EXPECT_EQ(e.Message, "DownloadA:(Err.1.6.214.10.0.0)Retry because the buffer is full");
    // LastRc holds the library's return code itself, the same 10 that the error object reports as
    // MainCode.
    EXPECT_EQ(cnc.LastRc, 10);
    cnc.Disconnect(nullptr);
}

TEST_F(CncTest, BrokenConnectionQuotesTheSystemTextAndTheNode) {
    CCnc cnc;
    CErr e;
    openEnglish(e, "DirectoryA", 5);
    connect(cnc, e);
    // Dropping the link on the first SysInfo lets the connection succeed and then break in use,
    // which is the case that does carry detail codes.
    sim_.addFault({cncsim::FaultKind::Drop, cncsim::FaultScope::opcode(cncsim::op::SysInfo),
                   cncsim::FaultTrigger::nextN(1)});
    EXPECT_EQ(0, cnc.SysInfo(&e));
    EXPECT_EQ(e.FuncCode, 210);
    EXPECT_EQ(e.MainCode, -16);
    EXPECT_GE(e.LibCode, 1);
    EXPECT_LE(e.LibCode, 7);
    EXPECT_NE(e.SubCode, 0);
    // LibCode and SubCode depend on how the system reports the lost link, so the expected text is
    // assembled from the values received. SubCode is the system error number whose text follows
    // the brackets.
    const std::string suffix = "(Err.1.5.210.-16." + std::to_string(e.LibCode) + "." +
                               std::to_string(e.SubCode) + ")";
    EXPECT_EQ(e.Message,
              "DirectoryA:" + suffix + qel::systemErrorText(e.SubCode) + node());
    EXPECT_EQ(1, cnc.Disconnect(nullptr));  // a broken handle is released all the same
}

TEST_F(CncTest, ConnectionFailuresCarryNoDetail) {
    // Each text ends in a blank because the node details follow it directly in the message.
    struct Case {
        cncsim::FaultKind fault;
        int16_t rc;
        std::string text;
    } cases[] = {
        {cncsim::FaultKind::SeriesRefused, -15,
         "There is no library for the CNC series of the specified node "},
        {cncsim::FaultKind::RefuseConnect, -16,
         "Investigate CNC power supply, Ethernet cable and I/F board "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        // The fault stays active until it is removed by its id at the end of the pass, so each
        // case meets its own fault and not the previous one as well.
        const auto id = sim_.addFault({c.fault, cncsim::FaultScope::global(),
                                       cncsim::FaultTrigger::always()});
        CCnc cnc;
        CErr e;
        openEnglish(e, "AllcLibHndl", 83);
        uint16_t h = 0;
        EXPECT_EQ(0, cnc.AllcLibHndl("127.0.0.1", port_, kTimeOut, &h, &e));
        EXPECT_EQ(h, 0);
        EXPECT_EQ(e.FuncCode, 201);
        EXPECT_EQ(e.MainCode, c.rc);
        EXPECT_EQ(e.LibCode, 0);
        EXPECT_EQ(e.SubCode, 0);
        EXPECT_EQ(e.Message, "AllcLibHndl:(Err.1.83.201." + std::to_string(c.rc) + ".0.0)" +
                                 c.text + node());
        sim_.removeFault(id);
    }
}

TEST_F(CncTest, ConnectionAndAccessCode) {
    // Each row pairs the code set in the simulator with a node string and lists the calls that
    // must result. With "1234" on both sides the plain handshake returns 7, a second handshake in
    // code mode returns 0 and auth returns 0. Without a code in the node string auth is still
    // sent: a CNC set to "1234" answers 7, one set to "0" accepts it. A node string with no
    // address fails before any call is made.
    struct Case {
        const char* simCode;
        const char* node;
        int result;
        std::vector<std::string> journal;
        int32_t func, main;
    } cases[] = {
        {"", "127.0.0.1", 1, {"hello/plain 0"}, 0, 0},
        {"", "127.0.0.1;1234", 1, {"hello/plain 0"}, 0, 0},
        {"1234", "127.0.0.1;1234", 1, {"hello/plain 7", "hello/code 0", "auth 0"}, 0, 0},
        {"1234", "127.0.0.1", 0, {"hello/plain 7", "hello/code 0", "auth 7"}, 204, 7},
        {"1234", "127.0.0.1;", 0, {"hello/plain 7", "hello/code 0", "auth 7"}, 204, 7},
        {"0", "127.0.0.1", 1, {"hello/plain 7", "hello/code 0", "auth 0"}, 0, 0},
        {"1234", ";1234", 0, {}, 201, 0},
        {"1234", "", 0, {}, 201, 0},
    };
    const std::string address64(64, 'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.simCode) + " / " + c.node);
        cncsim::Config cfg = sim_.config();
        cfg.access_code = c.simCode;
        sim_.configure(cfg);
        // One simulator serves all rows, so its configuration is replaced and its journal emptied
        // before each connection.
        sim_.clearJournal();
        CCnc cnc;
        CErr e;
        openEnglish(e, "AllcLibHndl", 83);
        uint16_t h = 0;
        EXPECT_EQ(c.result, cnc.AllcLibHndl(c.node, port_, kTimeOut, &h, &e));
        EXPECT_EQ(cnc.Handle, 0);  // the caller's handle is not the adapter's
        if (c.result) {
            EXPECT_NE(h, 0);
            EXPECT_EQ(1, cnc.FreeLibHndl(h, &e));
            // Waits up to five seconds for the simulator to see the session end, so that a closing
            // session does not overlap the next row's configuration.
            sim_.waitForSessionCount(0, std::chrono::seconds(5));
        }
        std::vector<std::string> journal;
        // Successful rows also log the release. Dropping entries by prefix, since a return code
        // follows the name, leaves just the connection steps to compare with the table.
        for (const std::string& s : calls())
            if (s.rfind("cnc_freelibhndl", 0) != 0) journal.push_back(s);
        EXPECT_EQ(journal, c.journal);
        if (!c.result) {
            EXPECT_EQ(e.FuncCode, c.func);
            // A refused code comes from the CNC and is reported as kind 1 under function 204. A
            // bad argument is found by the adapter itself, kind 3, and its message has only four
            // numbers: kind, user function, function and LibCode.
            if (c.func == 204) {
                EXPECT_EQ(e.ErrKind, 1);
                EXPECT_EQ(e.MainCode, 7);
                EXPECT_EQ(e.Message,
                          "AllcLibHndl:(Err.1.83.204.7.0.0)The access code was refused by the "
                          "CNC.(Check the access code set for this machine.)");
            } else {
                EXPECT_EQ(e.ErrKind, 3);
                EXPECT_EQ(e.LibCode, -12);
                EXPECT_EQ(e.Message, "AllcLibHndl:(Err.3.83.201.-12)The value of argument is wrong");
            }
        }
        // The access code is held nowhere.
        CommErrInfo info = fetch(e);
        // Searches the whole structure as raw bytes rather than as strings, so remains of the code
        // behind a terminating zero would be found too.
        const std::string bytes(reinterpret_cast<const char*>(&info), sizeof info);
        EXPECT_EQ(bytes.find("1234"), std::string::npos);
        for (const std::string* s : {&e.Message, &e.NodeAddress, &e.PcName, &e.CncName,
                                     &e.OutFileName, &cnc.NodeName})
            EXPECT_EQ(s->find("1234"), std::string::npos);
        for (const auto& slot : e.Slots) EXPECT_EQ(slot.Name.find("1234"), std::string::npos);
        for (const auto& j : sim_.journal()) EXPECT_EQ(j.args.find("1234"), std::string::npos);
    }

    // An address over 63 bytes is refused whole, never cut.
    sim_.clearJournal();
    CCnc cnc;
    CErr e;
    openEnglish(e, "AllcLibHndl", 83);
    uint16_t h = 0;
    EXPECT_EQ(0, cnc.AllcLibHndl((address64 + ";1").c_str(), port_, kTimeOut, &h, &e));
    EXPECT_EQ(e.LibCode, -12);
    EXPECT_TRUE(sim_.journal().empty());
}

TEST_F(CncTest, ClosedPortGivesTheLinkText) {
    // Starting and stopping a second simulator yields a port number that was just valid but no
    // longer has a listener.
    cncsim::Sim other;
    const uint16_t closed = other.start();
    other.stop();
    CCnc cnc;
    CErr e;
    openEnglish(e, "DeleteA", 10);
    EXPECT_EQ(0, cnc.Connect("127.0.0.1", closed, kTimeOut, 0, &e));
    EXPECT_EQ(cnc.Handle, 0);
    EXPECT_EQ(e.FuncCode, 201);
    EXPECT_EQ(e.MainCode, -16);
    EXPECT_EQ(e.LibCode, 0);
    EXPECT_EQ(e.Message, "DeleteA:(Err.1.10.201.-16.0.0)Investigate CNC power supply, Ethernet "
                         "cable and I/F board (127.0.0.1, " +
                             std::to_string(closed) + ", 5)");
}

TEST_F(CncTest, HandleReleaseFailsOnlyForAnUnknownHandle) {
    CCnc owner, engine;
    CErr e;
    openEnglish(e, "FreeLibHndl", 84);
    uint16_t h = 0;
    ASSERT_EQ(1, owner.AllcLibHndl("127.0.0.1", port_, kTimeOut, &h, &e));
    // A handle belongs to the library and not to the adapter that allocated it, so a second
    // adapter can release it. Releasing it again gives -8, and the message quotes the handle
    // number.
    EXPECT_EQ(1, engine.FreeLibHndl(h, &e));
    EXPECT_EQ(e.ErrKind, 0);
    EXPECT_EQ(0, engine.FreeLibHndl(h, &e));
    EXPECT_EQ(e.ErrKind, 1);
    EXPECT_EQ(e.FuncCode, 202);
    EXPECT_EQ(e.MainCode, -8);
    EXPECT_EQ(e.Message, "FreeLibHndl:(Err.1.84.202.-8.0.0)Liberation from HANDLE failure(" +
                             std::to_string(h) + ")");

    // Disconnect keeps a handle the library does not know.
    CCnc cnc;
    CErr d;
    openEnglish(d, "DeleteA", 10);
    // This number is set by hand and was never allocated. When the release fails, handle and node
    // name must both survive, whether or not an error object is passed.
    cnc.Handle = 65000;
    cnc.NodeName = "127.0.0.1";
    EXPECT_EQ(0, cnc.Disconnect(&d));
    EXPECT_EQ(cnc.Handle, 65000);
    EXPECT_EQ(cnc.NodeName, "127.0.0.1");
    EXPECT_EQ(d.FuncCode, 202);
    EXPECT_EQ(d.MainCode, -8);
    EXPECT_EQ(0, cnc.Disconnect(nullptr));
    EXPECT_EQ(cnc.Handle, 65000);
}

TEST_F(CncTest, ProgramNumberMemoryRoundTrip) {
    CCnc cnc;
    CErr e;
    openEnglish(e, "DownloadA", 6);
    connect(cnc, e);
    ASSERT_EQ(1, cnc.SetPath(1, &e));
    ASSERT_EQ(1, cnc.SysInfo(&e));

    const std::string text = "O123(PART)\nG0X0\nM30\n%";
    ASSERT_EQ(1, cnc.DwnStart3(0, &e)) << e.Message;
    int32_t len = static_cast<int32_t>(text.size());
    ASSERT_EQ(1, cnc.Download3(&len, text.data(), &e)) << e.Message;
    // The length goes in as the number of characters offered and comes back as the number
    // accepted, here all 21.
    EXPECT_EQ(len, static_cast<int32_t>(text.size()));
    ASSERT_EQ(1, cnc.DwnEnd3(&e)) << e.Message;
    EXPECT_TRUE(sim_.program(1, 123).has_value());

    int32_t top = 1;
    // Count works both ways: 10 entries are requested and 1 is returned. ReadCount in the error
    // object keeps the requested figure.
    int16_t count = 10;
    nox::DirAEntry entries[10] = {};
    ASSERT_EQ(1, cnc.RdProgDir3(1, &top, &count, entries, &e));
    EXPECT_EQ(e.StartNo, 1);
    EXPECT_EQ(e.ReadCount, 10);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].Number, 123);
    EXPECT_STREQ(entries[0].Comment, "(PART)");

    nox::ProgInfo info{};
    ASSERT_EQ(1, cnc.RdProgInfo(0, 12, &info, &e));
    EXPECT_EQ(info.UsedPrograms, 1);
    EXPECT_GT(info.FreeChars, 0);

    // Selecting the program makes it the main program, which is also why the Delete at the end of
    // this test is refused with 13.
    ASSERT_EQ(1, cnc.Search(123, &e));
    nox::ProgNums nums{};
    ASSERT_EQ(1, cnc.RdPrgNum(&nums, &e));
    EXPECT_EQ(nums.main, 123);

    ASSERT_EQ(1, cnc.UpStart3(0, 123, 123, &e));
    EXPECT_EQ(e.ProgNoFrom, 123);
    std::string up;
    // The loop ends on a failing call, as there is no separate end signal. The room variable goes
    // in as the buffer size and comes back as the characters read, so it must be set again on each
    // pass; the -2 checked afterwards tells the normal end from a real failure.
    for (;;) {
        char buf[256];
        int32_t room = sizeof buf;
        if (!cnc.Upload3(&room, buf, &e)) break;
        up.append(buf, static_cast<std::size_t>(room));
    }
    EXPECT_EQ(e.MainCode, -2);
    EXPECT_EQ(e.Message, "DownloadA:(Err.1.6.217.-2.0.0)There is no data to read");
    // The upload puts a "%" line in front of the text that was sent, so 21 characters come back as
    // 23.
    EXPECT_EQ(up, "%\nO123(PART)\nG0X0\nM30\n%");
    ASSERT_EQ(1, cnc.UpEnd3(&e));

    EXPECT_EQ(0, cnc.Delete(123, &e));  // the main program
    EXPECT_EQ(e.MainCode, 13);
    cnc.Disconnect(nullptr);
}

TEST_F(CncTest, ParameterReads) {
    cncsim::Config cfg = sim_.config();
    cfg.setParameter(3201, cncsim::Parameter::byte(4));
    cfg.protected_parameters.insert(3202);
    cfg.setParameter(3202, cncsim::Parameter::byte(1));
    sim_.configure(cfg);
    CCnc cnc;
    CErr e;
    openEnglish(e, "ReadParameter", 85);
    connect(cnc, e);
    unsigned char buf[8] = {};
    // The value follows four leading bytes in the buffer, so a one-byte parameter needs a length
    // of 4 + 1 = 5 and lands in buf[4]. A length of 4, tried below, is refused with code 2.
    ASSERT_EQ(1, cnc.RdParam(3201, 0, 5, buf, &e)) << e.Message;
    EXPECT_EQ(buf[4], 4);
    EXPECT_EQ(0, cnc.RdParam(3202, 0, 5, buf, &e));
    EXPECT_EQ(e.Message, "ReadParameter:(Err.1.85.211.17.0.0)Specified parameter (3202) cannot "
                         "be read because the data is protected");
    EXPECT_EQ(0, cnc.RdParam(3201, 0, 4, buf, &e));
    EXPECT_EQ(e.Message, "ReadParameter:(Err.1.85.211.2.0.0)Data size (4) is wrong");
    cnc.Disconnect(nullptr);
}

TEST_F(CncTest, TwoAdaptersOnTwoThreadsKeepTheirOwnErrors) {
    for (int32_t n : {1, 2}) sim_.putProgram(1, n, "O" + std::to_string(n) + "\nM30\n");
    std::atomic<int> ready{0};
    // Each worker owns its adapter and error object; the simulator and the ready counter are
    // shared. Results leave through references that the test reads only after both joins. Despite
    // its name, deletes counts the calls that were refused.
    auto worker = [&](int32_t missing, std::string& message, int& deletes) {
        CCnc cnc;
        CErr e;
        ASSERT_EQ(1, e.SetResourceInfo(1033, langDir(), true, false));
        e.SetSlot(Layer::User, "DeleteA", 10);
        ASSERT_EQ(1, cnc.Connect("127.0.0.1", port_, kTimeOut, 0, &e));
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();  // both connected at once
        for (int i = 0; i < 20; ++i) {
            e.Reset();
            e.SetSlot(Layer::User, "DeleteA", 10);
            if (cnc.Delete(missing, &e) == 0) ++deletes;
        }
        message = e.Message;
        cnc.Disconnect(nullptr);
    };
    std::string m1, m2;
    int d1 = 0, d2 = 0;
    std::thread t1(worker, 501, std::ref(m1), std::ref(d1));
    std::thread t2(worker, 502, std::ref(m2), std::ref(d2));
    t1.join();
    t2.join();
    // Both threads fail 20 times with the same code, so only the quoted program number, 501 or
    // 502, can show that one thread's error reached the other.
    EXPECT_EQ(d1, 20);
    EXPECT_EQ(d2, 20);
    EXPECT_EQ(m1, "DeleteA:(Err.1.10.219.5.0.0)Program (501) is not found");
    EXPECT_EQ(m2, "DeleteA:(Err.1.10.219.5.0.0)Program (502) is not found");
}

TEST_F(CncTest, OverlongFolderPathsAreRefusedWithoutACall) {
    CCnc cnc;
    CErr e;
    openEnglish(e, "CreateFileB", 32);
    connect(cnc, e);
    // Clearing the journal after the handshake means that an empty journal at the end proves the
    // refusals came from the adapter alone.
    sim_.clearJournal();
    // The prefix has 15 characters, so 227 more make 242. The path is passed as a modifiable
    // string, hence the check that a refusal leaves it as it was.
    std::string path = "//CNC_MEM/USER/" + std::string(227, 'F');
    ASSERT_EQ(path.size(), 242u);
    const std::string before = path;
    EXPECT_EQ(0, cnc.PdfAdd(path, &e));
    EXPECT_EQ(path, before);
    EXPECT_EQ(e.ErrKind, 3);
    EXPECT_EQ(e.LibCode, -4);
    EXPECT_EQ(e.FuncCode, 237);
    // For a name this long the message quotes the shortened form held in the error object.
    EXPECT_EQ(e.Message, "CreateFileB:(Err.3.32.237.-4)A file/folder name is too long.(" +
                             e.CncNameShort + ")");

    std::string file = "//CNC_MEM/USER/PATH1/O0012";
    // Here the folder path is acceptable and the new name, at 33 characters, is what gets refused,
    // with -6 instead of -4.
    std::string newName(33, 'N');
    EXPECT_EQ(0, cnc.PdfRename(file, newName, &e));
    EXPECT_EQ(e.LibCode, -6);
    EXPECT_EQ(file, "//CNC_MEM/USER/PATH1/O0012");
    EXPECT_TRUE(sim_.journal().empty());
    cnc.Disconnect(nullptr);
}

TEST_F(CncTest, FolderTestsNeedASlash) {
    CCnc cnc;
    CErr e;
    openEnglish(e, "DeleteB", 25);
    connect(cnc, e);
    sim_.clearJournal();
    int16_t kind = 0;
    EXPECT_EQ(0, cnc.N2_Pdf_Isdir("O12", &kind, &e));
    // The output is written even though the call fails: it changes from 0 to 2.
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(e.ErrKind, 3);
    EXPECT_EQ(e.LibCode, -7);
    EXPECT_EQ(e.Message, "DeleteB:(Err.3.25.903.-7)The format of file/folder name is wrong (O12)");
    EXPECT_EQ(0, cnc.N2_Pdf_Delall("FOLDER", &e));
    EXPECT_EQ(e.FuncCode, 904);
    EXPECT_EQ(e.LibCode, -7);
    EXPECT_TRUE(sim_.journal().empty());
    cnc.Disconnect(nullptr);
}

TEST_F(CncTest, NoFolderMemoryMeansNotSupported) {
    CCnc cnc;
    CErr e;
    openEnglish(e);
    connect(cnc, e);
    // The probe takes no error object; the CNC's refusal can be read from LastRc, while the object
    // used for connecting stays clear.
    EXPECT_EQ(0, cnc.IsPdfSupported());
    EXPECT_EQ(cnc.LastRc, 1);
    EXPECT_EQ(e.ErrKind, 0);  // the probe records nothing
    cnc.Disconnect(nullptr);
}

}  // namespace

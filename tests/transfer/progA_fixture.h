#pragma once
// The program-number tests: the C exports against the simulated CNC on loopback, with the
// message files initialised, a private PC folder, and a tear-down that ends every job and
// checks that the CNC holds no open session.
#include "transfer_fixture.h"

#include "QelComm.h"

#include "cncsim/sim.h"
#include "testsupport/testenv.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qelcomm::test {

inline CommErrInfo zeroInfo() {
    CommErrInfo info;
    std::memset(&info, 0, sizeof info);
    return info;
}

// The names in a folder that start with a prefix.
inline std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) out.emplace_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

// The two ways of losing the CNC (IsLinkLostCode) as the simulated CNC plays them.
struct LinkLoss {
    const char* what;
    cncsim::FaultKind fault;
    int32_t mainCode;
};
inline constexpr LinkLoss kLinkLosses[] = {
    {"the connection dropped", cncsim::FaultKind::Drop, -16},
    {"a reply that cannot be read", cncsim::FaultKind::CorruptReply, -17},
};

class ProgATest : public TransferTest {
protected:
    // The machine of a test; override for another one.
    virtual cncsim::Config machine() const {
        cncsim::Config c;
        c.capacity.characters = 8 << 20;
        return c;
    }

    void SetUp() override {
        TransferTest::SetUp();
        sim_.configure(machine());
        port_ = sim_.start();
        LangInitInfo init;
        std::memset(&init, 0, sizeof init);
        init.LanguageId = 1033;
        std::strncpy(init.MsgFolder, langDir().c_str(), sizeof init.MsgFolder - 1);
        ASSERT_EQ(1, ::Initialize(&init));
        pc_ = root() + "/pc";
        qel::test::makeDirs(pc_);
    }

    void TearDown() override {
        EXPECT_EQ(1, ::Terminate());
        EXPECT_TRUE(sim_.waitForSessionCount(0, std::chrono::seconds(10)))
            << "the CNC still holds an open session";
        sim_.stop();
        TransferTest::TearDown();
    }

    CncConnInfo conn(uint16_t port = 0, const char* node = "127.0.0.1") const {
        CncConnInfo c{};
        c.NodeName = node;
        c.TcpPortNo = port ? port : port_;
        c.TimeOut = 5;
        c.PathNo = 1;
        return c;
    }

    static CommErrInfo lastErr() {
        CommErrInfo info = zeroInfo();
        EXPECT_EQ(1, ::GetErrInfo(&info));
        return info;
    }

    // How often the journal shows a call ("cnc_dwnend3", "hello", ...).
    int calls(const std::string& call) const {
        const auto j = sim_.journal();
        return static_cast<int>(std::count_if(j.begin(), j.end(),
                                              [&](const cncsim::JournalEntry& e) { return e.call == call; }));
    }
    // The journal's calls in order, without the session's own (hello, auth, setpath, bye).
    std::vector<std::string> transferCalls() const {
        std::vector<std::string> out;
        for (const auto& e : sim_.journal())
            if (e.call != "hello" && e.call != "auth" && e.call != "cnc_setpath" &&
                e.call != "cnc_freelibhndl")
                out.push_back(e.call);
        return out;
    }

    std::string pcPath(const std::string& name) const { return pc_ + "/" + name; }
    std::string writePc(const std::string& name, const std::string& bytes) const {
        const std::string p = pcPath(name);
        qel::test::writeFile(p, bytes);
        return p;
    }

    struct JobEnd {
        int32_t state = -1;
        CommErrInfo info{};
        TransSizeInfo size{};
    };
    // Polls a job every millisecond until it has ended; each running view goes to watch.
    static JobEnd waitJob(int32_t id, const std::function<void(const TransSizeInfo&)>& watch = {}) {
        JobEnd end;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            end.info = zeroInfo();
            std::memset(&end.size, 0, sizeof end.size);
            if (::GetFileTransResult(id, &end.state, &end.info, &end.size) != 1) {
                ADD_FAILURE() << "GetFileTransResult failed";
                return end;
            }
            if (end.state != 0) return end;
            if (watch) watch(end.size);
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the job did not end";
                return end;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    mutable cncsim::Sim sim_;
    uint16_t port_ = 0;
    std::string pc_;
};

}  // namespace qelcomm::test

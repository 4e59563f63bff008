// The CNC-side folder source over the real transfer library (libQelComm.so bound by name)
// and the direct CNC-library calls, against the simulated CNC loaded with the KR64e preset:
// the drives, folders, files and selected program as the CNC holds them.
#include "trees/clssx.h"

#include "comm/qelcommservices.h"
#include "commtest/commfixture.h"
#include "sxfixture.h"

#include "cncsim/setup.h"
#include "cncsim/sim.h"

#include <gtest/gtest.h>

namespace qel::trees::test {
namespace {

// Builds the folder source on a running simulator for each test, so a drive, folder or parameter
// that one test sets cannot reach another.
class SxCncTest : public comm::test::CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        const cncsim::MachineSetup setup = cncsim::loadPreset("KR64e", cncsim::defaultPresetFolder());
        sim = std::make_unique<cncsim::Sim>(setup.config);
        cncsim::applySetup(*sim, setup);
        // start() runs while the arguments are made, and its result goes to setMachine, so the
        // preset has to be applied before this line and makeComm called after it.
        setMachine("127.0.0.1", sim->start());
        makeComm(lib, pump, direct);
        session.gConnMcnNo = session.gCommMcnNo = 1;
        session.gPathNo = 1;
        services = std::make_unique<comm::QelCommServices>(*comm);
        env = std::make_unique<foundation::NcProgEnv>(foundation::NcProgEnv{*ctx, session, services.get()});
        sx = std::make_unique<clsSx>(*comm, *env);
        sx->McnNo(1);
        sx->HeadNo(1);
        sx->addObserver(&observer);
    }
    void TearDown() override {
        // Taken down against the order of SetUp: the source goes first because it was built on
        // `comm` and `env` and points to `observer`, then the connection ends while the simulator
        // still runs. The null checks are needed because TearDown also runs after a SetUp that
        // failed halfway.
        sx.reset();
        if (comm) comm->QelComm_End();
        if (sim) sim->stop();
        CommTest::TearDown();
    }

    // Members are destroyed from the bottom up, so the library, pump and direct calls outlast what
    // is built with them.
    comm::DlTransferLibrary lib;
    comm::test::ScriptedEventPump pump;
    comm::DlCncDirect direct;
    std::unique_ptr<cncsim::Sim> sim;
    std::unique_ptr<comm::QelCommServices> services;
    std::unique_ptr<foundation::NcProgEnv> env;
    std::unique_ptr<clsSx> sx;
    RecordingSxObserver observer;
};

TEST_F(SxCncTest, DrivesFoldersAndFilesAsTheCncHoldsThem) {
    ASSERT_TRUE(sim->makeFolder("//CNC_MEM/USER/PATH1/JIG/"));
    cncsim::FileData program;
    program.bytes = "O1234(JIG)\nG0X1.\nM30\n";
    program.comment = "JIG";
    program.modified = {2024, 1, 5, 9, 3, 7};
    program.created = program.modified;
    ASSERT_TRUE(sim->putFile("//CNC_MEM/USER/PATH1/JIG/O1234", program));
    sim->setMainPath(1, "//CNC_MEM/USER/PATH1/JIG/O1234");
    sim->setCurrentFolders(1, "//CNC_MEM/USER/PATH1/JIG/", "//CNC_MEM/USER/PATH1/");

    // The card is a drive of this CNC; without the extended memory it is its binary area.
    std::vector<std::string> drives;
    EXPECT_EQ(sx->SearchDrive(drives), 2);
    EXPECT_EQ(drives, (std::vector<std::string>{"CNC_MEM", "CF_BIN"}));
    // With both parameters set, the second drive changes from CF_BIN to PC_MEM while CNC_MEM stays
    // first.
    sim->setParameter(9968, cncsim::Parameter::byte(0x08));
    sim->setParameter(301, cncsim::Parameter::byte(0x04));
    drives.clear();
    sx->SearchDrive(drives);
    EXPECT_EQ(drives, (std::vector<std::string>{"CNC_MEM", "PC_MEM"}));

    sx->EnumDrive();
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"Begin 2", "Drive CNC_MEM", "Drive PC_MEM", "End 1"}));

    std::vector<std::string> folders(1);
    EXPECT_GE(sx->SetCurrentDirectories2("//CNC_MEM/USER/PATH1/", folders), 1);
    EXPECT_NE(std::find(folders.begin(), folders.end(), "JIG"), folders.end());

    // Drops the events of EnumDrive, so the count and the indexes below concern this listing
    // alone.
    observer.events.clear();
    sx->EnumFile2("//CNC_MEM/USER/PATH1/JIG/", 1, 1, 19);
    ASSERT_EQ(observer.events.size(), 3u);
    EXPECT_EQ(observer.events[0], "Begin 1");
    // The size is that of the stored bytes, 21 here; the comment stored as JIG comes back in
    // brackets, and one-digit date and time parts are padded with a zero.
    EXPECT_EQ(observer.events[1], "Entry 1 O1234|" + std::to_string(program.bytes.size()) +
                                      "|(JIG)|1|2024/01/05 09:03:07|//CNC_MEM/USER/PATH1/JIG/O1234");
    EXPECT_EQ(observer.events[2], "End 1");

    std::string fore, back;
    // Nonzero is success here; `fore` and `back` receive the two folders in the order
    // setCurrentFolders was given them.
    EXPECT_NE(sx->ReadCurrDir(3, fore, back), 0);
    EXPECT_EQ(fore, "//CNC_MEM/USER/PATH1/JIG/");
    EXPECT_EQ(back, "//CNC_MEM/USER/PATH1/");
    EXPECT_TRUE(prompt.requests().empty());
    EXPECT_TRUE(log().empty());
}

}  // namespace
}  // namespace qel::trees::test

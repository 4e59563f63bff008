/*
 * Builds a fresh clsSx for each test and turns its callbacks into strings that can be compared
 * whole. SetUp fills in the session numbers, then builds the environment from context, session and
 * service stub, and then the source on top of it. A test scripts the library or flips exMem, calls
 * the source, and reads the result from the return value and observer.events. The log is not
 * cleared between calls, so a test with several steps has to clear it itself.
 */
#pragma once
// A CNC-side folder source over the communication wrappers and the scripted transfer
// library (machine 1, path 1), with the shared INI file in a temporary folder, a recording
// observer, and the extended-memory option answered by the test.
#include "trees/clssx.h"

#include "commtest/commfixture.h"

#include "foundation/ncprog.h"
#include "foundation/ncservices.h"

#include <memory>
#include <string>
#include <vector>

namespace qel::trees::test {

// The two reads of the extended-memory test: option bit and parameter bit, both exMem.
class ExMemServices : public foundation::CncCommServices {
public:
    bool exMem = false;

    bool SysInfo(int32_t, int32_t, foundation::SYSINFO&) override { return false; }
    bool ReadOption(int32_t, int32_t, int32_t, int32_t, const std::string&, bool& value) override {
        value = exMem;
        return true;
    }
    bool ReadParameterBitByte(int32_t, int32_t, int16_t, int16_t, std::vector<uint8_t>& buffer) override {
        // The parameter bit sits in the fifth byte: exMem gives {0, 0, 0, 0, 4}, otherwise all
        // five are 0. The cast is needed because braces do not allow narrowing an int computed at
        // run time.
        buffer = {0, 0, 0, 0, static_cast<uint8_t>(exMem ? 0x04 : 0)};
        return true;
    }
    int32_t EnumDrive(int32_t, std::vector<std::string>&) override { return -1; }
    int16_t McdInsertInfo(int32_t, int32_t) override { return 0; }
    const std::vector<foundation::McdFileInfo>& gMcdFileTable() const override { return table_; }
    int32_t GetProgDirEntryA(int32_t, int32_t, int32_t, int32_t, foundation::ProgDirEntry&) override { return 0; }
    int16_t GetFileInfoB(int32_t, int32_t, int32_t, int32_t, bool, const std::string&, foundation::clsDirB&) override {
        return 0;
    }

private:
    // Stays empty; it is a member because gMcdFileTable hands out a reference that must outlive
    // the call.
    std::vector<foundation::McdFileInfo> table_;
};

// Every event as one line.
class RecordingSxObserver : public clsSxEvents {
public:
    std::vector<std::string> events;
    void BeginEnumFiles(int32_t& n) override { events.push_back("Begin " + std::to_string(n)); }
    void EndEnumFile(bool& listed) override { events.push_back(std::string("End ") + (listed ? "1" : "0")); }
    void SetCurrentDirectories(std::vector<std::string>& names) override {
        std::string line = "Dirs";
        for (const std::string& n : names) line += " " + n;
        events.push_back(line);
    }
    void EnumFile2(int32_t& dirType, std::string& name, std::string& size, int32_t& attr, std::string& comment,
                   std::string& date, std::string& select) override {
        // The columns are name, size, comment, attr, date and select, which is not the parameter
        // order. Empty ones keep their bars, as in SUB|||0||.
        events.push_back("Entry " + std::to_string(dirType) + " " + name + "|" + size + "|" + comment + "|" +
                         std::to_string(attr) + "|" + date + "|" + select);
    }
    void EnumDrive(std::string& name) override { events.push_back("Drive " + name); }
};

class SxFixture : public comm::test::FakeCommTest {
protected:
    void SetUp() override {
        FakeCommTest::SetUp();
        session.gConnMcnNo = 1;
        session.gPathNo = 1;
        session.gCommMcnNo = 1;
        qel::test::makeDirs(work() + "/TarnProject/Varda/Data");
        ini = work() + "/TarnProject/Varda/Data/DocwellDir.ini";
        env = std::make_unique<foundation::NcProgEnv>(foundation::NcProgEnv{*ctx, session, &services});
        sx = std::make_unique<clsSx>(*comm, *env);
        sx->McnNo(1);
        sx->HeadNo(1);
        sx->IniFilePath(ini);
        sx->addObserver(&observer);
    }
    // The source goes before the environment it was built on. It also has to go here because
    // observer, whose address it was given, is declared after sx and would be destroyed before it.
    void TearDown() override {
        sx.reset();
        env.reset();
        FakeCommTest::TearDown();
    }

    ExMemServices services;
    std::unique_ptr<foundation::NcProgEnv> env;
    std::unique_ptr<clsSx> sx;
    RecordingSxObserver observer;
    std::string ini;
};

}  // namespace qel::trees::test

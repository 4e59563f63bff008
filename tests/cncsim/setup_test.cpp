// Machines from presets and configuration files, read back the way the configuration
// program reads a CNC's setup.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "cncsim/setup.h"
#include "cncsim/sim.h"
#include "noxlib32.h"
#include "readsetup.h"
#include "testsupport/testenv.h"

using simtest::readCncSetup;

namespace {

// Builds simulated machines from presets, configuration files and seed folders, and checks them at
// two levels: the loaded MachineSetup itself, and the running simulator. A setup goes from
// loadPreset or loadMachineFile through run, which applies it to a new Sim and starts that, to
// readCncSetup, which reads it back over the network with the CNC library. The fixture owns the
// Sim, so it goes on serving after run returns and tests can also look into its storage directly.
// Files that must be refused are expected to throw SetupError while loading, before a simulator
// exists.
class SetupTest : public qel::test::QelEnvTest {
protected:
    // Starts a simulator with the setup; returns its port.
    uint16_t run(const cncsim::MachineSetup& setup) {
        sim = std::make_unique<cncsim::Sim>();
        // The setup is applied before start, so the first client already meets the finished
        // machine.
        cncsim::applySetup(*sim, setup);
        return sim->start();
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = work() + "/" + name;
        qel::test::writeFile(path, text);
        return path;
    }
    std::unique_ptr<cncsim::Sim> sim;
};

std::vector<std::string> driveNames(uint16_t port) {
    uint16_t h = 0;
    std::vector<std::string> out;
    // A failed connection gives an entry of its own, because an empty list is a valid result:
    // KR41e and plain expect one. A failing drive call also ends as an empty list.
    if (cnc_allclibhndl3("127.0.0.1", port, 5, &h) != 0) return {"connect failed"};
    nox::DriveList list{};
    if (cnc_rdpdf_drive(h, &list) == 0)
        for (int i = 0; i < list.count; ++i) out.emplace_back(list.names[i]);
    cnc_freelibhndl(h);
    return out;
}

}  // namespace

TEST_F(SetupTest, PresetsReadLikeTheirMachines) {
    // pathKinds and commonKinds list the data kinds that must be present; the other kinds tried in
    // the loops below must be absent.
    struct Case {
        const char* preset;
        int16_t rc;  // the plain machine has no parameters: the reading stops at 9978
        const char* type;
        int paths, digits;
        std::vector<std::string> kinds;
        std::vector<std::string> drives;
        bool card;
        std::vector<int> pathKinds, commonKinds;
    } cases[] = {
        {"KR64e", 0, "64", 2, 8, {"M", "T"}, {"CNC_MEM", "MEMCARD"}, true, {1, 4, 5, 43}, {12, 13, 14, 15, 19, 20, 21, 25}},
        {"KR8eV", 0, "8eV", 1, 4, {"M"}, {"CNC_MEM"}, true, {1, 4, 5}, {12, 13, 14}},
        {"KR41e", 0, "41", 1, 8, {"M"}, {}, false, {1, 4, 5}, {}},
        {"plain", 3, "8", 0, 0, {}, {}, false, {}, {}},
    };
    // Each row follows one way through readCncSetup. KR64e gets its 2 paths from parameter 9901
    // and its 8 digits from bit 3 of 11304. KR8eV has no digit parameter to read and so keeps 4.
    // On plain the read of 9978 fails with 3, which ends the reading while paths and digits are
    // still 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        cncsim::MachineSetup setup = cncsim::loadPreset(c.preset, cncsim::defaultPresetFolder());
        EXPECT_EQ(setup.config.option_bits, 0x1);
        EXPECT_TRUE(setup.config.access_code.empty());
        uint16_t port = run(setup);
        auto s = readCncSetup(port);
        EXPECT_EQ(s.rc, c.rc);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.paths, c.paths);
        EXPECT_EQ(s.digits, c.digits);
        for (std::size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(s.kinds[i], c.kinds[i]);
        EXPECT_EQ(driveNames(port), c.drives);
        EXPECT_EQ(setup.config.card_inserted, c.card);
        // Data may be held for all paths under 0 or for one path, and either counts as present.
        // With 0 paths, as on plain, this loop does not run.
        for (int p = 1; p <= c.paths; ++p)
            for (int k : {1, 4, 5, 43})
                EXPECT_EQ(sim->data(k, 0).has_value() || sim->data(k, p).has_value(),
                          std::find(c.pathKinds.begin(), c.pathKinds.end(), k) != c.pathKinds.end())
                    << "kind " << k;
        for (int k : {12, 13, 14, 15, 19, 20, 21, 25})
            EXPECT_EQ(sim->data(k).has_value(),
                      std::find(c.commonKinds.begin(), c.commonKinds.end(), k) != c.commonKinds.end())
                << "kind " << k;
        // Every byte parameter the suite reads is there.
        if (std::string(c.preset) != "plain") {
            // The first part of the key is the path, 0 when the parameter belongs to none in
            // particular, so a parameter may be found under either 0 or path 1.
            for (int n : {9900, 9901, 983, 984, 9978, 11304, 9964, 3230, 3201, 906, 301, 9990, 9968})
                EXPECT_GT(sim->config().parameters.count({0, n}) + sim->config().parameters.count({1, n}), 0u) << n;
        }
        sim->stop();
    }
}

TEST_F(SetupTest, ConfigFileOverridesItsPreset) {
    // In the keys, @ names a path and a dot an axis: 983@3 is parameter 983 of path 3, and 1820.2
    // is the second axis value of 1820. In data values a | separates lines.
    const std::string file = write("machine.ini",
                                   "; a three-path KR64e\n"
                                   "[machine]\n"
                                   "preset = KR64e\n"
                                   "paths = 3\n"
                                   "access_code = 5150\n"
                                   "strict_names = yes\n"
                                   "empty_card_rc = 5\n"
                                   "programs = 12\n"
                                   "clock = 2026-05-06 07:08:09\n"
                                   "[path2]\n"
                                   "mt = \" T\"\n"
                                   "series = \"G 01\"\n"
                                   "[parameters]\n"
                                   "9901 = 3\n"
                                   "983@3 = 2\n"
                                   "11304 = 0\n"
                                   "1820.2 = 1000\n"
                                   "protected = 3202, 3203\n"
                                   "[data]\n"
                                   "12 = T9,H9|T10,H10\n"
                                   "4@2 = #100=2.\n");
    cncsim::MachineSetup setup = cncsim::loadMachineFile(file, cncsim::defaultPresetFolder());
    const cncsim::Config& cfg = setup.config;
    ASSERT_EQ(cfg.paths.size(), 3u);
    EXPECT_EQ(cfg.paths[1].mt_type, " T");  // quotes keep blanks
    EXPECT_EQ(cfg.paths[1].series, "G 01");
    EXPECT_EQ(cfg.paths[2].cnc_type, "64");  // a path without a section takes path 1's
    EXPECT_TRUE(cfg.folder_memory);          // from the preset
    EXPECT_TRUE(cfg.strict_names);
    EXPECT_EQ(cfg.empty_card_rc, 5);
    EXPECT_EQ(cfg.capacity.programs, 12);
    EXPECT_TRUE(cfg.clock.fixed);
    EXPECT_EQ(cfg.clock.start, (cncsim::DateTime{2026, 5, 6, 7, 8, 9}));
    EXPECT_EQ(cfg.protected_parameters, (std::set<int>{3202, 3203}));
    const cncsim::Parameter& axis = cfg.parameters.at({0, 1820});
    EXPECT_TRUE(axis.axis);
    // Axes count from 1, so 1820.2 fills the second value and the first, which the file does not
    // give, is 0.
    EXPECT_EQ(axis.values, (std::vector<int32_t>{0, 1000}));
    EXPECT_EQ(cfg.parameters.at({0, 9901}).type, cncsim::ParamType::Byte);
    EXPECT_EQ(cfg.parameters.at({0, 1820}).type, cncsim::ParamType::Dword);
    // The | has become a line break, and the last line is ended by one too.
    EXPECT_EQ(cfg.data.at({0, 12}), "T9,H9\nT10,H10\n");
    EXPECT_EQ(cfg.data.at({2, 4}), "#100=2.\n");
    EXPECT_EQ(cfg.data.at({0, 4}), "#500=0.\n#501=0.\n#502=0.\n");  // the preset's, for the other paths

    uint16_t port = run(setup);
    // The machine now asks for an access code. readCncSetup tries the plain connection first and
    // uses the code only when that returns 7.
    auto s = readCncSetup(port, "5150");
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.type, "64");
    EXPECT_EQ(s.paths, 3);
    EXPECT_EQ(s.digits, 4);  // 11304#3 cleared by the file
    // Path 3 has 983 = 2 from the file, which readCncSetup turns into Z.
    EXPECT_EQ(s.kinds[2], "Z");
}

TEST_F(SetupTest, BadFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* text;
        const char* reason;
    } cases[] = {
        {"[machine]\npaths = 16\n", "bad value for paths"},
        {"[machine]\npaths = two\n", "bad value for paths"},
        {"[machine]\nfolder_memory = maybe\n", "bad value for folder_memory"},
        {"[machine]\ncolour = red\n", "unknown key [machine] colour"},
        {"[machine]\npreset = NOSUCH\n", "no preset \"NOSUCH\""},
        {"[machine]\npreset = ../KR64e\n", "bad preset name"},
        {"[machine]\nclock = yesterday\n", "bad value for clock"},
        {"[machine]\nseed = nowhere\n", "cannot read seed folder"},
        {"[pathx]\n", "unknown section [pathx]"},
        {"[path1]\ncolour = red\n", "unknown key [path1] colour"},
        {"[parameters]\n12a = 1\n", "bad parameter key 12a"},
        {"[data]\nfoo = x\n", "bad data key foo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case rewrites the same bad.ini, so only the text of the current case is loaded.
        const std::string file = write("bad.ini", c.text);
        try {
            cncsim::loadMachineFile(file, cncsim::defaultPresetFolder());
            ADD_FAILURE() << "accepted";
        } catch (const cncsim::SetupError& e) {
            // The reason only has to occur somewhere in the message, which may say more around it.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(cncsim::loadMachineFile(work() + "/none.ini", cncsim::defaultPresetFolder()), cncsim::SetupError);
    // loadPreset refuses a name with a path in it by itself, not only when the name comes from a
    // file.
    EXPECT_THROW(cncsim::loadPreset("KR64e/../plain", cncsim::defaultPresetFolder()), cncsim::SetupError);
}

TEST_F(SetupTest, SeedFolderFillsTheStorage) {
    const std::string seed = work() + "/seed";
    qel::test::makeDirs(seed + "/CNC_MEM/USER/PATH1");
    // EMPTY holds no file, which shows that a folder is taken over for its own sake; the listing
    // below gives it as EMPTY/.
    qel::test::makeDirs(seed + "/CNC_MEM/USER/JOBS/EMPTY");
    qel::test::makeDirs(seed + "/MEMCARD");
    qel::test::writeFile(seed + "/CNC_MEM/USER/PATH1/O100", "O100(SEEDED)\nG0X0\nM30\n");
    qel::test::writeFile(seed + "/CNC_MEM/USER/PATH1/O0007", "O0007(ZEROS)\nM30\n");
    qel::test::writeFile(seed + "/CNC_MEM/USER/JOBS/PART.NC", "<PART.NC>\nM30\n");
    qel::test::writeFile(seed + "/MEMCARD/card.txt", "card bytes");
    // The % lines, the blank line and the carriage returns must all be gone after loading, which
    // leaves "T1,H1\nT2,H2\n".
    qel::test::writeFile(seed + "/data_12.txt", "%\r\nT1,H1\r\n\r\nT2,H2\r\n%\r\n");
    qel::test::writeFile(seed + "/data_1@2.txt", "G10L10P1R5.\n");
    qel::test::writeFile(work() + "/outside.txt", "outside");
    // The link leads out of the seed folder. Loading must go on without it, with one warning and
    // no LINK in the storage.
    ASSERT_EQ(::symlink((work() + "/outside.txt").c_str(), (seed + "/CNC_MEM/USER/LINK").c_str()), 0);
    const std::string file = write("seeded.ini", "[machine]\nfolder_memory = 1\npaths = 2\nseed = seed\n");

    cncsim::MachineSetup setup = cncsim::loadMachineFile(file, cncsim::defaultPresetFolder());
    ASSERT_EQ(setup.warnings.size(), 1u);
    EXPECT_NE(setup.warnings[0].find("symbolic link not followed"), std::string::npos);
    run(setup);
    // A name with leading zeros is kept under the program's number, as the CNC looks it up.
    EXPECT_EQ(sim->programNumbers(1), (std::vector<int32_t>{7, 100}));
    // O0007 is listed as O7. The names sort as text, so O100 comes before O7, while programNumbers
    // gives 7 before 100.
    EXPECT_EQ(sim->list("//CNC_MEM/USER/PATH1/"), (std::vector<std::string>{"O100", "O7"}));
    EXPECT_EQ(sim->file("//CNC_MEM/USER/PATH1/O100")->comment, "(SEEDED)");
    EXPECT_EQ(sim->file("//CNC_MEM/USER/JOBS/PART.NC")->bytes, "<PART.NC>\nM30\n");
    EXPECT_EQ(sim->list("//CNC_MEM/USER/JOBS/"), (std::vector<std::string>{"EMPTY/", "PART.NC"}));
    EXPECT_FALSE(sim->file("//CNC_MEM/USER/LINK").has_value());
    // The card file was written as card.txt and is found under its name in capitals.
    EXPECT_EQ(sim->cardFile("CARD.TXT")->bytes, "card bytes");
    EXPECT_EQ(*sim->data(12), "T1,H1\nT2,H2\n");
    EXPECT_EQ(*sim->data(1, 2), "G10L10P1R5.\n");

    // Two names of one program, and a name the CNC refuses, are errors, not silent skips.
    qel::test::writeFile(seed + "/CNC_MEM/USER/PATH1/O7", "O7\nM30\n");
    // O7 and O0007 both mean program 7, so the load fails rather than choosing one.
    EXPECT_THROW(cncsim::loadMachineFile(file, cncsim::defaultPresetFolder()), cncsim::SetupError);
    ::unlink((seed + "/CNC_MEM/USER/PATH1/O7").c_str());
    // O7 has been removed first, so this failure can only come from the blank in the name.
    qel::test::writeFile(seed + "/CNC_MEM/USER/A B", "x");
    EXPECT_THROW(cncsim::loadMachineFile(file, cncsim::defaultPresetFolder()), cncsim::SetupError);
}

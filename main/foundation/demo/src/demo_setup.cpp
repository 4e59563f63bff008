// qel_demo_setup's run: prepares a demonstration installation in the suite's data folder (see
// the README): the install section written as the installer writes it, the data folders, the
// application folder with its Log folder, the CNC type table, and machine 1 pointed at the
// simulated CNC on 127.0.0.1. A second run keeps the installation and only points machine 1
// at the port given. While QelMain or QelConf runs for this user it changes nothing.
#include "foundation/demo/demosetup.h"

#include "QelConfIO.h"

#include "foundation/commain.h"
#include "foundation/confio.h"
#include "foundation/instanceguard.h"
#include "foundation/promptservice.h"
#include "foundation/syslang.h"
#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/textutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace qel;

// Boxes of the configuration object model go to the terminal.
class TerminalPrompt : public foundation::PromptService {
protected:
    int32_t ask(const std::string& text, const std::string&, int32_t flags) override {
        std::fprintf(stderr, "qel_demo_setup: %s\n", text.c_str());
        return foundation::defaultAnswer(flags);
    }
};

int fail(const char* what) {
    int32_t code = 0;
    char msg[512] = {};
    GetErrInfo(&code, msg, sizeof msg);
    std::fprintf(stderr, "qel_demo_setup: %s failed (%d): %s\n", what, code, msg);
    return 1;
}

// The CNC type table of a configuration of version 1.1; the object model raises it to the
// current version. A type code is what the CNC type check derives from the CNC's system
// information: the simulated CNC's presets KR64e and KR41e report "64" and "41" without a
// series letter, KR8eV reports "8" with the letter V ("8eV", added by the update), plain "8".
// The keys of the made-up types (8e-B, 46e, 48e, 52e, QXe) begin like no key of a CNC family
// (modNcProg_GetCncFamily), so none of them takes a family's columns, data kinds and rules.
const char* const kBaseCncTypes[][3] = {
    {"Other", "OTHER", "OTHER"},   {"Series 8e-B", "KX8eB", "8e"}, {"Series 64e", "KR64e", "64"},
    {"Series 41e", "KR41e", "41"}, {"Series 27e", "KR27e", "27e"}, {"Series 23e", "KR27", "27"},
    {"Series 8e-K", "KR8", "8"},   {"Series 46e", "KR46e", "46"},  {"Series 48e", "KR48e", "48"},
    {"Series 52e", "KX52e", "52"}, {"Pavor QXe", "QXe", "QXe"},
};

// The program-number digits of the run command's simulated CNC.
constexpr int32_t kSimulatorDigits = 8;

// Type codes an earlier demo installation wrote and no CNC reports, with their right form.
const char* const kWrongTypeCodes[][3] = {{"KR64e", "64e", "64"}, {"KR41e", "41e", "41"}};

// The program of this user that has the installation open, or null.
const char* runningProgram(const foundation::demo::DemoSetupHooks& hooks) {
    foundation::InstanceGuard guard(hooks.instanceScope, userfolders::rootsBelow(hooks.machineRoot));
    for (const char* program : {foundation::kMainProgramName, foundation::kConfProgramName})
        if (guard.isRunning(program)) return program;
    return nullptr;
}

// Rewrites the rows of kWrongTypeCodes in an existing installation; false after a failure.
bool repairTypeCodes() {
    int32_t count = 0;
    if (GetCncTypeCounts(&count) != 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        char disp[QELCONF_CNCTYPE_PART_SIZE] = {}, reg[QELCONF_CNCTYPE_PART_SIZE] = {},
             type[QELCONF_CNCTYPE_PART_SIZE] = {};
        if (GetCncTypeInfo(i, disp, reg, type) != 0) continue;  // a malformed row stays as it is
        for (const auto& wrong : kWrongTypeCodes)
            if (std::strcmp(reg, wrong[0]) == 0 && std::strcmp(type, wrong[1]) == 0 &&
                SetCncTypeInfo(i, disp, reg, wrong[2]) != 0)
                return false;
    }
    return true;
}

// A few part programs and a subfolder in the demonstration PC folder; files already there
// stay. Each file is written beside its name and renamed into place. They end at their "%",
// as a CNC sends a program up, so one sent down and back comes back the same.
bool writeDemoPcFolder(const std::string& folder) {
    static const std::pair<const char*, const char*> kPrograms[] = {
        {"O0010.NC",
         "%\nO0010(ROUGH CONTOUR)\nG90G54G00X0Y0\nS1000M03\nG01Z-2.F250\nX80.Y40.\nG00Z50.\nM30\n%"},
        {"O0020.NC",
         "%\nO0020(FINISH CONTOUR)\nG90G54G00X0Y0\nS2400M03\nG01Z-2.5F150\nX80.Y40.\nG00Z50.\nM30\n%"},
        {"O0030.NC", "%\nO0030(TAP M6)\nG90G54G00X20.Y20.\nG84Z-12.R3.F500\nG80\nM30\n%"},
        {"Fixtures/O9001.NC", "%\nO9001(FIXTURE OFFSET)\nG10L2P1X-250.Y-120.Z-300.\nM99\n%"},
    };
    if (folders::makeFolders(folders::join(folder, "Fixtures")) != 0) return false;
    for (const auto& [name, text] : kPrograms) {
        const std::string path = folders::join(folder, name);
        std::error_code ec;
        const bool there = std::filesystem::exists(path, ec);
        if (ec) return false;
        if (there) continue;
        const std::string prefix = "." + std::filesystem::path(path).filename().string() + ".";
        const std::string_view contents = text;
        if (tempfiles::writeBeside(path, {.prefix = prefix, .sync = false},
                                   [&](int fd) { return tempfiles::writeAll(fd, contents); }) != 0)
            return false;
    }
    return true;
}

}  // namespace

namespace qel::foundation::demo {

int DemoSetup_Run(int argc, char** argv, const DemoSetupHooks& hooks) {
    long port = -1;
    std::string appFolder;
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0) {
        const char* running = runningProgram(hooks);
        if (!running) return 0;
        std::printf("%s\n", running);
        return 3;
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (!end || *end || port < 1 || port > 65535) port = -1;
        } else if (a == "--app-folder" && i + 1 < argc) {
            appFolder = argv[++i];
        } else {
            port = -1;
            break;
        }
    }
    if (port < 0) {
        std::fprintf(stderr, "usage: qel_demo_setup --port N [--app-folder DIR] | --check\n");
        return 2;
    }
    // A running program has this installation open: it stays as it is.
    if (const char* running = runningProgram(hooks)) {
        std::fprintf(stderr, "qel_demo_setup: %s is running; the installation was left as it is\n", running);
        return 3;
    }

    folders::FolderResult data = folders::suiteDataFolder();
    if (!data.ok()) {
        std::fprintf(stderr, "qel_demo_setup: no data folder\n");
        return 1;
    }
    for (const char* sub : {"Language", "Setting", "Temp"})
        if (folders::makeFolders(folders::join(data.path, sub)) != 0) {
            std::fprintf(stderr, "qel_demo_setup: cannot create %s/%s\n", data.path.c_str(), sub);
            return 1;
        }

    if (Initialize() != 0) return fail("Initialize");
    InstallTable install{};
    if (GetInstallTable(&install) != 0) return fail("GetInstallTable");
    std::string app = text::fromField(install.AppFolder, sizeof install.AppFolder);
    // An install section never written reads "%s" for its texts.
    const bool fresh = app.empty() || app == "%s";
    if (fresh) {
        app = appFolder.empty() ? folders::join(data.path, "App") : appFolder;
        if (CreateInstallerInfo() != 0) return fail("CreateInstallerInfo");
        if (GetInstallTable(&install) != 0) return fail("GetInstallTable");
        text::copyToField(install.AppFolder, sizeof install.AppFolder, app);
        text::copyToField(install.TempPath, sizeof install.TempPath, folders::join(data.path, "Temp"));
        text::copyToField(install.AppVersion, sizeof install.AppVersion, "1.3.0");
        text::copyToField(install.ConfVersion, sizeof install.ConfVersion, "1.1");
        install.Language = foundation::systemDefaultLanguage();  // from the system locale
        if (SetInstallTable(&install) != 0) return fail("SetInstallTable");

        const int32_t rows = static_cast<int32_t>(sizeof kBaseCncTypes / sizeof kBaseCncTypes[0]);
        if (SetCncTypeCounts(rows) != 0) return fail("SetCncTypeCounts");
        for (int32_t i = 0; i < rows; ++i)
            if (SetCncTypeInfo(i, kBaseCncTypes[i][0], kBaseCncTypes[i][1], kBaseCncTypes[i][2]) != 0)
                return fail("SetCncTypeInfo");
        if (SetConfVersion("1.1") != 0) return fail("SetConfVersion");
        TerminalPrompt prompt;
        foundation::clsConfIO conf(prompt);
        if (conf.mUpdateConfig() != 0) {
            std::fprintf(stderr, "qel_demo_setup: the CNC type table could not be brought up to date\n");
            return 1;
        }

        McnInfoTable info{};
        text::copyToField(info.McnName, sizeof info.McnName, "Simulated CNC");
        text::copyToField(info.CncType, sizeof info.CncType, "KR64e");
        info.ControlPath = 2;
        if (SetMcnInfoTable(1, &info) != 0) return fail("SetMcnInfoTable");

        // Machine 1's PC folder with a few programs; its list opens on the CNC memory.
        const std::string pcFolder = folders::join(data.path, "Demo/PC") + "/";
        if (!writeDemoPcFolder(pcFolder)) {
            std::fprintf(stderr, "qel_demo_setup: cannot write the demonstration folder %s\n", pcFolder.c_str());
            return 1;
        }
        McnDisplayTable display{};
        text::copyToField(display.StartupPcFolder, sizeof display.StartupPcFolder, pcFolder);
        text::copyToField(display.ProgramIconExtension, sizeof display.ProgramIconExtension, "NC");
        display.StartupDisplayDevice = 1;
        if (SetMcnDisplayTable(1, &display) != 0) return fail("SetMcnDisplayTable");
    } else if (!repairTypeCodes()) {
        return fail("SetCncTypeInfo");
    }
    if (folders::makeFolders(folders::join(app, "Log")) != 0) {
        std::fprintf(stderr, "qel_demo_setup: cannot create %s/Log\n", app.c_str());
        return 1;
    }

    // Machine 1 talks to the simulated CNC of this run.
    McnLkCommTable lk{};
    if (GetMcnLkCommTable(1, &lk) != 0) return fail("GetMcnLkCommTable");
    lk.Enable = 1;
    text::copyToField(lk.NodeName, sizeof lk.NodeName, "127.0.0.1");
    lk.TcpPortNo = static_cast<int32_t>(port);
    // The run command's simulated CNC (scripts/demo/cncsim.ini) has 8-digit program numbers.
    lk.OnumDigits = kSimulatorDigits;
    if (SetMcnLkCommTable(1, &lk) != 0) return fail("SetMcnLkCommTable");
    Terminate();

    std::printf("%s installation in %s (application folder %s); machine 1 on 127.0.0.1:%ld\n",
                fresh ? "New" : "Existing", data.path.c_str(), app.c_str(), port);
    return 0;
}

}  // namespace qel::foundation::demo

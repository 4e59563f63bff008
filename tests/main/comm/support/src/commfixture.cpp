/*
 * Builds the world a comm test runs in: a data folder with message files, a main context with an
 * open log, and one machine with number 1 and control path 1. SetUp prepares all of this,
 * setMachine then fills in the connection settings, and makeComm creates the object under test on
 * the shared context. The remaining helpers let a test read back what was logged or shown in
 * prompts.
 */
#include "commtest/commfixture.h"

#include <filesystem>
#include <sstream>

namespace qel::comm::test {

namespace fs = std::filesystem;

std::vector<LogLine> readLog(const std::string& path) {
    std::vector<LogLine> out;
    std::istringstream in(qel::test::readFile(path));
    for (std::string line; std::getline(in, line);) {
        LogLine l;
        // For " McnNo=3 Code=12 Send failed", mcn becomes 3 and text "Send failed". A line without
        // the machine mark keeps the default mcn, and one without a code, or with nothing after
        // it, is kept whole.
        const std::size_t mcn = line.find(" McnNo=");
        if (mcn != std::string::npos) l.mcn = std::stoi(line.substr(mcn + 7));
        const std::size_t code = line.find(" Code=");
        // Starting at code + 1 skips the blank that opens " Code=" itself, so the blank found is
        // the one after the code.
        const std::size_t text = code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
        l.text = text == std::string::npos ? line : line.substr(text + 1);
        out.push_back(l);
    }
    return out;
}

void installMessageFiles(const std::string& dataFolder) {
    const std::string language = dataFolder + "/Language";
    fs::create_directories(language);
    for (const char* name : {"QelMain.exe_1033.ini", "QelMain.exe_1041.ini"})
        fs::copy_file(std::string(QEL_MAIN_LANG_DIR) + "/" + name, language + "/" + name,
                      fs::copy_options::overwrite_existing);
    for (const char* name : {"QelComm.dll_1033.ini", "QelComm.dll_1041.ini"})
        fs::copy_file(std::string(QEL_COMM_LANG_DIR) + "/" + name, language + "/" + name,
                      fs::copy_options::overwrite_existing);
}

void CommTest::SetUp() {
    QelEnvTest::SetUp();
    dataFolder = appData() + "/Varda/Qelport";
    languageFolder = dataFolder + "/Language";
    installMessageFiles(dataFolder);
    ctx = std::make_unique<foundation::MainContext>(prompt);
    ctx->gLanguage = 1033;
    foundation::Resource2_InitResource(*ctx, 1033, dataFolder, "QelMain.exe");
    logPath = work() + "/QelMain.txt";
    ctx->gLogMain = std::make_unique<foundation::LogLib>();
    ASSERT_EQ(ctx->gLogMain->OpenLog(logPath), 0);
    ctx->gLogMainOpened = true;
    ctx->gConfMcn = std::make_unique<foundation::clsConfIO_Mcn>();
    ctx->gConfMcn->McnNo = 1;
    ctx->gConfMcn->McnInfo.ControlPath = 1;
}

void CommTest::TearDown() {
    // comm was built on *ctx, so it goes first; the log is closed while the context that owns it
    // still exists.
    comm.reset();
    if (ctx && ctx->gLogMain) ctx->gLogMain->CloseLog();
    ctx.reset();
    QelEnvTest::TearDown();
}

void CommTest::setMachine(const std::string& node, int32_t port, int32_t timeout) {
    foundation::clsConfIO_McnLkComm& lk = ctx->gConfMcn->McnLkComm;
    lk.Enable = 1;
    lk.NodeName = node;
    lk.TcpPortNo = port;
    lk.TimeOut = timeout;
    lk.OnumDigits = 4;
    lk.IsUseAccessCode = 0;
    lk.AccessCode.clear();
}

void CommTest::makeComm(TransferLibrary& library, EventPump& eventPump, CncDirect& cncDirect) {
    comm = std::make_unique<QelCommLib>(*ctx, session, library, eventPump, cncDirect, decoder);
    ASSERT_TRUE(comm->QelComm_Initialize(1033, languageFolder));
    // Drops requests made during initialization, so boxTexts shows only what the test itself
    // caused.
    prompt.clear();
}

std::vector<std::string> CommTest::boxTexts() const {
    std::vector<std::string> out;
    for (const auto& r : prompt.requests()) out.push_back(r.text);
    return out;
}

bool CommTest::logOrBoxHolds(const std::string& needle) const {
    for (const LogLine& l : log())
        if (l.text.find(needle) != std::string::npos) return true;
    for (const std::string& b : boxTexts())
        if (b.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace qel::comm::test

/*
 * Builds the installation the configuration tests run against and reads back what the program
 * leaves in it. SetUp() lays out the data and application folders, copies the two message files
 * and writes a default configuration, which a test may replace by calling configure() again. The
 * paths it sets are shared by the other methods, so it has to run before them. The free functions
 * turn a log file or a message number into plain texts to compare.
 */
#include "support.h"

#include "platform/profile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qel::conftool::test {

namespace fs = std::filesystem;

std::string fixtureCncTypes() {
    return "[CncTypes]\nCounts=5\n"
           "000=Other@OTHER@OTHER\n"
           "001=Series 64e@KR64e@64\n"
           "002=Series 8e-K@KR8@8\n"
           "003=Pavor QXe@QXe@QX\n"
           "004=Series 8e-V@KR8eV@8eV\n";
}

void ConfEnvTest::SetUp() {
    QelEnvTest::SetUp();
    dataFolder = appData() + "/Varda/Qelport";
    fs::create_directories(dataFolder + "/Language");
    fs::create_directories(dataFolder + "/Setting");
    for (const char* name : {"QelConf.exe_1033.ini", "QelConf.exe_1041.ini"})
        fs::copy_file(std::string(QEL_CONFTOOL_LANG_DIR) + "/" + name, dataFolder + "/Language/" + name,
                      fs::copy_options::overwrite_existing);
    appFolder = work() + "/app";
    fs::create_directories(appFolder + "/Log");
    configure();
}

// Replaces the whole file. extra comes last, after the CNC table, so it should open with a section
// header of its own; without one its keys would fall under [CncTypes].
void ConfEnvTest::configure(const std::string& extra, int maxMcn, int language) {
    std::string text = "[Install]\nConfVersion=1.5\nAppVersion=1.3.0.0\nAppFolder=" + appFolder +
                       "\nLanguage=" + std::to_string(language) + "\n[Config]\nMaxConfMcn=" +
                       std::to_string(maxMcn) + "\n" + fixtureCncTypes() + extra;
    qel::test::writeFile(dataFolder + "/Setting/QelConfig.txt", text);
    // The same path is rewritten within one process, so values read earlier must not be served
    // again.
    profile::clearCache();
}

std::string ConfEnvTest::configText() const { return qel::test::readFile(dataFolder + "/Setting/QelConfig.txt"); }

std::vector<std::string> ConfEnvTest::confLog() const { return logTexts(appFolder + "/Log/QelConf.txt"); }

std::vector<std::string> logTexts(const std::string& path) {
    std::vector<std::string> out;
    if (!qel::test::fileExists(path)) return out;
    std::istringstream in(qel::test::readFile(path));
    for (std::string line; std::getline(in, line);) {
        // In "x Code=0 Hello" the match begins at the space before Code; searching from one past
        // it finds the space after 0, which leaves "Hello". A line without a code is kept whole.
        std::size_t code = line.find(" Code=");
        std::size_t text = code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
        out.push_back(text == std::string::npos ? line : line.substr(text + 1));
    }
    return out;
}

std::string englishText(int n) {
    std::ifstream in(std::string(QEL_CONFTOOL_LANG_DIR) + "/QelConf.exe_1033.ini");
    // The equals sign is part of the key, so 1 does not match the line of 12.
    const std::string key = std::to_string(n) + "=";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size(), key) == 0) {
            std::string v = line.substr(key.size());
            std::string out;
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == 'n') {
                    out += "\r\n";
                    ++i;
                } else {
                    out += v[i];
                }
            }
            return out;
        }
    // A missing number gives the same form the program shows for a missing text.
    return "(" + std::to_string(n) + ")";
}

}  // namespace qel::conftool::test

#include "support.h"

#include "testsupport/testenv.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

namespace qel::foundation::test {

std::vector<std::string> logTexts(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(qel::test::readFile(path));
    for (std::string line; std::getline(in, line);) {
        std::size_t code = line.find(" Code=");
        std::size_t text = code == std::string::npos ? std::string::npos : line.find(' ', code + 1);
        out.push_back(text == std::string::npos ? line : line.substr(text + 1));
    }
    return out;
}

void installMessageFiles(const std::string& dataFolder) {
    std::filesystem::create_directories(dataFolder + "/Language");
    for (const char* name : {"QelMain.exe_1033.ini", "QelMain.exe_1041.ini"})
        std::filesystem::copy_file(std::string(QEL_FOUNDATION_LANG_DIR) + "/" + name,
                                   dataFolder + "/Language/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
}

std::string helperPath() { return qel::test::binaryFolder() + "/foundation_test_helper"; }

bool waitForText(const std::string& path, const std::string& needle, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (qel::test::readFile(path).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace qel::foundation::test

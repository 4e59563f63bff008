#pragma once
// The folder-memory tests: the program-number fixture on a machine with folder memory, and
// helpers for its storage, its journal and the result files of folder transfers.
#include "progA_fixture.h"

#include "QelComm.h"

#include <sstream>
#include <string>
#include <vector>

namespace qelcomm::test {

inline const std::string kPath1 = "//CNC_MEM/USER/PATH1/";

class ProgBTest : public ProgATest {
protected:
    cncsim::Config machine() const override {
        cncsim::Config c = ProgATest::machine();
        c.folder_memory = true;
        c.capacity.programs = 2000;
        c.capacity.receive_buffer = 1 << 16;
        return c;
    }

    // A program file of the CNC: its header line and a few blocks.
    static std::string programText(const std::string& header, int lines = 2) {
        std::string t = header + "\n";
        for (int i = 0; i < lines; ++i) t += "G01X" + std::to_string(i) + "\n";
        return t + "M30\n";
    }
    void putCnc(const std::string& path, const std::string& text) {
        cncsim::FileData d;
        d.bytes = text;
        ASSERT_TRUE(sim_.putFile(path, d)) << path;
    }
    void putCncProgram(const std::string& folder, int32_t number, int lines = 2) {
        putCnc(folder + "O" + std::to_string(number), programText("O" + std::to_string(number), lines));
    }
    // What an upload of a stored file writes: "%", LF, the text, "%".
    static std::string uploadStream(const std::string& text) { return "%\n" + text + "%"; }

    // Journal arguments of one call, oldest first.
    std::vector<std::string> args(const std::string& call) const {
        std::vector<std::string> out;
        for (const auto& e : sim_.journal())
            if (e.call == call) out.push_back(e.args);
        return out;
    }
    // The journal holds no connection at all.
    bool noSession() const {
        for (const auto& e : sim_.journal())
            if (e.call == "hello") return false;
        return true;
    }

    // The lines of a result file, without their CR LF; a line without CR LF at the end is
    // returned with a "<no CRLF>" mark.
    static std::vector<std::string> resultLines(const std::string& file) {
        const std::string text = qel::test::readFile(file);
        std::vector<std::string> out;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find("\r\n", start);
            if (end == std::string::npos) {
                out.push_back(text.substr(start) + "<no CRLF>");
                break;
            }
            out.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return out;
    }
    static std::string line(const std::string& path, int status, int kind = 0,
                            const std::string& message = "") {
        return path + ";" + std::to_string(status) + ";" + std::to_string(kind) + ";" + message;
    }

    // The names in a PC folder, sorted; sub-folders end with "/".
    static std::vector<std::string> pcList(const std::string& folder) {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n == "." || n == "..") continue;
                const bool dir = e->d_type == DT_DIR;
                out.push_back(dir ? n + "/" : n);
            }
            ::closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace qelcomm::test

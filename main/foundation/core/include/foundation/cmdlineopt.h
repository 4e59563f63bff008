#pragma once
// Splits a command line into options ("/KEY" or "/KEY=VALUE") and answers what an option
// carries. Values stay text; whoever reads one parses and checks it.
#include <array>
#include <cstdint>
#include <string>

namespace qel::foundation {

class CmdLineOpt {
public:
    static constexpr int kMaxParts = 21;

    std::string Delmiter;         // what starts an option; "/" after Initialize
    std::string KeyValConnecter;  // what joins key and value; "=" after Initialize
    int16_t KeyCompareMode = 0;   // 0 exact, 1 ignoring letter case; 1 after Initialize

    int32_t Initialize();
    int32_t Terminate() { return 0; }

    // Splits strCmdLine; returns the number of parts. Only the first 21 options are kept.
    int16_t Parse(const std::string& strCmdLine);

    // True when an option with key strKey exists; strVal gets its value (empty when it has
    // none or is absent). The first matching option wins.
    bool Value(const std::string& strKey, std::string& strVal) const;

    int16_t partCount() const { return count_; }
    const std::string& part(int i) const { return parts_.at(static_cast<std::size_t>(i)); }

    // The command-line text of a program: its arguments after its name, joined by one
    // blank. The program path holds "/", the delimiter, so it is left out.
    static std::string commandLineFromArgs(int argc, const char* const* argv);

private:
    std::size_t findIn(const std::string& text, const std::string& what) const;
    bool equalKeys(const std::string& a, const std::string& b) const;

    std::array<std::string, kMaxParts> parts_;
    int16_t count_ = 0;
};

}  // namespace qel::foundation

#pragma once
// The configuration program's reading of a CNC's setup, made with the CNC library's calls:
// path 1's system information gives the type text, its group decides which parameters give
// the number of paths, and the type code decides the bit that gives 4 or 8 program-number
// digits.
#include <algorithm>
#include <cstdint>
#include <string>

#include "noxlib32.h"

namespace simtest {

struct CncSetup {
    int16_t rc = 0;        // the first failing call's result
    std::string type;      // type text
    int paths = 0;
    int digits = 0;
    int group = 0;         // parameter 9900 (group C)
    std::string kinds[15]; // machine kind per path
};

inline std::string trimmed(const char* field, std::size_t n) {
    std::string s(field, n);
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The type text of a system information: the type code and, from the high byte of the
// additional information, the series letter.
inline std::string typeText(const nox::SysInfo& si) {
    const std::string c = trimmed(si.cnc_type, 2);
    const int k = si.addinfo > 0 ? (si.addinfo >> 8) & 0xFF : 0;
    if (k == 0) return c;
    if (k > 26) return c + "(&H" + std::to_string(si.addinfo) + ")";
    const char letter = static_cast<char>('A' + k - 1);
    if (c == "64" || c == "65" || c == "66" || c == "69" || c == "QX") return c;
    if (c == "8") return letter == 'D' ? "8eV" : letter == 'E' ? "8eE" : "8eW";
    return c + "e" + letter;
}

inline bool oneOf(const std::string& s, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* x) { return s == x; });
}

inline int16_t paramByte(uint16_t h, int16_t number, int& value) {
    unsigned char buf[8] = {};
    int16_t rc = cnc_rdparam(h, number, 0, 6, buf);
    value = buf[4];
    return rc;
}

inline CncSetup readCncSetup(uint16_t port, const char* code = nullptr) {
    CncSetup out;
    uint16_t h = 0;
    out.rc = cnc_allclibhndl3("127.0.0.1", port, 5, &h);
    if (out.rc == 7 && code) out.rc = cnc_allclibhndls("127.0.0.1", port, code, 5, &h);
    if (out.rc != 0) return out;
    nox::SysInfo si{};
    auto finish = [&](int16_t rc) {
        out.rc = rc;
        cnc_freelibhndl(h);
        return out;
    };
    for (int i = 1;; ++i) {
        if (int16_t rc = cnc_setpath(h, static_cast<int16_t>(i)); rc != 0) return finish(rc);
        if (int16_t rc = cnc_sysinfo(h, &si); rc != 0) return finish(rc);
        if (i == 1) out.type = typeText(si);
        std::string mt(si.mt_type, 2);
        int v = 0;
        if (oneOf(out.type, {"8", "41", "43", "52", "57", "WV", "WY"})) {
            if (i == 1) {
                if (int16_t rc = paramByte(h, 9978, v); rc != 0) return finish(rc);
                if (v & 0x80) out.paths = 3;
                else if (oneOf(mt, {" M", "M ", " T", "T ", "WV", "WY"})) out.paths = 1;
                else if (oneOf(mt, {"MM", "TT"})) out.paths = 2;
                else return finish(9999);
            }
            out.kinds[i - 1] = mt[0] == 'W' ? std::string(1, mt[1]) : trimmed(si.mt_type, 2);
        } else if (out.type == "8eV") {
            if (i == 1) {
                if (int16_t rc = paramByte(h, 9901, out.paths); rc != 0) return finish(rc);
            }
            out.kinds[i - 1] = trimmed(si.mt_type, 2);
        } else if (oneOf(out.type, {"64", "65", "66", "69", "QX", "8eW"})) {
            if (i == 1) {
                if (int16_t rc = paramByte(h, 9900, out.group); rc != 0) return finish(rc);
                if (int16_t rc = paramByte(h, 9901, out.paths); rc != 0) return finish(rc);
            }
            if (int16_t rc = paramByte(h, 983, v); rc != 0) return finish(rc);
            out.kinds[i - 1] = v == 0 ? "T" : v == 1 ? "M" : v == 2 ? "Z" : "";
            if (int16_t rc = paramByte(h, 984, v); rc != 0) return finish(rc);
        } else {
            return finish(0);
        }
        if (!(i < out.paths && i < 15)) break;
    }
    const std::string raw(si.cnc_type, 2);
    int16_t param = 0, bit = 0;
    if (oneOf(raw, {"64", "65", "66", "69", "QX"}) || out.type == "8eW") param = 11304, bit = 3;
    else if (oneOf(raw, {"41", "43", "52"})) param = 9964, bit = 6;
    else if (oneOf(raw, {"WV", "WY"})) param = 3230, bit = 6;
    out.digits = 4;
    if (param != 0) {
        int v = 0;
        if (int16_t rc = paramByte(h, param, v); rc != 0) return finish(rc);
        out.digits = (v >> bit) & 1 ? 8 : 4;
    }
    return finish(0);
}

}  // namespace simtest

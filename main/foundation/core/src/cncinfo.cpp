/*
 * Works out a CNC type code and a letter from the type text and the high byte of nAddinfo in a
 * SYSINFO record. Both go to the caller's strings; an exception instead shows the raw fields in a
 * box, empties both and returns false.
 */
#include "foundation/cncinfo.h"

#include "foundation/promptservice.h"
#include "platform/textutil.h"

#include <cstdio>
#include <exception>

namespace qel::foundation {
namespace {

// Indexed by the high byte less 1, so the order of the 26 letters is part of the decoding.
constexpr const char kLetters[] = "ABCVEWGYIJKLMNOPQRSTUDFXHZ";

std::string field(const char* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && p[i] != '\0'; ++i) s += p[i];
    return s;
}

std::string hex(int16_t v) {
    char buf[16];
    // The step through uint16_t keeps a negative value at four digits: -1 prints FFFF, not
    // FFFFFFFF.
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<uint16_t>(v)));
    return buf;
}

}  // namespace

bool CncInfo_GetCncType(PromptService& prompt, const SYSINFO& info, std::string& letter,
                        std::string& code) {
    try {
        const std::string type(text::trim(field(info.sCnc_type, sizeof info.sCnc_type)));
        // nAddinfo 1024 gives 4, letter V, and with type "8" the code "8eV"; 512 gives B and
        // "8eW". Values under 256, negative ones included, give 0, the case without a letter.
        const int p = info.nAddinfo > 0 ? info.nAddinfo / 256 : 0;
        if (p == 0) {
            letter.clear();
            code = type;
        } else if (p <= 26) {
            letter = std::string(1, kLetters[p - 1]);
            if (type == "8")
                code = (letter == "V" || letter == "E") ? "8e" + letter : "8eW";
            else if (type == "64" || type == "65" || type == "66" || type == "69" || type == "QX")
                code = type;
            else
                code = type + "e" + letter;
        } else {
            letter = "(&H" + hex(info.nAddinfo) + ")";
            code = type + letter;
        }
        return true;
    } catch (const std::exception& e) {
        std::string text = "GetCncType Error\r\n";
        text += "SysInfo.sCnc_type=[" + field(info.sCnc_type, sizeof info.sCnc_type) + "]\r\n";
        text += "SysInfo.nAddinfo=&H" + hex(info.nAddinfo) + "\r\n";
        text += "SysInfo.sSeries= [" + field(info.sSeries, sizeof info.sSeries) + "]\r\n";
        text += "SysInfo.sVersion=[" + field(info.sVersion, sizeof info.sVersion) + "]\r\n";
        text += "SysInfo.sMt_type=[" + field(info.sMt_type, sizeof info.sMt_type) + "]\r\n";
        text += "--------------\r\n";
        text += e.what();
        prompt.show(text, "GetCncType", kPromptOkCancel);
        letter.clear();
        code.clear();
        return false;
    }
}

}  // namespace qel::foundation

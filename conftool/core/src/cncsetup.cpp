/*
 * Asks a CNC for its type, paths and axes over one library handle and puts the answers into the
 * caller's CncSetupInfo. One Reader serves one call: run allocates the handle, readPaths walks the
 * paths and settles the type on the first, and readDigits needs that type and the last SYSINFO.
 * Failed calls travel up as exceptions; run turns them into a result code, a text that is shown
 * and logged, and then frees the handle. Values stored before a failure stay in the CncSetupInfo.
 */
#include "conftool/cncsetup.h"

#include "conftool/confcontext.h"

#include "foundation/cncinfo.h"
#include "foundation/mynoxlib.h"
#include "foundation/promptservice.h"
#include "foundation/rterror.h"

#include <charconv>
#include <exception>
#include <initializer_list>

namespace qel::conftool {

using namespace foundation;

namespace {

constexpr const char* kCrLf = "\r\n";

bool oneOf(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

std::string withoutBlanks(std::string s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

std::string field(const char* p, std::size_t n) { return std::string(p, n); }

// A call of the reading that failed: its text, its result.
struct ReadFailure {
    // Empty when there is no call to name; run then sets no text and shows nothing.
    std::string callText;
    int16_t rc;
};

class Reader {
public:
    Reader(ConfContext& ctx, CncSetupInfo& info) : ctx_(ctx), info_(info) {}

    int16_t run();

private:
    void check(int16_t rc, const std::string& callText) {
        // Throwing here lets the reads below stand in a row: a value returned by paraByte or
        // paraBit comes from a call that gave 0.
        if (rc != 0) throw ReadFailure{callText, rc};
    }
    uint8_t paraByte(int16_t number, const std::string& callText) {
        uint8_t v = 0;
        check(LK_RdParaByte(handle_, number, v, err_), callText);
        return v;
    }
    bool paraBit(int16_t number, int16_t b, const std::string& callText) {
        uint8_t v = 0;
        bool bit = false;
        check(LK_RdParaByteBit(handle_, number, v, b, bit, err_), callText);
        return bit;
    }
    std::string h() const { return std::to_string(handle_); }
    // Reads the paths; false when the type belongs to no group (nothing more to read).
    bool readPaths(SYSINFO& last);
    void readDigits(const SYSINFO& last);
    void failWith(const std::string& text) { info_.ErrorText = text; }

    ConfContext& ctx_;
    CncSetupInfo& info_;
    // Shared by the calls up to the free; after a failure it still holds that call's details, and
    // run takes lResult from it for the message.
    LkErrInfo err_;
    uint16_t handle_ = 0;
};

bool Reader::readPaths(SYSINFO& si) {
    for (int16_t i = 1;; ++i) {
        // The path is selected first, so LK_SysInfo and the parameter reads of this round are
        // asked with path i set on the handle.
        check(LK_SetPath(handle_, i, err_), "LK_SetPath(" + h() + "," + std::to_string(i) + ")");
        check(LK_SysInfo(handle_, si, err_), "LK_SysInfo(" + h() + ")");
        const std::string mt = field(si.sMt_type, 2);
        // The type is settled on path 1 and picks the branch for the later paths too; si is
        // overwritten in each round.
        if (i == 1) {
            std::string letter, type;
            if (!CncInfo_GetCncType(ctx_.prompt, si, letter, type)) throw ReadFailure{"", 0};
            info_.CncType = type;
            info_.AddInfo = si.nAddinfo;
            info_.Series = field(si.sSeries, 4);
            info_.Version = field(si.sVersion, 4);
        }
        const std::string& type = info_.CncType;
        const std::size_t k = static_cast<std::size_t>(i - 1);
        if (oneOf(type, {"8", "41", "43", "52", "57", "WV", "WY"})) {
            if (i == 1) {
                info_.PathNo = 0;
                try {
                    // The set bit means three paths and wins over the type letters; otherwise " M"
                    // or "WV" gives 1, and "MM" or "TT" gives 2.
                    if (paraBit(9978, 7, "LK_RdParaByteBit(" + h() + ", o2C3P)")) {
                        info_.PathNo = 3;
                    } else if (oneOf(mt, {" M", "M ", " T", "T ", "WV", "WY"})) {
                        info_.PathNo = 1;
                    } else if (oneOf(mt, {"MM", "TT"})) {
                        info_.PathNo = 2;
                    } else {
                        failWith(ctx_.text(183) + kCrLf + ctx_.text(182) + kCrLf + "[" + mt + "]");
                        throw kSetupReadFailed;
                    }
                } catch (ReadFailure& f) {
                    // The caller gets kSetupReadFailed in place of the library's code; the call
                    // text stays, and the message still shows lResult.
                    f.rc = kSetupReadFailed;
                    throw;
                }
            }
            // " M" is kept as "M", "MM" as "MM", and "WV" as "V".
            info_.PathKind[k] = mt[0] == 'W' ? mt.substr(1, 1) : withoutBlanks(mt);
            info_.PathFlag[k] = (si.nAddinfo & 1) ? 1 : 0;
        } else if (type == "8eV") {
            if (i == 1) {
                info_.PathNo = 0;
                info_.PathNo = paraByte(9901, "LK_RdParaByte(" + h() + ", oPN)");
            }
            info_.PathKind[k] = withoutBlanks(mt);
            info_.PathFlag[k] = (si.nAddinfo & 1) ? 1 : 0;
        } else if (oneOf(type, {"64", "65", "66", "69", "QX", "8eW"})) {
            if (i == 1) {
                info_.GroupNo = paraByte(9900, "LK_RdParaByte(" + h() + ", oMG)");
                info_.PathNo = paraByte(9901, "LK_RdParaByte(" + h() + ", oPN)");
            }
            const uint8_t kind = paraByte(983, "LK_RdParaByte(" + h() + ",983,,)");
            info_.PathKind[k] = kind == 0 ? "T" : kind == 1 ? "M" : kind == 2 ? "Z" : "";
            const uint8_t flag = paraByte(984, "LK_RdParaByte(" + h() + ",984,,)");
            // A flag above 1 is dropped, and PathFlag keeps what it had.
            if (flag <= 1) info_.PathFlag[k] = flag;
        } else {
            return false;
        }
        // The axis count is text on the wire; anything else is a failure of the reading.
        const std::string axes = withoutBlanks(field(si.sAxes, 2));
        int value = 0;
        // " 3" becomes 3; "3A" stops at the A, before the end, and is refused, as is an empty
        // field.
        auto [p, ec] = std::from_chars(axes.data(), axes.data() + axes.size(), value);
        if (axes.empty() || ec != std::errc() || p != axes.data() + axes.size())
            throw makeRtError(kErrTypeMismatch);
        info_.AxisCount[k] = static_cast<int16_t>(value);
        // PathNo 2 gives rounds 1 and 2; PathNo 0 still gives the first. The limit of 15 keeps k
        // at 14 or below, whatever count the CNC reports.
        if (!(i < info_.PathNo && i < 15)) return true;
    }
}

void Reader::readDigits(const SYSINFO& si) {
    // The raw type from the last path read is compared here, while "8eW" is looked for in the
    // derived CncType. A type that fits no branch costs no call and gets 4.
    const std::string raw = field(si.sCnc_type, 2);
    const std::string bit11304 = "LK_RdParaByteBit(" + h() + ",11304#3,,)";
    bool set = false;
    if (oneOf(raw, {"64", "65", "66", "69", "QX"}))
        set = paraBit(11304, 3, bit11304);
    else if (oneOf(raw, {"41", "43", "52"}))
        set = paraBit(9964, 6, "LK_RdParaByteBit(" + h() + ", oOND)");
    else if (oneOf(raw, {"WV", "WY"}))
        set = paraBit(3230, 6, "LK_RdParaByteBit(" + h() + ",3230#6,,)");
    else if (info_.CncType == "8eW")
        set = paraBit(11304, 3, bit11304);
    info_.OnumDisits = set ? 8 : 4;
}

int16_t Reader::run() {
    info_.ErrorText.clear();
    handle_ = 0;
    int16_t result = 0;
    const int16_t rc = LK_Allocate(info_.NodeName, info_.TcpPortNo, info_.TimeOut, handle_, err_);
    if (rc != 0) {
        handle_ = 0;
        result = rc;
        // These two codes have texts of their own; other codes are shown with the call, the node's
        // part after ";" masked.
        if (rc == -16)
            info_.ErrorText = ctx_.text(180) + kCrLf + ctx_.text(182);
        else if (rc == 7)
            info_.ErrorText = ctx_.text(313) + kCrLf + ctx_.text(314);
        else
            info_.ErrorText = ctx_.text(181) + kCrLf + ctx_.text(182) + kCrLf + kCrLf + "LK_Allocate(" +
                              CncCommConf_NodeForDisplay(info_.NodeName) + "," + std::to_string(info_.TcpPortNo) +
                              "," + std::to_string(info_.TimeOut) + ",,)" + kCrLf + "rtn=" + std::to_string(rc);
    } else {
        try {
            SYSINFO last;
            if (readPaths(last)) readDigits(last);
        } catch (const ReadFailure& f) {
            result = f.rc;
            if (!f.callText.empty())
                info_.ErrorText = ctx_.text(181) + kCrLf + ctx_.text(182) + kCrLf + kCrLf + f.callText + kCrLf +
                                  "rtn=" + std::to_string(err_.lResult);
        } catch (int16_t code) {
            result = code;
        } catch (const RtError& e) {
            // A value of the CNC that cannot be read is a failure, never a success.
            result = kSetupReadFailed;
            info_.ErrorText = ctx_.text(181) + kCrLf + ctx_.text(182) + kCrLf + kCrLf + e.description;
        }
    }
    if (!info_.ErrorText.empty()) {
        ctx_.prompt.show(info_.ErrorText, "", kPromptOk);
        ctx_.log(0, info_.ErrorText);
    }
    // Reached after a good reading and after each handler above. The separate LkErrInfo takes the
    // outcome of the free, which does not change the result.
    if (handle_ != 0) {
        LkErrInfo ignored;
        LK_Free(handle_, ignored);
    }
    return result;
}

}  // namespace

std::string CncCommConf_NodeForDisplay(const std::string& node) {
    const std::size_t semi = node.find(';');
    if (semi == std::string::npos) return node;
    // "node;abc" becomes "node;****", and "node;" stays as it is. The mask has a fixed length, so
    // it does not show how long the hidden part is.
    return node.substr(0, semi) + (semi + 1 < node.size() ? ";****" : ";");
}

int16_t CncCommConf_ReadCncSetup(ConfContext& ctx, CncSetupInfo& info) { return Reader(ctx, info).run(); }

}  // namespace qel::conftool

#include "ethdiag/cncinfotest.h"

#include "ethdiag/cmdline.h"
#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"

#include "foundation/dynlib.h"
#include "foundation/promptservice.h"
#include "platform/textutil.h"

#include <cstring>
#include <exception>

namespace qel::ethdiag {

namespace {

std::string field(const char* p, std::size_t n) { return std::string(p, n); }

std::string trimBlanks(const std::string& s) { return std::string(text::trim(s)); }

}  // namespace

const NoxlibCalls* Probe_Noxlib() {
    static const NoxlibCalls* calls = [] () -> const NoxlibCalls* {
        try {
            static foundation::DynamicLibrary lib("libNoxlib32.so");
            static NoxlibCalls c;
            auto bind = [&](auto& fn, const char* name) { fn = reinterpret_cast<std::decay_t<decltype(fn)>>(lib.symbol(name)); };
            bind(c.allclibhndl3, "cnc_allclibhndl3");
            bind(c.allclibhndls, "cnc_allclibhndls");
            bind(c.freelibhndl, "cnc_freelibhndl");
            bind(c.getnoxapi1opt, "cnc_getnoxapi1opt");
            bind(c.sysinfo, "cnc_sysinfo");
            bind(c.setpath, "cnc_setpath");
            bind(c.rdparam, "cnc_rdparam");
            bind(c.rdpmcrng, "pmc_rdpmcrng");
            bind(c.pmcdtailerr, "pmc_getdtailerr");
            return &c;
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return calls;
}

bool GetModelFromSysInfo(int16_t addinfo, std::string& model) {
    const int32_t index = addinfo > 0 ? addinfo / 256 : 0;
    if (index == 0) model.clear();
    else if (index <= 26) model = std::string(1, static_cast<char>('A' + index - 1));
    else model = "(" + std::to_string(addinfo) + ")";
    return true;
}

bool Form1_GetCncInfoTest(ProbeContext& ctx, ProbeView& view, const NoxlibCalls* lib) {
    if (ctx.gNoxlibMissing || !lib) {
        // A run from the configuration program must not look successful without the library.
        view.AddToList("Cannot load the CNC library (Noxlib32)");
        return false;
    }
    const std::string address = view.addressText();
    if (address.empty()) return false;
    const bool useCode = view.accessCodeChecked();
    const std::string code = view.accessCodeText();
    if (useCode && (code.empty() || Probe_ParseNumber(code, 0, INT64_MAX).value_or(0) == 0)) {
        ctx.prompt.show(ctx.text(152), "", foundation::kPromptOk);
        return false;
    }
    view.setWaitCursor(true);
    view.AddToList("");
    view.AddToList("Get System Information test....");
    view.processEvents();

    // A box that holds no port or time-out gives 0, which the library refuses.
    const uint16_t port = static_cast<uint16_t>(Probe_ParseNumber(view.tcpPortText(), 0, 65535).value_or(0));
    const int32_t timeout = static_cast<int32_t>(Probe_ParseNumber(view.timeoutText(), -32768, 32767).value_or(0));
    uint16_t handle = 0;
    bool passed = false;
    [&] {
        int16_t rc = lib->allclibhndl3(address.c_str(), port, timeout, &handle);
        if (rc == 7) {
            const std::string sent = useCode ? code : "0";
            rc = lib->allclibhndls(address.c_str(), port, sent.c_str(), timeout, &handle);
            if (rc != 0) {
                handle = 0;
                if (rc == 7) ctx.prompt.show(ctx.text(150) + "\r\n" + ctx.text(151), "", foundation::kPromptOk);
                view.AddToList("Allocate Handle error=" + std::to_string(rc));
                return;
            }
        } else if (rc != 0) {
            handle = 0;
            view.AddToList("Allocate Handle error=" + std::to_string(rc));
            return;
        }
        int32_t reserved = 0;
        rc = lib->getnoxapi1opt(handle, &reserved, &ctx.gCncOptionBits);
        if (rc != 0) {
            view.AddToList(ctx.message(112, "Option check error=", "ｵﾌﾟｼｮﾝ確認ｴﾗｰ=") + std::to_string(rc));
            view.AddToList("");
            return;
        }
        if ((ctx.gCncOptionBits & 1) == 0) {
            view.AddToList(ctx.message(113, "The CNC lacks the CNC library access option.",
                                       "NCにCNCライブラリ接続オプションがありません。"));
            view.AddToList("");
            return;
        }
        CncSysInfo info;
        rc = lib->sysinfo(handle, &info);
        if (rc != 0) {
            view.AddToList(ctx.message(114, "Get System Information error=", "NCｼｽﾃﾑ情報取得ｴﾗｰ=") +
                           std::to_string(rc));
            view.AddToList("");
            return;
        }
        std::string type = field(info.cnc_type, 2);
        // The library gives "GL" where the configuration program names the CNC 65 too.
        if (type == "VK" || type == "GL") type = "65";
        type = trimBlanks(type);
        std::string model;
        if (GetModelFromSysInfo(info.addinfo, model) && !model.empty()) type += "e" + model;
        view.AddToList("CNC Type\t" + type);
        view.AddToList("M/T     \t" + field(info.mt_type, 2));
        view.AddToList("Serise  \t" + field(info.series, 4));
        view.AddToList("Version \t" + field(info.version, 4));
        view.AddToList("Max Axes\t" + std::to_string(info.max_axis));
        view.AddToList("Axes    \t" + field(info.axes, 2));
        passed = true;
    }();
    if (handle != 0) lib->freelibhndl(handle);
    view.setWaitCursor(false);
    return passed;
}

void Form1_DisplayNoxapi1Options(ProbeContext& ctx, ProbeView& view) {
    if (ctx.gNoxlibMissing) return;
    static const char* english[7] = {" CNC library access", " Data server", " Program transfer", " Tool management",
                                     " Macro executor", " PMC access", " Memory card"};
    static const char* japanese[7] = {" CNCライブラリ接続", " データサーバ", " プログラム転送", " 工具管理",
                                      " マクロエグゼキュータ", " PMCアクセス", " メモリカード"};
    for (int bit = 0; bit < 7; ++bit)
        if (ctx.gCncOptionBits & (1 << bit)) view.AddToList(ctx.message(125 + bit, english[bit], japanese[bit]));
    if (ctx.gCncOptionBits == 0) view.AddToList(ctx.message(132, " (None)", " (なし)"));
}

int16_t Form1_LK_RdParaByte(const NoxlibCalls& lib, uint16_t handle, int16_t number, uint8_t& value) {
    uint8_t record[6] = {};
    const int16_t rc = lib.rdparam(handle, number, 0, 6, record);
    if (rc == 0) value = record[4];
    return rc;
}

bool Form1_ReadPathSetup(ProbeContext& ctx, ProbeView& view, const NoxlibCalls& lib, uint16_t handle,
                         PathSetup& setup) {
    auto fail = [&](int n, const char* english, const char* japanese, int32_t status) {
        view.AddToList(ctx.message(n, english, japanese) + std::to_string(status));
        view.AddToList("");
        return false;
    };
    auto readByte = [&](int16_t number, uint8_t& value) {
        const int16_t rc = Form1_LK_RdParaByte(lib, handle, number, value);
        if (rc != 0) fail(134, "Get parameter error=", "ﾊﾟﾗﾒｰﾀ取得ｴﾗｰ=", rc);
        return rc == 0;
    };
    for (int16_t path = 1; path <= 10; ++path) {
        int16_t rc = lib.setpath(handle, path);
        if (rc != 0) return fail(133, "Set Cnc Path(1) error=", "系統設定(1)ｴﾗｰ=", rc);
        CncSysInfo info;
        rc = lib.sysinfo(handle, &info);
        if (rc != 0) return fail(114, "Get System Information error=", "NCｼｽﾃﾑ情報取得ｴﾗｰ=", rc);
        const std::string type = field(info.cnc_type, 2);
        const std::string mt = field(info.mt_type, 2);
        const int32_t axes = static_cast<int32_t>(Probe_ParseNumber(trimBlanks(field(info.axes, 2)), 0, 99).value_or(0));
        if (type == "41" || type == "43" || type == "52" || type == "WV" || type == "WY" || type == "57") {
            if (path == 1) {
                setup.pathCount = 0;
                uint8_t b = 0;
                if (!readByte(9978, b)) return false;
                if (b & 0x80) {
                    setup.pathCount = 3;
                } else {
                    const std::string m = trimBlanks(mt);
                    if (m == "M" || m == "T" || m == "L" || m == "P" || m == "W") setup.pathCount = 1;
                    else if (mt == "MM" || mt == "TT") setup.pathCount = 2;
                    else return fail(135, "Get M/T type error=", "M/Tﾀｲﾌﾟｴﾗｰ=", 0);
                }
            }
            setup.mtType[path] = mt;
            setup.flag[path] = info.addinfo & 1;
            setup.axes[path] = axes;
        } else if (type == "64" || type == "65" || type == "66") {
            uint8_t b = 0;
            if (path == 1) {
                if (!readByte(9900, b)) return false;
                setup.param9900 = b;
                if (!readByte(9901, b)) return false;
                setup.pathCount = b;
            }
            if (!readByte(983, b)) return false;
            if (b <= 2) setup.mtType[path] = b == 0 ? "T" : b == 1 ? "M" : "Z";
            if (!readByte(984, b)) return false;
            if (b <= 1) setup.flag[path] = b;
            setup.axes[path] = axes;
        }
        if (path >= setup.pathCount) return true;
    }
    return true;
}

}  // namespace qel::ethdiag

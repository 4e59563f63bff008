#include "ethdiag/cncinfotest.h"

#include "ethdiag/cmdline.h"
#include "ethdiag/probecontext.h"
#include "ethdiag/probeview.h"

#include "foundation/dynlib.h"
#include "foundation/promptservice.h"
#include "platform/textutil.h"
#include "platform/wipe.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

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

namespace {

// The library's part of the test: what it is given and what it answers. It runs on a thread
// of its own, which keeps it (shared) when the window stops waiting for it.
struct CncCalls {
    std::string address;
    uint16_t port = 0;
    int32_t timeout = 0;
    std::string code;  // sent when the CNC asks for one; wiped once the handle is asked for

    int16_t allocated = 0;  // the status of the last handle call
    bool coded = false;     // the handle was asked for with the access code
    bool optionRead = false;
    int16_t option = 0;
    int32_t optionBits = 0;
    bool infoRead = false;
    int16_t info = 0;
    CncSysInfo sysInfo;

    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

// The test's calls as the library sees them, each after the one before; the handle is freed
// at the end.
void callLibrary(const NoxlibCalls& lib, CncCalls& c) {
    uint16_t handle = 0;
    c.allocated = lib.allclibhndl3(c.address.c_str(), c.port, c.timeout, &handle);
    if (c.allocated == 7) {
        c.coded = true;
        c.allocated = lib.allclibhndls(c.address.c_str(), c.port, c.code.c_str(), c.timeout, &handle);
    }
    // Only the handle request needs the code: no copy of it waits out the calls after it.
    wipe(c.code);
    if (c.allocated != 0) return;
    int32_t reserved = 0;
    c.optionRead = true;
    c.option = lib.getnoxapi1opt(handle, &reserved, &c.optionBits);
    if (c.option == 0 && (c.optionBits & 1) != 0) {
        c.infoRead = true;
        c.info = lib.sysinfo(handle, &c.sysInfo);
    }
    lib.freelibhndl(handle);
}

// Runs the calls on a thread of their own while the window's events run, as the ping test's
// waits do: a close is refused and said why, other input is taken. Each call is bounded by
// the time-out. False when the program is to end first: the calls are left running, and the
// process's end, which does not wait for a detached thread, ends them.
bool runCalls(ProbeContext& ctx, ProbeView& view, NoxlibCalls lib,
              const std::shared_ptr<CncCalls>& calls) {
    std::thread worker([lib, calls] {
        callLibrary(lib, *calls);
        {
            std::lock_guard<std::mutex> lock(calls->mutex);
            calls->done = true;
        }
        calls->ended.notify_all();
    });
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(calls->mutex);
            if (calls->ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return calls->done; }))
                break;
        }
        view.processEvents();
        if (ctx.mEndRequest) {
            worker.detach();
            return false;
        }
    }
    worker.join();
    return true;
}

}  // namespace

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

    auto calls = std::make_shared<CncCalls>();
    calls->address = address;
    // A box that holds no port or time-out gives 0, which the library refuses.
    calls->port = static_cast<uint16_t>(Probe_ParseNumber(view.tcpPortText(), 0, 65535).value_or(0));
    calls->timeout =
        static_cast<int32_t>(Probe_ParseNumber(view.timeoutText(), -32768, 32767).value_or(0));
    calls->code = useCode ? code : "0";
    calls->optionBits = ctx.gCncOptionBits;
    if (!runCalls(ctx, view, *lib, calls)) {
        view.setWaitCursor(false);
        return false;
    }
    const CncCalls& c = *calls;
    if (c.optionRead) ctx.gCncOptionBits = c.optionBits;
    bool passed = false;
    [&] {
        if (c.allocated != 0) {
            if (c.coded && c.allocated == 7)
                ctx.prompt.show(ctx.text(150) + "\r\n" + ctx.text(151), "", foundation::kPromptOk);
            view.AddToList("Allocate Handle error=" + std::to_string(c.allocated));
            return;
        }
        if (c.option != 0) {
            view.AddToList(ctx.message(112, "Option check error=", "ｵﾌﾟｼｮﾝ確認ｴﾗｰ=") +
                           std::to_string(c.option));
            view.AddToList("");
            return;
        }
        if ((c.optionBits & 1) == 0) {
            view.AddToList(ctx.message(113, "The CNC lacks the CNC library access option.",
                                       "NCにCNCライブラリ接続オプションがありません。"));
            view.AddToList("");
            return;
        }
        if (c.info != 0) {
            view.AddToList(ctx.message(114, "Get System Information error=", "NCｼｽﾃﾑ情報取得ｴﾗｰ=") +
                           std::to_string(c.info));
            view.AddToList("");
            return;
        }
        const CncSysInfo& info = c.sysInfo;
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

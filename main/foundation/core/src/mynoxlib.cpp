/*
 * Wraps functions of the CNC library so that a failing call returns the library's code and fills
 * an LkErrInfo. LK_Allocate yields the handle that the other calls work on, and LK_Free gives it
 * back. Output values are written only on success, so a caller's old value survives a failure.
 */
#include "foundation/mynoxlib.h"

#include "foundation/dynlib.h"
#include "noxlib32.h"
#include "platform/wipe.h"

#include <cerrno>
#include <cstring>

namespace qel::foundation {
namespace {

DynamicLibrary& noxLibrary() {
    static DynamicLibrary lib("libNoxlib32.so");
    return lib;
}

template <typename Fn>
Fn bind(const char* name) {
    return reinterpret_cast<Fn>(noxLibrary().symbol(name));
}

static_assert(sizeof(SYSINFO) == sizeof(nox::SysInfo), "SYSINFO and the library's record");

}  // namespace

void LK_SetErrInfo(int32_t location, int32_t result, uint16_t handle, const std::string& text,
                   LkErrInfo& err) {
    // Saved before anything else, because the string copy and the symbol lookup below may change
    // errno.
    const int savedErrno = errno;
    err.lLocation = location;
    err.lResult = result;
    err.sText = text;
    err.lDetail = 0;
    err.lDetail2 = 0;
    // The location range picks the source of the detail: errno for 1 to 99, the CNC detail call
    // for 200 to 299, the PMC one for 300 to 399. Other locations leave both details at 0.
    if (location >= 1 && location <= 99) {
        err.lDetail = savedErrno;
    } else if (location >= 200 && location <= 299) {
        static auto fn = bind<int16_t (*)(uint16_t, nox::Detail*)>("cnc_getdtailerr");
        nox::Detail d{};
        fn(handle, &d);
        err.lDetail = d.err_no;
        err.lDetail2 = d.err_dtno;
    } else if (location >= 300 && location <= 399) {
        static auto fn = bind<int16_t (*)(uint16_t, nox::Detail*)>("pmc_getdtailerr");
        nox::Detail d{};
        fn(handle, &d);
        err.lDetail = d.err_no;
        err.lDetail2 = d.err_dtno;
    }
}

int16_t LK_Allocate(const std::string& node, uint16_t port, int32_t timeout, uint16_t& handle,
                    LkErrInfo& err) {
    static auto alloc3 = bind<int16_t (*)(const char*, uint16_t, int32_t, uint16_t*)>("cnc_allclibhndl3");
    static auto allocS =
        bind<int16_t (*)(const char*, uint16_t, const char*, int32_t, uint16_t*)>("cnc_allclibhndls");

    std::string host;
    std::string code;
    // The node is "host" or "host;code": "cell;77" gives host "cell" and code "77". A missing or
    // empty code becomes "0".
    std::size_t semi = node.find(';');
    if (semi == std::string::npos) {
        host = node;
        code = "0";
    } else {
        host = node.substr(0, semi);
        code = node.substr(semi + 1);
        if (code.empty()) code = "0";
    }

    uint16_t h = 0;
    int16_t rc = alloc3(host.c_str(), port, timeout, &h);
    int32_t location = kLkLocAllocate;
    // The code is used only after the plain call ends with EW_PROT. The location then records
    // which of the two calls gave the final result.
    if (rc == nox::EW_PROT) {
        rc = allocS(host.c_str(), port, code.c_str(), timeout, &h);
        location = kLkLocAllocateCode;
    }
    // Runs before both returns; the error text below is built from the host alone.
    wipe(code);
    if (rc == 0) {
        handle = h;
        return 0;
    }
    LK_SetErrInfo(location, rc, 0, host, err);
    return rc;
}

int16_t LK_Free(uint16_t handle, LkErrInfo& err) {
    static auto fn = bind<int16_t (*)(uint16_t)>("cnc_freelibhndl");
    int16_t rc = fn(handle);
    if (rc != 0) LK_SetErrInfo(kLkLocFree, rc, handle, std::to_string(handle), err);
    return rc;
}

int16_t LK_SetPath(uint16_t handle, int16_t path, LkErrInfo& err) {
    static auto fn = bind<int16_t (*)(uint16_t, int16_t)>("cnc_setpath");
    int16_t rc = fn(handle, path);
    if (rc != 0) LK_SetErrInfo(kLkLocSetPath, rc, handle, std::to_string(path), err);
    return rc;
}

int16_t LK_SysInfo(uint16_t handle, SYSINFO& info, LkErrInfo& err) {
    static auto fn = bind<int16_t (*)(uint16_t, nox::SysInfo*)>("cnc_sysinfo");
    nox::SysInfo raw{};
    int16_t rc = fn(handle, &raw);
    if (rc != 0) {
        LK_SetErrInfo(kLkLocSysInfo, rc, handle, "", err);
        return rc;
    }
    // The copy relies on both records having the same layout; the static_assert above checks their
    // size only.
    std::memcpy(static_cast<void*>(&info), &raw, sizeof info);
    if (info.sCnc_type[0] == 'G' && info.sCnc_type[1] == 'L') {
        info.sCnc_type[0] = '6';
        info.sCnc_type[1] = '5';
    }
    return 0;
}

int16_t LK_RdParaByte(uint16_t handle, int16_t number, uint8_t& value, LkErrInfo& err) {
    static auto fn = bind<int16_t (*)(uint16_t, int16_t, int16_t, int16_t, void*)>("cnc_rdparam");
    unsigned char record[8] = {};
    // The 6 is the length named in the error text below. The value is read from byte 4, inside
    // that length.
    int16_t rc = fn(handle, number, 0, 6, record);
    if (rc != 0) {
        LK_SetErrInfo(kLkLocRdParam, rc, handle,
                      rc == nox::EW_LENGTH ? std::string("len:6") : "Number:" + std::to_string(number), err);
        return rc;
    }
    value = record[4];
    return 0;
}

int16_t LK_RdParaByteBit(uint16_t handle, int16_t number, uint8_t& value, int16_t b, bool& bit,
                         LkErrInfo& err) {
    int16_t rc = LK_RdParaByte(handle, number, value, err);
    // A bit number outside 0 to 7 gives false and avoids an invalid shift. For value 0x0A, bit 3
    // gives true and bit 2 false.
    if (rc == 0) bit = b >= 0 && b <= 7 && (value & (1u << b)) != 0;
    return rc;
}

}  // namespace qel::foundation

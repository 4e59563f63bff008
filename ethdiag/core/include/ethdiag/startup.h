#pragma once
// The start-up steps of the diagnosis window that need no window: the language from the
// configuration store and the message file, the socket lines and the ICMP handle.
#include <cstdint>

namespace qel::ethdiag {

struct ProbeContext;
class ProbeView;
class IcmpEcho;

// The four exports of the configuration store the program calls.
struct ProbeStore {
    int32_t (*Initialize)() = nullptr;
    int32_t (*GetLanguage)() = nullptr;
    void (*Terminate)() = nullptr;
    int32_t (*GetCommonDataFolder2)(char* path, int32_t length) = nullptr;
};

// gLanguage from the store, mCommonDataFolder, gResource over the message file (a box when
// no message file is found). gLanguageMode becomes -1.
void Probe_ReadLanguage(ProbeContext& ctx, const ProbeStore& store);

// The six lines that describe the socket layer.
void Probe_SocketLines(ProbeView& view);

// Opens the echo handle; two lines when it cannot be had.
void Probe_OpenIcmp(IcmpEcho& echo, ProbeView& view);

}  // namespace qel::ethdiag

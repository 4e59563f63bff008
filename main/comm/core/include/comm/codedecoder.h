#pragma once
// The decoder of a machine's stored access code: EsDecd of the code-conversion library,
// bound by name from libVexcode.so at its first call.
#include "vexcode.h"

#include "foundation/dynlib.h"

#include <cstdint>
#include <string>

namespace qel::comm {

class CodeDecoder {
public:
    virtual ~CodeDecoder() = default;
    // 0 when record.plain now holds the code decoded from record.encoded.
    virtual int32_t EsDecd(VexcodeRecord& record) = 0;
};

// A missing library or export throws its RtError at the call.
class DlCodeDecoder : public CodeDecoder {
public:
    explicit DlCodeDecoder(std::string fileName = "libVexcode.so") : lib_(std::move(fileName)) {}
    int32_t EsDecd(VexcodeRecord& record) override;

private:
    foundation::DynamicLibrary lib_;
    void* decode_ = nullptr;
};

}  // namespace qel::comm

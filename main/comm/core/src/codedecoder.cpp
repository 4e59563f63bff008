/*
 * Hands the caller's record to EsDecd, looked up on first use and kept.
 */
#include "comm/codedecoder.h"

namespace qel::comm {

int32_t DlCodeDecoder::EsDecd(VexcodeRecord& record) {
    if (!decode_) decode_ = lib_.symbol("EsDecd");
    return reinterpret_cast<decltype(&::EsDecd)>(decode_)(&record);
}

}  // namespace qel::comm

/*
 * Encodes and decodes short texts through the codec's fixed-width record in ctx. Both public
 * functions share one routine, and each call overwrites that record.
 */
#include "conftool/textcoder.h"

#include "conftool/commain.h"
#include "conftool/confcontext.h"

#include "foundation/rterror.h"
#include "foundation/textcodec.h"

#include <exception>

namespace qel::conftool {

using namespace foundation;

namespace {

// in and out must be different strings, because out is cleared first. A codec error code returns
// false without a report; an exception is reported here.
bool convert(ConfContext& ctx, bool encode, const std::string& in, std::string& out) {
    out.clear();
    if (in.empty()) return true;
    const char* label = encode ? "TextEncoder" : "TextDecoder";
    try {
        char* record = ctx.codecRecord;
        if (encode) {
            // Plain text sits at the start of the record and encoded text right behind it; each
            // direction fills one field and reads the other.
            TextCodec_PutField(record, kCodecPlainSize, in);
            if (ctx.textCodec().EsEncd(record) != 0) return false;
            // The added NUL ends a field that is filled to its full width.
            out = comMain_TrimNull(std::string(record + kCodecPlainSize, kCodecEncodedSize) + '\0');
        } else {
            TextCodec_PutField(record + kCodecPlainSize, kCodecEncodedSize, in);
            if (ctx.textCodec().EsDecd(record) != 0) return false;
            out = comMain_TrimNull(std::string(record, kCodecPlainSize) + '\0');
        }
        return true;
    } catch (const RtError& e) {
        frmMain_ErrorReport(ctx, label, &e);
    } catch (const std::exception& e) {
        RtError err(kErrInvalidArgument, e.what());
        frmMain_ErrorReport(ctx, label, &err);
    }
    out.clear();
    return false;
}

}  // namespace

bool frmMain_TextEncoder(ConfContext& ctx, const std::string& plain, std::string& encoded) {
    return convert(ctx, true, plain, encoded);
}

bool frmMain_TextDecoder(ConfContext& ctx, const std::string& encoded, std::string& plain) {
    return convert(ctx, false, encoded, plain);
}

}  // namespace qel::conftool

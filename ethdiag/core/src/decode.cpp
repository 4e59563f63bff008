/*
 * Turns an encoded value back into plain text through the context's text codec, using one
 * fixed-size record for both forms.
 */
#include "ethdiag/decode.h"

#include "ethdiag/probecontext.h"

#include "foundation/promptservice.h"
#include "foundation/rterror.h"
#include "foundation/textcodec.h"
#include "platform/wipe.h"

#include <cstring>
#include <exception>

namespace qel::ethdiag {

using namespace foundation;

// A non-zero codec result gives false without a prompt, while an exception shows its text; in both
// cases decoded stays empty.
bool Form1_DecodePassedValue(ProbeContext& ctx, const std::string& encoded, std::string& decoded) {
    decoded.clear();
    char record[kCodecRecordSize];
    std::memset(record, 0, sizeof record);
    bool ok = false;
    try {
        // The encoded field starts kCodecPlainSize bytes in, behind the plain field that is read
        // back below.
        TextCodec_PutField(record + kCodecPlainSize, kCodecEncodedSize, encoded);
        if (ctx.textCodec().EsDecd(record) == 0) {
            decoded = TextCodec_PlainField(record);
            ok = true;
        }
    } catch (const RtError& e) {
        ctx.prompt.show(e.description, "", kPromptOk);
    } catch (const std::exception& e) {
        ctx.prompt.show(e.what(), "", kPromptOk);
    }
    // The plain text lives only in its box.
    wipe(record, sizeof record);
    return ok;
}

}  // namespace qel::ethdiag

/*
 * Chooses the texts shown to the user and answers questions about the option mask.
 */
#include "ethdiag/probecontext.h"

#include "ethdiag/svcutl.h"

#include "foundation/resource.h"
#include "foundation/textcodec.h"

namespace qel::ethdiag {

ProbeContext::ProbeContext(foundation::PromptService& prompt) : prompt(prompt) {}
ProbeContext::~ProbeContext() = default;

std::string ProbeContext::text(int32_t n) const {
    if (!gResource) return "(" + std::to_string(n) + ")";
    return gResource->LoadString(n);
}

std::string ProbeContext::message(int32_t n, const std::string& english, const std::string& japanese) const {
    // -1 takes the text from the resource, 0 the Japanese one, anything else the English one.
    if (gLanguageMode == -1) return text(n);
    return gLanguageMode == 0 ? japanese : english;
}

foundation::TextCodec& ProbeContext::textCodec() {
    static foundation::VexcodeCodec library;
    return codec ? *codec : library;
}

// All the given bits must be set: mask 5 does not satisfy bits 6, although they share bit 4.
bool Form1_IsMaskBitSet(const ProbeContext& ctx, int32_t bits) { return (ctx.OptionMask & bits) == bits; }

void Form1_SetMaskBits(ProbeContext& ctx, int32_t bits) { ctx.OptionMask |= bits; }

bool Form1_IsOptionMask_HideQ7Test(const ProbeContext& ctx) { return Form1_IsMaskBitSet(ctx, kOptHideServerTabs); }

}  // namespace qel::ethdiag

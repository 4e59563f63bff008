/*
 * Serves language texts from one Resource per context, created on first need and owned by the
 * context until it is terminated. A text requested after that creates a new Resource on which
 * Initialize has not run.
 */
#include "foundation/maincontext.h"

#include "foundation/promptservice.h"

namespace qel::foundation {
namespace {

Resource& resource(MainContext& ctx) {
    if (!ctx.gResource) ctx.gResource = std::make_unique<Resource>(&ctx.prompt);
    return *ctx.gResource;
}

}  // namespace

void Resource2_InitResource(MainContext& ctx, int32_t language, const std::string& commonDataFolder,
                            const std::string& programName) {
    Resource& res = resource(ctx);
    if (!res.Initialize(language, commonDataFolder, programName))
        ctx.prompt.show("Loading language data is failed\r\n" + res.mErrorMessage, "", kPromptOk);
}

std::string Resource2_GetResString(MainContext& ctx, int32_t n) { return resource(ctx).LoadString(n); }

void Resource2_TermResource(MainContext& ctx) {
    if (!ctx.gResource) return;
    ctx.gResource->Terminate();
    ctx.gResource.reset();
}

clsCncDataCol::TextFn Resource2_TextFn(MainContext& ctx) {
    // The returned function keeps a reference to ctx and must not outlive it.
    return [&ctx](int32_t n) { return Resource2_GetResString(ctx, n); };
}

}  // namespace qel::foundation

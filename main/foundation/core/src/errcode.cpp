/*
 * Builds message boxes for numbered error codes from a table, so that a new message needs a row
 * and not new code. ErrCode_Compose finds the row, splits the caller's detail at "|" and joins the
 * row's parts into text and title; ErrCode_ShowMessage shows the result.
 */
#include "foundation/errcode.h"

#include "foundation/errtext.h"
#include "foundation/maincontext.h"
#include "foundation/ncservices.h"
#include "foundation/promptservice.h"
#include "foundation/scruty.h"
#include "foundation/struty.h"

#include <cstdio>
#include <initializer_list>

namespace qel::foundation {
namespace {

// Parts of a box text: a text number (positive) or one of these.
enum Part : int32_t {
    ET = -1,    // the run-time error's description
    CR = -2,    // one carriage return
    D1 = -3,    // first "|" field of the detail
    D2 = -4,
    D3 = -5,
    DET = -6,   // the whole detail
    S513 = -7,  // text 513 with its "#" replaced by D1
    HEX = -8,   // ErrCode_HexText of the run-time error number
};

// Tested before the resource lookup, so 0 cannot serve as the number of a title text.
constexpr int32_t kCaption = 0;  // title: the calling dialog's caption

struct CodeRow {
    int32_t code;
    int32_t title;
    // The list only refers to its numbers, which live as long as the static table. Rows are
    // therefore handled by pointer and not built inside functions.
    std::initializer_list<int32_t> parts;
};

// Row 8218 with detail "abc" gives text 491, two carriage returns, text 516 and then "abc", under
// title text 484.
const CodeRow kCodes[] = {
    {8212, 483, {ET, CR, 713, CR, 715, CR, CR, 512, DET}},
    {8213, 483, {489, CR, CR, 449, D1, CR, CR, 512, D2}},
    {8214, 484, {ET, CR, 714, CR, CR, 514, D1, CR, CR, 515, D2}},
    {8215, 484, {490, CR, ET, CR, CR, 512, DET}},
    {8216, 484, {514, D2, CR, CR, 515, D3, CR, CR, S513}},
    {8217, 484, {489, CR, CR, 449, D1, CR, CR, 512, D2}},
    {8218, 484, {491, CR, CR, 516, DET}},
    {8219, kCaption, {492}},
    {8220, kCaption, {493}},
    {8221, kCaption, {494}},
    {8222, 485, {ET, CR, 715, CR, CR, 517, D1, CR, CR, 518, D2}},
    {8223, 485, {495, CR, CR, 449, D1, CR, CR, 521, D2}},
    {8224, 485, {496, CR, CR, 449, D1, CR, CR, 522, D2}},
    {8225, 485, {497, CR, CR, 449, D1, CR, CR, 512, D2}},
    {8226, kCaption, {498}},
    {8227, kCaption, {499}},
    {8228, kCaption, {500}},
    {8229, 486, {501, CR, CR, 449, D1, CR, CR, 521, D2}},
    {8230, 486, {502, CR, CR, 449, D1, CR, CR, 522, D2}},
    {8231, 486, {503, CR, CR, 449, D1, CR, CR, 512, D2}},
    {8232, 486, {504, CR, CR, 449, D1, CR, CR, 512, D2}},
    {8233, 486, {ET, CR, 715, CR, CR, 519, D1, CR, CR, 520, D2}},
    {8234, 486, {505, CR, ET, CR, 715, CR, CR, 512, DET}},
    {8235, kCaption, {506}},
    {8236, 487, {ET, CR, 714, CR, CR, 523, D1}},
    {8237, kCaption, {509}},
    {8238, kCaption, {511}},
    {8239, 483, {ET, CR, 713, CR, CR, 512, DET}},
    {8240, 485, {ET, CR, CR, 517, D1, CR, CR, 518, D2}},
    {8241, 486, {ET, CR, CR, 519, D1, CR, CR, 520, D2}},
    {8247, 486, {505, CR, ET, CR, CR, 512, DET}},
    {8480, kCaption, {507}},
    {8481, kCaption, {508}},
};

// Used for codes without a row. HEX shows the run-time error's number, not the code that was asked
// for.
const CodeRow kUndefined = {0, 447, {541, CR, CR, 448, HEX}};

}  // namespace

std::string ErrCode_HexText(int32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<uint32_t>(n));
    return buf;
}

ErrCodeBox ErrCode_Compose(MainContext& ctx, const SessionState& state, const DialogCaptions& captions,
                           const ErrCodeCall& call) {
    const CodeRow* row = &kUndefined;
    for (const CodeRow& r : kCodes)
        if (r.code == call.code) row = &r;

    // A copy is split because the tokenizer works on the string it is given, while DET needs the
    // whole detail.
    std::string rest = call.detail;
    std::string d[3];
    for (std::string& field : d) field = ScrUty_GetNextToken(rest, "|");

    // The error is optional. Without one, ET adds nothing and HEX prints 0x0.
    const std::string errText = call.error ? ErrText(*call.error, languageInUse(ctx)) : std::string();
    const int32_t errNumber = call.error ? call.error->number : 0;

    ErrCodeBox box;
    // The caller chooses the buttons; the warning flag is added to every box.
    box.flags = call.buttons | kPromptWarning;
    if (row->title == kCaption)
        box.title = state.gCommDialogActive ? captions.commCaption() : captions.fileCaption();
    else
        box.title = Resource2_GetResString(ctx, row->title);
    for (int32_t part : row->parts) {
        switch (part) {
        case ET: box.text += errText; break;
        case CR: box.text += '\r'; break;
        case D1: box.text += d[0]; break;
        case D2: box.text += d[1]; break;
        case D3: box.text += d[2]; break;
        case DET: box.text += call.detail; break;
        case S513: {
            std::string t = Resource2_GetResString(ctx, 513);
            // The "#" is replaced in a local copy, before the text joins the box, so a "#"
            // elsewhere in the message is left alone.
            StrUty_ReplaceSharp(t, d[0]);
            box.text += t;
            break;
        }
        case HEX: box.text += ErrCode_HexText(errNumber); break;
        // Other values are resource text numbers. This is why the members of Part are negative: a
        // positive one would hide a text.
        default: box.text += Resource2_GetResString(ctx, part); break;
        }
    }
    return box;
}

int32_t ErrCode_ShowMessage(MainContext& ctx, const SessionState& state, const DialogCaptions& captions,
                            const ErrCodeCall& call) {
    ErrCodeBox box = ErrCode_Compose(ctx, state, captions, call);
    // Returns the prompt's answer, so callers can act on the button chosen.
    return ctx.prompt.show(box.text, box.title, box.flags);
}

}  // namespace qel::foundation

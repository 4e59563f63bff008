/*
 * Runs one QelCommLib from start to end, with its four collaborators either owned here or lent by
 * the caller. start() builds it, routes the library's notices to the prompt service and returns
 * the result of the initialisation. end() undoes these steps in reverse order and does nothing
 * when no start came before.
 */
#include "comm/ui/transferstart.h"

#include "foundation/maincontext.h"
#include "foundation/promptservice.h"

namespace qel::comm::ui {

namespace {

// A notice of the library (a missing message file): OK only, no icon, as plain text.
void showNotice(void* context, const char* caption, const char* text) {
    static_cast<foundation::PromptService*>(context)->show(text ? text : "", caption ? caption : "",
                                                             foundation::kPromptOk);
}

}  // namespace

struct QelCommTransferStart::Owned {
    DlTransferLibrary lib;
    QtEventPump pump;
    DlCncDirect direct;
    DlCodeDecoder decoder;
};

// Members are initialised in the order the class declares them, so owned_ has to be declared ahead
// of the references taken from it.
QelCommTransferStart::QelCommTransferStart()
    : owned_(std::make_unique<Owned>()), lib_(owned_->lib), pump_(owned_->pump), direct_(owned_->direct),
      decoder_(owned_->decoder) {}

QelCommTransferStart::QelCommTransferStart(TransferLibrary& lib, EventPump& pump, CncDirect& direct,
                                           CodeDecoder& decoder)
    : lib_(lib), pump_(pump), direct_(direct), decoder_(decoder) {}

QelCommTransferStart::~QelCommTransferStart() = default;

bool QelCommTransferStart::start(foundation::MainContext& ctx, foundation::SessionState& session, int32_t language,
                                 const std::string& messageFolder) {
    comm_ = std::make_unique<QelCommLib>(ctx, session, lib_, pump_, direct_, decoder_);
    try {
        // Set before QelComm_Initialize, so a notice raised during the start already reaches the
        // prompt; ctx.prompt must live until end() clears the handler.
        lib_.QelComm_SetNotifyHandler(&showNotice, &ctx.prompt);
    } catch (const std::exception&) {
        // A library that cannot be bound is reported by the start itself.
    }
    return comm_->QelComm_Initialize(language, messageFolder);
}

void QelCommTransferStart::end() {
    if (!comm_) return;
    comm_->QelComm_End();
    try {
        lib_.QelComm_SetNotifyHandler(nullptr, nullptr);
    } catch (const std::exception&) {
    }
    comm_.reset();
}

}  // namespace qel::comm::ui

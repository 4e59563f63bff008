#pragma once
// QelMain's start and end of the transfer library: the library's notices go to the prompt
// service, then the library starts with the language and the Language folder; at the close
// it ends, cancelling and waiting for every job.
#include "comm/cncdirect.h"
#include "comm/codedecoder.h"
#include "comm/commlib.h"
#include "comm/transferlibrary.h"
#include "comm/ui/qteventpump.h"
#include "window/transferstart.h"

#include "foundation/ncservices.h"

#include <memory>

namespace qel::comm::ui {

class QelCommTransferStart : public window::TransferStart {
public:
    // The program's bindings: libQelComm.so, the Qt event pump, libNoxlib32.so, libVexcode.so.
    QelCommTransferStart();
    // Given bindings (tests).
    QelCommTransferStart(TransferLibrary& lib, EventPump& pump, CncDirect& direct, CodeDecoder& decoder);
    ~QelCommTransferStart() override;

    // The wrappers work on the window's session values.
    bool start(foundation::MainContext& ctx, foundation::SessionState& session, int32_t language,
               const std::string& messageFolder) override;
    void end() override;

    // The program's wrappers between start and end (null outside).
    QelCommLib* comm() override { return comm_.get(); }

private:
    struct Owned;
    std::unique_ptr<Owned> owned_;
    TransferLibrary& lib_;
    EventPump& pump_;
    CncDirect& direct_;
    CodeDecoder& decoder_;
    std::unique_ptr<QelCommLib> comm_;
};

}  // namespace qel::comm::ui

#pragma once
// The transfer library's start with the language and the folder of its message files, and
// its end at the close (after the window saved its settings, before the shut-down).
#include <cstdint>
#include <string>

namespace qel::foundation {
struct MainContext;
struct SessionState;
}  // namespace qel::foundation
namespace qel::comm {
class QelCommLib;
}

namespace qel::window {

class TransferStart {
public:
    virtual ~TransferStart() = default;
    virtual bool start(foundation::MainContext& ctx, foundation::SessionState& session, int32_t language,
                       const std::string& messageFolder) = 0;
    virtual void end() = 0;
    // The wrappers between start and end; null when the program runs without them.
    virtual comm::QelCommLib* comm() { return nullptr; }
};

// A start that always succeeds, for builds that run without the transfer library.
class PendingTransferStart : public TransferStart {
public:
    bool start(foundation::MainContext&, foundation::SessionState&, int32_t, const std::string&) override {
        return true;
    }
    void end() override {}
};

}  // namespace qel::window

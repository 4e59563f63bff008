// Every window test runs with this rule: a CNC call that would open a command of its own, or
// a call of the window's FTP clients outside every command (a road from the window to the
// CNC or its data server that no command holds), fails the test.
#include "comm/commlib.h"
#include "window/ftpconnection.h"

#include <gtest/gtest.h>

namespace {

struct StrayCalls : ::testing::Environment {
    void SetUp() override {
        qel::comm::QelCommLib::setStrayCallHook([](const std::string& routine) {
            ADD_FAILURE() << "a CNC call outside every command: " << routine;
        });
        qel::window::FtpConnection::setStrayCallHook([](const std::string& call) {
            ADD_FAILURE() << "an FTP call outside every command: " << call;
        });
    }
    void TearDown() override {
        qel::comm::QelCommLib::setStrayCallHook({});
        qel::window::FtpConnection::setStrayCallHook({});
    }
};

[[maybe_unused]] ::testing::Environment* const kStrayCalls = ::testing::AddGlobalTestEnvironment(new StrayCalls);

}  // namespace

// Every window test runs with this rule: a CNC call that would open a command of its own (a
// road from the window to the CNC that no command holds) fails the test.
#include "comm/commlib.h"

#include <gtest/gtest.h>

namespace {

struct StrayCalls : ::testing::Environment {
    void SetUp() override {
        qel::comm::QelCommLib::setStrayCallHook([](const std::string& routine) {
            ADD_FAILURE() << "a CNC call outside every command: " << routine;
        });
    }
    void TearDown() override { qel::comm::QelCommLib::setStrayCallHook({}); }
};

[[maybe_unused]] ::testing::Environment* const kStrayCalls = ::testing::AddGlobalTestEnvironment(new StrayCalls);

}  // namespace

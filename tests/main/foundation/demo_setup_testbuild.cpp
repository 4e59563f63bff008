// qel_demo_setup as the tests run it: its start rules kept to one test.
//   QEL_TEST_INSTANCE_SCOPE  the instance-name scope (see InstanceGuard) of the programs it
//                    looks for; unset: the programs' own names
//   QEL_TEST_MACHINE_ROOT  a folder whose "run/user" and "tmp" stand for the machine's where
//                    the instance locks are looked for (see userfolders::rootsBelow); unset:
//                    the machine's
#include "foundation/demo/demosetup.h"

#include <cstdlib>
#include <string>

namespace {

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    qel::foundation::demo::DemoSetupHooks hooks;
    hooks.instanceScope = envText("QEL_TEST_INSTANCE_SCOPE");
    hooks.machineRoot = envText("QEL_TEST_MACHINE_ROOT");
    return qel::foundation::demo::DemoSetup_Run(argc, argv, hooks);
}

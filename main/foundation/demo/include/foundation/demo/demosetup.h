#pragma once
// The demonstration installation of the run command (see the README), as qel_demo_setup
// prepares it.
#include <string>

namespace qel::foundation::demo {

struct DemoSetupHooks {
    // Kept empty by the program, which looks only for the user's own QelMain and QelConf. A
    // test build gives the instance-name scope (see InstanceGuard) and the folder that stands
    // for "/" where the instance locks lie (userfolders::rootsBelow) of one test, so that its
    // check meets only that test's instances.
    std::string instanceScope;
    std::string machineRoot;
};

// The program's run; the process's exit code. argv as main gets it:
//   --port N [--app-folder DIR]  prepares the installation, or keeps the one there and only
//                                points machine 1 at port N; 3 while QelMain or QelConf runs,
//                                and nothing changes
//   --check                      0 when neither runs; 3, with the name of the one that runs on
//                                standard output, when one does
int DemoSetup_Run(int argc, char** argv, const DemoSetupHooks& hooks = {});

}  // namespace qel::foundation::demo

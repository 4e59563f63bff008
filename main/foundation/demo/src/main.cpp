// qel_demo_setup, as the run command starts it: it looks only for the user's own programs.
#include "foundation/demo/demosetup.h"

int main(int argc, char** argv) { return qel::foundation::demo::DemoSetup_Run(argc, argv); }

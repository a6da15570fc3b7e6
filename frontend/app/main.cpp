#include "platform/modules.h"
#include "run_host.h"
#include "startup.h"

int main(int argc, char** argv) {
    plat::module_register_image("VSLDIAG.EXE");
    HeadlessHost host;
    return ExitStatus(OwlMain(argc, argv, host));
}

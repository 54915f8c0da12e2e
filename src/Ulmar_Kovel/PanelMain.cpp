#include "Ulmar_Kovel/Shell/PanelSetup.h"

// Entry of the panel program, loaded by the executable when it is not a hook process.
extern "C" __attribute__((visibility("default"))) int ulmarKovelPanelMain(int argc, char** argv) {
    return ulmar::runPanelProgram(argc, argv);
}

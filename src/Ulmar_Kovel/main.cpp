/*
 * A permission-hook call runs the hook; any other launch loads the panel library beside the
 * executable and calls its entry function.
 */
#include "Ulmar_Kovel/PermissionHook.h"

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

// The panel program is loaded from the library beside the executable.
int runPanel(int argc, char** argv) {
    char self[PATH_MAX];
    // readlink adds no terminating null, so its length is used; on failure argv[0] stands in.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder =
        length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string(argv[0]);
    folder = folder.substr(0, folder.rfind('/') + 1);
    // Tried in order; a library lacking the entry symbol is skipped too.
    for (const char* candidate : {"libulmar-kovel-panel.so", "../lib/libulmar-kovel-panel.so"}) {
        void* panel = dlopen((folder + candidate).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!panel) continue;
        using Entry = int (*)(int, char**);
        if (auto entry = reinterpret_cast<Entry>(dlsym(panel, "ulmarKovelPanelMain")))
            return entry(argc, argv);
    }
    std::fprintf(stderr, "ulmar-kovel: the panel library cannot be loaded: %s\n", dlerror());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (ulmar::isPermissionHookInvocation(argc, argv)) return ulmar::runPermissionHook();
    return runPanel(argc, argv);
}

// Prints what a cleanup would free on this machine (the preview's items as JSON), then the
// installed programs and the leftovers of one of them. Removes nothing.
//
//   cleanup-preview [program]   program: a path, bundle identifier or name; default the first

#include "BrennCore/Cleanup/Cleanup.h"
#include "BrennCore/Cleanup/Uninstall.h"
#include "BrennCore/Guard/BrennConfig.h"
#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/RequestFolders.h"

#include <iostream>

using namespace ulmar;

int main(int argc, char** argv) {
    bool leave = BrennStore::cleanupUserFoldersEnabled();
    auto items = Cleanup::preview(BrennConfig::load(), leave, 60);
    std::cout << "preview (user folders " << (leave ? "allowed" : "not allowed") << "):\n"
              << BrennStore::coder.encode(items).value_or("[]") << "\n\n";

    auto apps = Uninstall::listApps(true);
    std::cout << "installed programs (" << apps.size() << "):\n"
              << BrennStore::coder.encode(apps).value_or("[]") << "\n\n";
    std::optional<Uninstall::App> chosen;
    if (argc > 1)
        chosen = Uninstall::findApp(argv[1], apps);
    else if (!apps.empty())
        chosen = apps.front();
    if (!chosen) {
        std::cout << "no program to look for leftovers of\n";
        return 0;
    }
    auto leftovers = Uninstall::findLeftovers(*chosen, apps, true, Uninstall::homePath(), 60);
    std::cout << "leftovers of " << chosen->name << " (" << chosen->path << "):\n"
              << BrennStore::coder.encode(leftovers).value_or("[]") << "\n";
    return 0;
}

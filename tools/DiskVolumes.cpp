// The volume list as the disk-usage scan and the folder mover see it, and the raw properties
// of every mounted volume the reader does not hide.

#include "BrennCore/Disks/DiskUsage.h"
#include "BrennCore/Store/BrennStore.h"
#include "Platform/Volumes.h"

#include <cstdio>
#include <iostream>

using namespace ulmar;

int main() {
    auto coder = json::Coder{json::DateForm::iso8601, {.pretty = true, .escapeSlash = false}};
    std::cout << "listVolumes:\n" << coder.encode(DiskUsage::listVolumes()).value_or("?") << "\n";
    std::cout << "visible mounts:\n";
    if (auto all = platform::VolumeReader().mountedVolumes(true))
        for (const auto& v : *all)
            std::printf("  %s  name=%s total=%lld available=%lld local=%d readOnly=%d internal=%s "
                        "format=%s\n",
                        v.path.c_str(), v.name.value_or("-").c_str(),
                        static_cast<long long>(v.totalCapacity.value_or(-1)),
                        static_cast<long long>(v.availableCapacity.value_or(-1)),
                        v.isLocal.value_or(true), v.isReadOnly.value_or(false),
                        v.isInternal ? (*v.isInternal ? "yes" : "no") : "unknown",
                        v.formatDescription.value_or("").c_str());
    std::printf("home: %s, full disk access: %s\n", DiskUsage::homePath().c_str(),
                DiskUsage::hasFullDiskAccess() ? "yes" : "no");
    return 0;
}

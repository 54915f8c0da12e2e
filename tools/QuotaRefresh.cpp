// Runs one quota refresh of this machine's AI tools into the data folder and prints each
// provider as the panel names it: its windows, or the error text of its last ask.
//
//   quota-refresh [max-age-seconds] [provider-id...]

#include "BrennCore/Quota/AIQuotaReader.h"

#include <charconv>
#include <iostream>

using namespace ulmar;

int main(int argc, char** argv) {
    double maxAge = 0;
    std::vector<std::string> ids;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        double value = 0;
        auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
        if (i == 1 && ec == std::errc{} && end == arg.data() + arg.size())
            maxAge = value;
        else
            ids.emplace_back(arg);
    }
    if (ids.empty()) ids = AIQuota::providerIDs();

    std::cout << "data folder: " << AIQuotaReader::fileURL().parent_path().string() << "\n";
    auto providers = AIQuotaReader::refresh(ids, AIQuotaReader::Sources::standard(), maxAge);
    for (const auto& id : ids)
        if (!AIQuota::provider(id, providers))
            std::cout << id << ": not stored (never read, and nothing found now)\n";
    for (const auto& p : providers) {
        std::cout << p.name() << " (" << p.id << "):";
        for (const auto& w : p.windows)
            std::cout << " " << w.id() << " " << w.remaining << "%"
                      << (w.resets ? " resets " + iso8601Text(*w.resets) : "");
        if (p.readAt) std::cout << " read " << iso8601Text(*p.readAt);
        if (p.error) std::cout << " error \"" << *p.error << "\"";
        std::cout << "\n";
    }
    return 0;
}

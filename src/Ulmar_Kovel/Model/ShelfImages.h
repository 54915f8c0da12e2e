#pragma once

#include "BrennCore/Shelf/Shelf.h"

namespace ulmar {

/// The shelf's image work done with Qt's image readers, writers and PDF writer.
class ShelfImages final : public Shelf::ImageWork {
public:
    static ShelfImages& shared();

    std::optional<Info> info(const std::filesystem::path& image) override;
    std::optional<int> writePDF(const std::filesystem::path& pdf,
                                const std::vector<Page>& pages) override;
    bool writeScaled(const std::filesystem::path& image, const std::filesystem::path& copy,
                     int maxSide, double quality) override;
};

} // namespace ulmar

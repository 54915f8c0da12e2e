#pragma once

#include "BrennCore/Shelf/Shelf.h"

namespace ulmar {

/// The shelf's image work done by Qt's image readers and PDF writer; safe off the main thread.
/// Only regular files are read (a pipe named like a picture would block the reader), and Qt's
/// allocation limit bounds what one image may take.
class QtImageWork final : public Shelf::ImageWork {
public:
    static QtImageWork& shared();

    std::optional<Info> info(const std::filesystem::path& image) override;
    std::optional<int> writePDF(const std::filesystem::path& pdf,
                                const std::vector<Page>& pages) override;
    bool writeScaled(const std::filesystem::path& image, const std::filesystem::path& copy,
                     int maxSide, double quality) override;
};

} // namespace ulmar

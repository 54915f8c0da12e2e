#pragma once

#include <filesystem>
#include <string>

namespace ulmar::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    /// Writes a file below the folder (parents created) and returns its path.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path path_;
};

/// Reads a whole file; empty when missing.
std::string readText(const std::filesystem::path& file);

/// POSIX permission bits of a path.
unsigned permissions(const std::filesystem::path& path);

} // namespace ulmar::test

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace ulmar {

class TranscriptLines;

/// A transcript opened for reading. Reads go by bounded chunks: an unfinished line is given up
/// past a limit, and the bytes of a line that no needle selects are not kept.
class TranscriptFile {
public:
    struct Limits {
        std::size_t chunk = 4'194'304;   ///< bytes per read
        std::size_t giveUp = 16'777'216; ///< a line still unfinished beyond this is skipped
    };

    /// The byte sequences that select a new line for parsing.
    static constexpr std::array<std::string_view, 6> needles = {
        "custom-title", "last-prompt", "update_plan", "TodoWrite", "TaskCreate", "TaskUpdate"};

    /// Receives one selected line; TranscriptLines::padding readable bytes follow it.
    using LineSink = std::function<void(std::string_view line)>;

    /// Reads keep their largest buffer for the next read on the same thread, so that a scan
    /// touches fresh memory once; this gives it back.
    static void letGoOfBuffers();

    /// Opens a regular file for reading; nothing for anything else (a pipe would block).
    static std::optional<TranscriptFile> open(const std::filesystem::path& path);
    TranscriptFile(TranscriptFile&& other) noexcept;
    TranscriptFile& operator=(TranscriptFile&&) = delete;
    ~TranscriptFile();

    /// The size found by seeking to the end; 0 when that fails.
    std::uint64_t size() const;

    /// Reads on from `offset` while `offset` plus the unfinished line's bytes is below `size`,
    /// handing every complete, non-empty line that holds a needle to `selected`. `offset` moves
    /// past each newline consumed and past a given-up line. False when a read failed.
    bool readNewLines(std::uint64_t& offset, std::uint64_t size, const LineSink& selected,
                      const Limits& limits) const;

    /// The last `budget` bytes' complete lines that mark a user or assistant line and parse as
    /// JSON objects, less sidechain lines, appended to `lines`. True when the window began at
    /// the start of the file (or nothing could be read).
    bool readTail(std::size_t budget, TranscriptLines& lines) const;

private:
    explicit TranscriptFile(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

} // namespace ulmar

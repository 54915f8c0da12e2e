#include "SessionCore/Transcripts/TranscriptFile.h"

#include "SessionCore/Transcripts/TranscriptLines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ulmar {

namespace {

constexpr std::size_t longestNeedle = [] {
    std::size_t longest = 0;
    for (auto needle : TranscriptFile::needles)
        longest = std::max(longest, needle.size());
    return longest;
}();

bool needleAt(const char* at, const char* end) {
    for (auto needle : TranscriptFile::needles)
        if (static_cast<std::size_t>(end - at) >= needle.size() &&
            std::memcmp(at, needle.data(), needle.size()) == 0)
            return true;
    return false;
}

// The first position in [at, end) where a whole needle starts, or nullptr.
const char* findNeedle(const char* at, const char* end) {
#if defined(__SSE2__)
    // A position is a candidate when it holds a needle's first two bytes and the byte at the
    // needle's last position matches too; candidates are then compared whole.
    constexpr auto& needles = TranscriptFile::needles;
    constexpr std::size_t width = 16;
    auto load = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i firsts[needles.size()], seconds[needles.size()], lasts[needles.size()];
    for (std::size_t k = 0; k < needles.size(); ++k) {
        firsts[k] = _mm_set1_epi8(needles[k][0]);
        seconds[k] = _mm_set1_epi8(needles[k][1]);
        lasts[k] = _mm_set1_epi8(needles[k].back());
    }
    while (static_cast<std::size_t>(end - at) >= width + longestNeedle - 1) {
        const __m128i head = load(at), next = load(at + 1);
        __m128i hits = _mm_setzero_si128();
        for (std::size_t k = 0; k < needles.size(); ++k) {
            __m128i start =
                _mm_and_si128(_mm_cmpeq_epi8(head, firsts[k]), _mm_cmpeq_epi8(next, seconds[k]));
            __m128i last = _mm_cmpeq_epi8(load(at + needles[k].size() - 1), lasts[k]);
            hits = _mm_or_si128(hits, _mm_and_si128(start, last));
        }
        for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(hits)); bits != 0;
             bits &= bits - 1) {
            const char* candidate = at + __builtin_ctz(bits);
            if (needleAt(candidate, end)) return candidate;
        }
        at += width;
    }
#endif
    for (; at < end; ++at)
        if (needleAt(at, end)) return at;
    return nullptr;
}

// Memory for reads. A fresh process pays a page fault for the first touch of every 4 KiB page,
// and on a virtual machine the faults of a few large buffers cost more than reading the whole
// transcripts: large buffers ask for huge pages where the system grants them on request.
class Pages {
public:
    static constexpr std::size_t huge = 2u << 20;

    Pages() = default;
    explicit Pages(std::size_t size) {
        if (size >= huge) {
            // Whole huge pages where they fit, small pages for the rest: no memory is wasted.
            constexpr std::size_t page = 4096;
            std::size_t rounded = (size + page - 1) / page * page;
            if (spare().mapped_ >= rounded) { // already touched: no faults, no zeroing
                *this = std::move(spare());
                return;
            }
            spare() = Pages(); // too small: not held beside the new block
            void* area = ::mmap(nullptr, rounded + huge, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (area != MAP_FAILED) {
                // Aligned to a huge page, the rest of the area given back.
                auto start = reinterpret_cast<std::uintptr_t>(area);
                std::uintptr_t aligned = (start + huge - 1) / huge * huge;
                if (aligned > start) ::munmap(area, aligned - start);
                if (std::size_t tail = start + rounded + huge - (aligned + rounded))
                    ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
                data_ = reinterpret_cast<char*>(aligned);
                mapped_ = rounded;
                ::madvise(data_, rounded, MADV_HUGEPAGE);
                return;
            }
        }
        data_ = new char[size];
    }
    Pages(Pages&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), mapped_(std::exchange(other.mapped_, 0)) {}
    Pages& operator=(Pages&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            mapped_ = std::exchange(other.mapped_, 0);
        }
        return *this;
    }
    ~Pages() { release(); }
    char* get() const { return data_; }

    /// The large block this thread keeps between reads.
    static Pages& spare() {
        thread_local Pages kept;
        return kept;
    }

private:
    void release() {
        // The larger block is kept for the next read; the spare itself is given back.
        if (mapped_ && this != &spare() && mapped_ > spare().mapped_) {
            std::swap(data_, spare().data_);
            std::swap(mapped_, spare().mapped_);
        }
        if (mapped_)
            ::munmap(data_, mapped_);
        else
            delete[] data_;
        data_ = nullptr;
        mapped_ = 0;
    }
    char* data_ = nullptr;
    std::size_t mapped_ = 0; ///< bytes mapped, 0 for memory from the heap
};

// Bytes with padding after them for the JSON parser, kept below a ceiling. Dropping bytes at
// the front moves nothing: the content is moved only when room at the back runs out.
class Buffer {
public:
    explicit Buffer(std::size_t ceiling) : ceiling_(ceiling) {}

    char* data() { return data_.get() + head_; }
    std::size_t size() const { return size_; }

    // Room for `more` bytes after the content; returns where they go.
    char* reserve(std::size_t more) {
        std::size_t needed = size_ + more + TranscriptLines::padding;
        if (head_ + needed > capacity_) {
            if (needed <= capacity_) {
                std::memmove(data_.get(), data(), size_);
            } else {
                std::size_t capacity = std::max(needed, std::min(capacity_ * 2, ceiling_));
                Pages bigger(capacity);
                if (size_ > 0) std::memcpy(bigger.get(), data(), size_);
                data_ = std::move(bigger);
                capacity_ = capacity;
            }
            head_ = 0;
        }
        return data() + size_;
    }
    // Takes `count` reserved bytes into the content; the padding after it reads as zeros.
    void grow(std::size_t count) {
        size_ += count;
        std::memset(data() + size_, 0, TranscriptLines::padding);
    }
    void dropFront(std::size_t count) {
        head_ += count;
        size_ -= count;
    }
    void clear() { head_ = size_ = 0; }

private:
    Pages data_;
    std::size_t head_ = 0, size_ = 0, capacity_ = 0, ceiling_;
};

// Reads up to `count` bytes at `at`, fewer only at the end of the file; -1 when a read fails.
std::int64_t readAt(int descriptor, char* into, std::size_t count, std::uint64_t at) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::pread(descriptor, into + done, count - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// Hands every line of [begin, end) that holds a needle to `selected`; the range ends in a newline.
void forEachSelectedLine(const char* begin, const char* end,
                         const TranscriptFile::LineSink& selected) {
    const char* cursor = begin;
    while (const char* hit = findNeedle(cursor, end)) {
        auto before = static_cast<const char*>(::memrchr(cursor, '\n', hit - cursor));
        const char* lineStart = before ? before + 1 : cursor;
        auto lineEnd = static_cast<const char*>(std::memchr(hit, '\n', end - hit));
        selected(std::string_view(lineStart, lineEnd - lineStart));
        cursor = lineEnd + 1;
    }
}

} // namespace

void TranscriptFile::letGoOfBuffers() {
    Pages::spare() = Pages();
}

std::optional<TranscriptFile> TranscriptFile::open(const std::filesystem::path& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    return TranscriptFile(descriptor);
}

TranscriptFile::TranscriptFile(TranscriptFile&& other) noexcept : descriptor_(other.descriptor_) {
    other.descriptor_ = -1;
}

TranscriptFile::~TranscriptFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::uint64_t TranscriptFile::size() const {
    off_t end = ::lseek(descriptor_, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// Consumes exactly what a plain reader would: reads of `chunk` bytes at offset plus the pending
// bytes, lines taken up to the last newline of the pending bytes, and pending bytes beyond
// `giveUp` without a newline skipped. Unlike a plain reader it keeps the bytes after the last
// newline instead of reading them again, and keeps only the tail of an unfinished line that
// holds no needle (such a line is read again whole if a needle turns up before its newline).
// Reads stop at `size`: what was appended since is read by the next pass.
bool TranscriptFile::readNewLines(std::uint64_t& offset, std::uint64_t size,
                                  const LineSink& selected, const Limits& limits) const {
    const std::size_t chunk = std::max<std::size_t>(limits.chunk, 1);
    constexpr std::size_t overlap = longestNeedle - 1;
    Buffer buffer(limits.giveUp + 2 * chunk + TranscriptLines::padding);
    std::uint64_t pending = 0;          // bytes read past `offset` and not consumed
    std::uint64_t readEnd = offset;     // file position up to which bytes were read
    std::uint64_t bufferStart = offset; // file position of the buffer's first byte
    bool lineSelected = false;          // a needle lies in the unfinished line's bytes read
    auto at = [&](std::uint64_t position) { return buffer.data() + (position - bufferStart); };
    auto position = [&](const char* p) { return bufferStart + (p - buffer.data()); };
    // The unfinished line's bytes are kept only while it holds a needle and nothing of it
    // was let go; otherwise only what a needle across the next read's start needs.
    auto letGoUnlessSelected = [&] {
        if (bufferStart == offset && lineSelected) return;
        std::uint64_t keep = std::min<std::uint64_t>(overlap, readEnd - bufferStart);
        buffer.dropFront(static_cast<std::size_t>(readEnd - keep - bufferStart));
        bufferStart = readEnd - keep;
    };

    while (offset + pending < size) {
        // The plain reader's next read: `chunk` bytes from here, of which `held` were read
        // already (after the last newline taken, so they hold no newline and were searched).
        const std::uint64_t readFrom = offset + pending;
        const std::uint64_t held = readEnd - readFrom;
        // Bytes appended since `size` was taken are left to the next pass.
        const std::uint64_t wanted = std::min<std::uint64_t>(chunk > held ? chunk - held : 0,
                                                             size > readEnd ? size - readEnd : 0);
        std::int64_t got = readAt(descriptor_, buffer.reserve(static_cast<std::size_t>(wanted)),
                                  static_cast<std::size_t>(wanted), readEnd);
        if (got < 0) return false;
        buffer.grow(static_cast<std::size_t>(got));
        const std::uint64_t fresh = readEnd;
        readEnd += static_cast<std::uint64_t>(got);
        const std::uint64_t count = held + static_cast<std::uint64_t>(got);
        if (count == 0) break;
        pending += count;
        const std::uint64_t scanFrom =
            std::max(bufferStart, fresh - std::min(fresh, std::uint64_t{overlap}));

        auto last = static_cast<const char*>(::memrchr(at(fresh), '\n', readEnd - fresh));
        if (!last) {
            if (!lineSelected) lineSelected = findNeedle(at(scanFrom), at(readEnd)) != nullptr;
            if (pending > limits.giveUp) {
                offset += pending;
                pending = 0;
                lineSelected = false;
                buffer.clear();
                bufferStart = offset;
            } else {
                letGoUnlessSelected();
            }
            continue;
        }

        auto first = static_cast<const char*>(std::memchr(at(fresh), '\n', readEnd - fresh));
        const std::uint64_t firstEnd = position(first);
        if (firstEnd > offset && (lineSelected || findNeedle(at(scanFrom), first))) {
            if (bufferStart == offset) {
                selected(std::string_view(at(offset), firstEnd - offset));
            } else {
                // Its start was let go while no needle was in sight.
                const std::size_t length = static_cast<std::size_t>(firstEnd - offset);
                Buffer line(length + TranscriptLines::padding);
                if (readAt(descriptor_, line.reserve(length), length, offset) ==
                    static_cast<std::int64_t>(length)) {
                    line.grow(length);
                    selected(std::string_view(line.data(), length));
                }
            }
        }
        forEachSelectedLine(first + 1, last + 1, selected);

        // What follows the last newline starts the next unfinished line.
        const std::uint64_t consumed = position(last) + 1;
        offset = consumed;
        pending = 0;
        buffer.dropFront(static_cast<std::size_t>(consumed - bufferStart));
        bufferStart = consumed;
        lineSelected = findNeedle(at(consumed), at(readEnd)) != nullptr;
        letGoUnlessSelected();
    }
    return true;
}

bool TranscriptFile::readTail(std::size_t budget, TranscriptLines& lines) const {
    constexpr std::string_view assistantMark = "\"type\":\"assistant\"";
    constexpr std::string_view userMark = "\"type\":\"user\"";
    auto holds = [](std::string_view bytes, std::string_view mark) {
        return ::memmem(bytes.data(), bytes.size(), mark.data(), mark.size()) != nullptr;
    };

    const std::uint64_t end = size();
    const std::uint64_t start = end > budget ? end - budget : 0;
    const auto length = static_cast<std::size_t>(end - start);
    Buffer window(length + TranscriptLines::padding);
    std::int64_t got = readAt(descriptor_, window.reserve(length), length, start);
    if (got <= 0) return true;
    window.grow(static_cast<std::size_t>(got));
    std::string_view bytes(window.data(), static_cast<std::size_t>(got));

    bool dropFirst = start != 0; // the window may begin inside a line
    while (!bytes.empty()) {
        std::size_t newline = bytes.find('\n');
        std::string_view piece = bytes.substr(0, newline);
        bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
        if (piece.empty()) continue;
        if (dropFirst) {
            dropFirst = false;
            continue;
        }
        if (!holds(piece, assistantMark) && !holds(piece, userMark)) continue;
        if (lines.add(piece, true) && lines.lines().back().sidechain) lines.removeLast();
    }
    return start == 0;
}

} // namespace ulmar

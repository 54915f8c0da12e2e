// The secure channel's costs against OpenSSL's own figures, measured in the same run on the
// same core: sealing 60000-byte chunks through the send path against
// `openssl speed -evp chacha20-poly1305` at that size, and whole handshakes (12 X25519
// operations for both sides) against `openssl speed ecdhx25519`. Then the peak heap while an
// 8 MiB frame arrives in 140 chunks, against the frame's size.

#include "BrennCore/Store/Executor.h"
#include "Platform/ProgramRunner.h"
#include "RatioReporter.h"
#include "RemoteCore/Channel/SecureChannel.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sstream>

using namespace ulmar;

namespace {

// Heap in use and its peak, counted by every global allocation of this program.
// Signed: memory allocated before counting began may be freed while it runs.
std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};
std::atomic<bool> counting{false};

void noteAllocated(void* p) {
    if (!p || !counting) return;
    long long now = heapNow += static_cast<long long>(malloc_usable_size(p));
    long long peak = heapPeak;
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

// The replacements pair malloc with free themselves; GCC sees only the new/free pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    noteAllocated(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p && counting) heapNow -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
#pragma GCC diagnostic pop

namespace {

/// A pipe driven by the benchmark: it keeps what is sent and completes it at once.
class SinkPipe final : public MessagePipe {
public:
    Ready ready;
    Message deliver;
    std::vector<std::string> sent;
    bool keep = true;
    void start(Executor&, Ready r, Message message, Closed) override {
        ready = std::move(r);
        deliver = std::move(message);
    }
    using MessagePipe::send;
    void send(std::string message, std::function<void()> completion) override {
        if (keep) sent.push_back(std::move(message));
        if (completion) completion();
    }
    void close() override {}
};

/// An initiator channel opened against a responder run by hand; its peer's transport.
struct OpenInitiator {
    ManualExecutor queue;
    std::shared_ptr<SinkPipe> pipe = std::make_shared<SinkPipe>();
    std::shared_ptr<SecureChannel> channel;
    NoiseIK::Transport peer;

    OpenInitiator() {
        auto mac = NoiseIK::PrivateKey::generate();
        channel = SecureChannel::make(pipe, NoiseIK::Role::initiator,
                                      NoiseIK::PrivateKey::generate(), mac.publicKey(), queue,
                                      LinkFlavor::kovel);
        channel->start(std::string("bench"));
        pipe->ready();
        NoiseIK responder(NoiseIK::Role::responder, mac, std::nullopt, LinkFlavor::kovel.prologue);
        responder.readFirstMessage(pipe->sent.at(0));
        auto [second, transport] = responder.writeSecondMessage("mac");
        peer = transport;
        pipe->deliver(second);
        pipe->sent.clear();
    }
};

/// A responder channel opened by an initiator run by hand; the initiator's transport.
struct OpenResponder {
    ManualExecutor queue;
    std::shared_ptr<SinkPipe> pipe = std::make_shared<SinkPipe>();
    std::shared_ptr<SecureChannel> channel;
    NoiseIK::Transport peer;
    std::size_t frames = 0;

    OpenResponder() {
        auto mac = NoiseIK::PrivateKey::generate();
        channel = SecureChannel::make(pipe, NoiseIK::Role::responder, mac, std::nullopt, queue,
                                      LinkFlavor::kovel);
        channel->authorize = [](std::string_view, std::string_view) { return std::string("mac"); };
        channel->onEvent = [this](SecureChannel::Event event) {
            if (std::holds_alternative<TermFrame>(event)) ++frames;
        };
        channel->start();
        NoiseIK initiator(NoiseIK::Role::initiator, NoiseIK::PrivateKey::generate(),
                          mac.publicKey(), LinkFlavor::kovel.prologue);
        pipe->deliver(initiator.writeFirstMessage("phone"));
        peer = initiator.readSecondMessage(pipe->sent.at(0)).second;
        pipe->sent.clear();
    }
};

TermFrame filling(std::size_t chunks) {
    // Encoded, the frame fills `chunks` whole chunks: 7 bytes of framing.
    return TermFrame::output("s", std::string(chunks * SecureChannel::chunkSize - 7, 'x'));
}

/// Bytes per second sealed through the channel's send step (encode, cut, seal, hand over).
void ChannelSeal60000(benchmark::State& state) {
    OpenInitiator link;
    link.pipe->keep = false;
    const auto frame = filling(100);
    for (auto _ : state) {
        // The caller hands its frame over; making it is not part of the send path.
        state.PauseTiming();
        TermFrame copy = frame;
        state.ResumeTiming();
        link.channel->send(std::move(copy));
        link.queue.runUntilIdle();
    }
    state.SetBytesProcessed(state.iterations() * 100 * SecureChannel::chunkSize);
}

/// Complete handshakes, both sides, with fresh ephemeral keys.
void Handshake(benchmark::State& state) {
    auto mac = NoiseIK::PrivateKey::generate();
    auto phone = NoiseIK::PrivateKey::generate();
    for (auto _ : state) {
        NoiseIK initiator(NoiseIK::Role::initiator, phone, mac.publicKey(), "UlmarKovel/1");
        NoiseIK responder(NoiseIK::Role::responder, mac, std::nullopt, "UlmarKovel/1");
        responder.readFirstMessage(initiator.writeFirstMessage("{}"));
        auto second = responder.writeSecondMessage("{}");
        benchmark::DoNotOptimize(initiator.readSecondMessage(second.first));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ChannelSeal60000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Handshake)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// OpenSSL's figure on the line that starts with `label`: its last number (a "k" multiplies).
double opensslFigure(const std::vector<std::string>& arguments, const std::string& label) {
    auto result = platform::runBounded("/usr/bin/openssl", arguments, 120);
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(label) == std::string::npos) continue;
        std::istringstream words(line);
        std::string word, last;
        while (words >> word)
            last = word;
        double value = std::strtod(last.c_str(), nullptr);
        if (!last.empty() && last.back() == 'k') value *= 1000;
        return value;
    }
    return 0;
}

/// Peak heap while an 8 MiB frame arrives in 140 sealed chunks, over the frame's size.
double peakHeapRatio() {
    OpenResponder link;
    const std::size_t body = 8u << 20;
    std::string encoded = TermFrame::output("s", std::string(body - 3, 'y')).encoded();
    std::vector<std::string> chunks;
    std::size_t piece = (encoded.size() + 139) / 140;
    for (std::size_t at = 0; at < encoded.size(); at += piece)
        chunks.push_back(link.peer.encrypt(std::string_view(encoded).substr(at, piece)));
    std::string().swap(encoded);
    heapNow = 0;
    heapPeak = 0;
    counting = true;
    for (const auto& chunk : chunks)
        link.pipe->deliver(chunk);
    counting = false;
    if (link.frames != 1) std::fprintf(stderr, "the frame did not arrive\n");
    double peak = static_cast<double>(heapPeak.load());
    std::printf("8 MiB frame in %zu chunks: peak heap %.2f MiB (%.2f x the frame)\n",
                chunks.size(), peak / (1 << 20), peak / (body + 4));
    return peak / (body + 4);
}

} // namespace

int main(int argc, char** argv) {
    // A long-lived link reuses its heap; without this every 6 MB frame is a fresh mapping and
    // the run measures page faults, not the send path.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    // OpenSSL first, on this same core (the caller pins the process with taskset).
    double opensslBytes = opensslFigure(
        {"speed", "-seconds", "3", "-bytes", "60000", "-evp", "chacha20-poly1305"}, "ChaCha20-Poly1305");
    double opensslX25519 = opensslFigure({"speed", "-seconds", "3", "ecdhx25519"}, "(X25519)");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto times = reporter.medians();
    if (times.count("ChannelSeal60000") && opensslBytes > 0) {
        double ours = 100.0 * SecureChannel::chunkSize / (times["ChannelSeal60000"] / 1e3);
        std::printf("sealing 60000-byte chunks: %.0f MB/s, openssl %.0f MB/s: %.2f x (goal 0.7)\n",
                    ours / 1e6, opensslBytes / 1e6, ours / opensslBytes);
    }
    if (times.count("Handshake") && opensslX25519 > 0) {
        double perSecond = 1e6 / times["Handshake"];
        std::printf("handshakes: %.0f/s x 12 = %.0f X25519/s, openssl %.0f/s: %.2f x (goal 0.7)\n",
                    perSecond, perSecond * 12, opensslX25519, perSecond * 12 / opensslX25519);
    }
    double heap = peakHeapRatio();
    std::printf("peak heap goal: under 3 x the frame: %s\n", heap < 3 ? "met" : "missed");
    benchmark::Shutdown();
    return 0;
}

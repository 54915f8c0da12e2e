/*
 * Answers audio device questions from the sound server. Each question opens its own Session with a
 * blocking main loop bounded by the options' time limit. Sinks and sources share one id space: a
 * source's id is its index with sourceBit set, and each call that reaches the server strips that
 * bit again. devices() caches the last Snapshot under mutex_, and device() looks there before
 * asking the server again. Cameras are "videoN" nodes in options_.devices. One counts as running
 * when another process holds it open, found by scanning the fd links under options_.proc.
 */
#include "Platform/AudioSystem.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmar::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct LinuxAudioSystem::Device {
    // A sink's index, or a source's index with sourceBit set.
    ObjectID id = 0;
    std::string serverName; ///< the server's name of the sink or source
    std::string name;       ///< its description
    std::uint32_t outputChannels = 0, inputChannels = 0;
    // Empty when transportCode recognises none of the facts.
    std::optional<std::uint32_t> transport;
    bool running = false;
    bool muted = false;
};

struct LinuxAudioSystem::Snapshot {
    std::vector<Device> devices;
};

namespace {

// A null list and a missing key both give "", so an empty value cannot be told from none.
std::string property(pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

/// One connection to the sound server, for one question, within a deadline.
class Session {
public:
    // The deadline is fixed here and covers connecting plus every later wait on this session. A
    // negative limit counts as zero. PA_CONTEXT_NOAUTOSPAWN keeps the connection from starting a
    // server.
    Session(const std::string& client, double timeLimit)
        : deadline_(Clock::now() + std::chrono::microseconds(
                                       static_cast<long long>(std::max(0.0, timeLimit) * 1e6))) {
        loop_ = pa_mainloop_new();
        if (!loop_) return;
        context_ = pa_context_new(pa_mainloop_get_api(loop_), client.c_str());
        if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        // The loop stops at READY or any failed state, and the second check tells the two apart; a
        // timeout also leaves ready_ false.
        ready_ = runUntil([this] {
                     auto state = pa_context_get_state(context_);
                     return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                 }) &&
                 pa_context_get_state(context_) == PA_CONTEXT_READY;
    }
    // The context is disconnected and released before the loop it runs on is freed.
    ~Session() {
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_mainloop_free(loop_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ready() const { return ready_; }
    pa_context* context() const { return context_; }

    /// Runs the loop until the operation completes; false at the deadline or when it failed.
    bool wait(pa_operation* operation) {
        if (!operation) return false;
        bool done =
            runUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        bool completed = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
        if (!done) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return completed && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
    }

private:
    // Each pass waits at most the time left, in microseconds capped at INT_MAX. With a 2 s limit
    // and 1.5 s spent, it polls for up to 500000 µs. Any loop error ends it with false.
    bool runUntil(const std::function<bool()>& finished) {
        while (!finished()) {
            auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) return false;
            if (pa_mainloop_prepare(
                    loop_, static_cast<int>(std::min<long long>(left.count(), INT_MAX))) < 0 ||
                pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    Clock::time_point deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
};

// For factory and profile, a second key is read only when the first is empty.
LinuxAudioSystem::DeviceFacts factsOf(bool hasCard, const char* driver, pa_proplist* list) {
    LinuxAudioSystem::DeviceFacts facts;
    facts.hasCard = hasCard;
    facts.driver = driver ? driver : "";
    facts.bus = property(list, "device.bus");
    facts.api = property(list, "device.api");
    facts.deviceClass = property(list, "device.class");
    facts.factory = property(list, "factory.name");
    if (facts.factory.empty()) facts.factory = property(list, "node.name");
    facts.profile = property(list, "bluetooth.protocol");
    if (facts.profile.empty()) facts.profile = property(list, "api.bluez5.profile");
    facts.formFactor = property(list, "device.form_factor");
    return facts;
}

struct Collected {
    std::vector<LinuxAudioSystem::Device> devices;
};

/// A sink or a source as one device; sources are told apart by their id's high bit.
template <class Info> LinuxAudioSystem::Device deviceOf(const Info& info, bool source) {
    LinuxAudioSystem::Device device;
    // Index 5 as a source becomes 5 | sourceBit; as a sink it stays 5.
    device.id = source ? info.index | LinuxAudioSystem::sourceBit : info.index;
    device.serverName = info.name ? info.name : "";
    device.name = info.description ? info.description : "";
    (source ? device.inputChannels : device.outputChannels) = info.channel_map.channels;
    device.transport = LinuxAudioSystem::transportCode(
        factsOf(info.card != PA_INVALID_INDEX, info.driver, info.proplist));
    device.muted = info.mute;
    return device;
}

void addSink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    // The call with eol set marks the end of the list and carries no device.
    if (eol || !info) return;
    auto device = deviceOf(*info, false);
    device.running = info->state == PA_SINK_RUNNING;
    static_cast<Collected*>(data)->devices.push_back(std::move(device));
}

void addSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    // A monitor source only repeats what a sink plays: no microphone.
    if (eol || !info || info->monitor_of_sink != PA_INVALID_INDEX) return;
    // A source whose index already has sourceBit set could not be mapped back from its tagged id,
    // so it is left out.
    if (info->index & LinuxAudioSystem::sourceBit) return;
    auto device = deviceOf(*info, true);
    device.running = info->state == PA_SOURCE_RUNNING;
    static_cast<Collected*>(data)->devices.push_back(std::move(device));
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// The order of checks decides overlaps. A Bluetooth device without a card is classed as Bluetooth,
// because that test comes before the hasCard test. A "combine" driver wins over everything else.
std::optional<std::uint32_t> LinuxAudioSystem::transportCode(const DeviceFacts& f) {
    if (contains(f.driver, "combine") || contains(f.factory, "combine")) return aggregate;
    if (f.bus == "bluetooth" || f.api.starts_with("bluez") || contains(f.driver, "bluez")) {
        // LE Audio runs the basic audio profile.
        return contains(f.profile, "bap") ? bluetoothLE : bluetooth;
    }
    if (!f.hasCard || f.deviceClass == "abstract" || f.deviceClass == "filter" ||
        contains(f.factory, "null-audio-sink") || contains(f.driver, "null") ||
        contains(f.driver, "loopback") || contains(f.driver, "remap"))
        return virtualDevice;
    if (f.bus == "usb") return usb;
    if (f.bus == "pci" || f.bus == "isa" || f.formFactor == "internal") {
        // On a PCI, ISA or internal device, form factor "tv" or an "hdmi" profile gives hdmi, and
        // anything else gives builtIn.
        return f.formFactor == "tv" || contains(f.profile, "hdmi") ? hdmi : builtIn;
    }
    return std::nullopt;
}

LinuxAudioSystem::LinuxAudioSystem() : LinuxAudioSystem(Options{}) {}
LinuxAudioSystem::LinuxAudioSystem(Options options) : options_(std::move(options)) {}
LinuxAudioSystem::~LinuxAudioSystem() = default;

LinuxAudioSystem& LinuxAudioSystem::shared() {
    // Built on first use from default options.
    static LinuxAudioSystem system;
    return system;
}

// Sinks come first, then sources, in one session under one deadline. If either list fails, the
// whole read gives nothing.
std::optional<LinuxAudioSystem::Snapshot> LinuxAudioSystem::read() {
    Session session(options_.clientName, options_.timeLimit);
    if (!session.ready()) return std::nullopt;
    Collected collected;
    if (!session.wait(pa_context_get_sink_info_list(session.context(), addSink, &collected)) ||
        !session.wait(pa_context_get_source_info_list(session.context(), addSource, &collected)))
        return std::nullopt;
    return Snapshot{std::move(collected.devices)};
}

// The server is read without holding the lock; the lock only guards replacing the cache. A failed
// read clears the cache, so device() cannot serve entries from an older list.
std::optional<std::vector<AudioSystem::ObjectID>> LinuxAudioSystem::devices() {
    auto snapshot = read();
    std::lock_guard lock(mutex_);
    if (!snapshot) {
        snapshot_.reset();
        return std::nullopt;
    }
    std::vector<ObjectID> ids;
    for (const auto& device : snapshot->devices)
        ids.push_back(device.id);
    snapshot_ = std::make_unique<Snapshot>(std::move(*snapshot));
    return ids;
}

// Returns a copy of the device. A device found only on the fresh read is not put into the cache.
std::optional<LinuxAudioSystem::Device> LinuxAudioSystem::device(ObjectID id) {
    {
        std::lock_guard lock(mutex_);
        if (snapshot_)
            for (const auto& device : snapshot_->devices)
                if (device.id == id) return device;
    }
    // Not in the last list: ask again (a device that came since).
    auto snapshot = read();
    if (!snapshot) return std::nullopt;
    for (const auto& device : snapshot->devices)
        if (device.id == id) return device;
    return std::nullopt;
}

// A sink asked for its input channels gives 0, not nothing.
std::optional<std::uint32_t> LinuxAudioSystem::channels(ObjectID id, Scope scope) {
    auto found = device(id);
    if (!found) return std::nullopt;
    return scope == Scope::output ? found->outputChannels : found->inputChannels;
}

std::optional<std::string> LinuxAudioSystem::name(ObjectID id) {
    auto found = device(id);
    if (!found) return std::nullopt;
    return found->name;
}

std::optional<std::uint32_t> LinuxAudioSystem::transport(ObjectID id) {
    auto found = device(id);
    return found ? found->transport : std::nullopt;
}

std::optional<bool> LinuxAudioSystem::running(ObjectID id) {
    auto found = device(id);
    if (!found) return std::nullopt;
    return found->running;
}

// Both questions share one session and so one deadline. If the default source is a monitor,
// addSource drops it and the answer is nothing.
std::optional<AudioSystem::ObjectID> LinuxAudioSystem::defaultDevice(Scope scope) {
    Session session(options_.clientName, options_.timeLimit);
    if (!session.ready()) return std::nullopt;
    std::string name;
    auto onServer = [](pa_context*, const pa_server_info* info, void* data) {
        auto& pair = *static_cast<std::pair<std::string, std::string>*>(data);
        if (!info) return;
        pair.first = info->default_sink_name ? info->default_sink_name : "";
        pair.second = info->default_source_name ? info->default_source_name : "";
    };
    std::pair<std::string, std::string> names;
    if (!session.wait(pa_context_get_server_info(session.context(), onServer, &names)))
        return std::nullopt;
    name = scope == Scope::output ? names.first : names.second;
    if (name.empty()) return std::nullopt;
    Collected collected;
    bool listed = scope == Scope::output
                      ? session.wait(pa_context_get_sink_info_by_name(
                            session.context(), name.c_str(), addSink, &collected))
                      : session.wait(pa_context_get_source_info_by_name(
                            session.context(), name.c_str(), addSource, &collected));
    if (!listed || collected.devices.empty()) return std::nullopt;
    return collected.devices.front().id;
}

namespace {

void onSuccess(pa_context*, int success, void* data) {
    *static_cast<bool*>(data) = success != 0;
}

} // namespace

bool LinuxAudioSystem::setDefaultDevice(ObjectID id, Scope scope) {
    // The id's sourceBit must agree with the scope: a sink id with Scope::input is refused.
    if (((id & sourceBit) != 0) != (scope == Scope::input)) return false;
    // The device lookup supplies the server name. It may open its own session before the one that
    // sets the default.
    auto found = device(id);
    if (!found) return false;
    Session session(options_.clientName, options_.timeLimit);
    if (!session.ready()) return false;
    bool accepted = false;
    auto* operation = scope == Scope::output
                          ? pa_context_set_default_sink(
                                session.context(), found->serverName.c_str(), onSuccess, &accepted)
                          : pa_context_set_default_source(
                                session.context(), found->serverName.c_str(), onSuccess, &accepted);
    // True only when the operation finished in time and the server reported success.
    return session.wait(operation) && accepted;
}

std::optional<std::vector<AudioSystem::Process>> LinuxAudioSystem::processes() {
    Session session(options_.clientName, options_.timeLimit);
    if (!session.ready()) return std::nullopt;
    // Streams on monitor sources record what is played, not a microphone.
    Collected sources;
    if (!session.wait(pa_context_get_source_info_list(session.context(), addSource, &sources)))
        return std::nullopt;
    struct Streams {
        std::vector<std::uint32_t> microphones;
        std::vector<Process> processes;
    } streams;
    for (const auto& source : sources.devices)
        streams.microphones.push_back(source.id & ~sourceBit);
    auto onOutput = [](pa_context*, const pa_source_output_info* info, int eol, void* data) {
        if (eol || !info) return;
        auto& out = *static_cast<Streams*>(data);
        if (std::find(out.microphones.begin(), out.microphones.end(), info->source) ==
            out.microphones.end())
            return;
        Process process;
        // A corked stream is held paused, so it does not count as running input.
        process.runsInput = !info->corked;
        std::string id = property(info->proplist, "application.id");
        if (id.empty()) id = property(info->proplist, "application.process.binary");
        std::string name = property(info->proplist, "application.name");
        // The bundle id falls back from application.id to application.process.binary to
        // application.name.
        if (!id.empty())
            process.bundleID = id;
        else if (!name.empty())
            process.bundleID = name;
        if (!name.empty()) process.name = name;
        out.processes.push_back(std::move(process));
    };
    if (!session.wait(
            pa_context_get_source_output_info_list(session.context(), onOutput, &streams)))
        return std::nullopt;
    return streams.processes;
}

bool LinuxAudioSystem::hasMute(ObjectID id) {
    // Only sources can be muted here, and only if the device is still found.
    return (id & sourceBit) != 0 && device(id).has_value();
}

std::optional<bool> LinuxAudioSystem::muteSettable(ObjectID id) {
    if (!hasMute(id)) return std::nullopt;
    return true; // the server lets every source be muted
}

// Asks the server by index rather than the cache, so the mute state is current. A monitor source
// is dropped by addSource and gives nothing.
std::optional<bool> LinuxAudioSystem::mute(ObjectID id) {
    if ((id & sourceBit) == 0) return std::nullopt;
    Session session(options_.clientName, options_.timeLimit);
    if (!session.ready()) return std::nullopt;
    Collected collected;
    if (!session.wait(pa_context_get_source_info_by_index(session.context(), id & ~sourceBit,
                                                          addSource, &collected)) ||
        collected.devices.empty())
        return std::nullopt;
    return collected.devices.front().muted;
}

// Refuses sink ids before opening a session.
bool LinuxAudioSystem::setMute(ObjectID id, bool muted) {
    if ((id & sourceBit) == 0) return false;
    Session session(options_.clientName, options_.timeLimit);
    if (!session.ready()) return false;
    bool accepted = false;
    return session.wait(pa_context_set_source_mute_by_index(session.context(), id & ~sourceBit,
                                                            muted ? 1 : 0, onSuccess, &accepted)) &&
           accepted;
}

std::optional<std::vector<AudioSystem::ObjectID>> LinuxAudioSystem::cameras() {
    // A directory that cannot be read gives an empty list, not nothing.
    return cameraNodes(options_.devices);
}

std::optional<bool> LinuxAudioSystem::cameraRunning(ObjectID camera) {
    // The calling process's own pid is skipped, so its own open handles do not count.
    return nodeHeldOpen(options_.proc, options_.devices / ("video" + std::to_string(camera)),
                        getpid());
}

std::vector<AudioSystem::ObjectID> cameraNodes(const fs::path& devices) {
    std::vector<AudioSystem::ObjectID> nodes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(devices, error)) {
        std::string name = entry.path().filename().string();
        // Takes names "video" followed by one to nine characters; at most nine digits keep the
        // number within 32 bits.
        if (!name.starts_with("video") || name.size() == 5 || name.size() > 14) continue;
        std::string digits = name.substr(5);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Only ASCII digits reach here, so std::stoul cannot fail.
        nodes.push_back(static_cast<AudioSystem::ObjectID>(std::stoul(digits)));
    }
    // Sorted, so the order does not depend on the directory listing.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// Gives nothing only when `proc` cannot be opened. It stops at the first link that matches, and
// the link target must equal the node's path spelled exactly as given.
std::optional<bool> nodeHeldOpen(const fs::path& proc, const fs::path& node, int self) {
    DIR* processes = opendir(proc.c_str());
    if (!processes) return std::nullopt;
    const std::string wanted = node.string();
    bool held = false;
    while (!held) {
        dirent* entry = readdir(processes);
        if (!entry) break;
        const char* name = entry->d_name;
        // Only all-digit entries are process folders; everything else under `proc` is skipped.
        if (!*name || !std::all_of(name, name + std::strlen(name),
                                   [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        if (std::atoi(name) == self) continue;
        fs::path fds = proc / name / "fd";
        DIR* folder = opendir(fds.c_str());
        if (!folder) continue; // another user's process, or it ended
        while (dirent* fd = readdir(folder)) {
            if (fd->d_name[0] == '.') continue;
            char target[PATH_MAX];
            fs::path link = fds / fd->d_name;
            // readlink does not end the text with a NUL, so only `length` bytes are compared.
            ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0 &&
                std::string_view(target, static_cast<std::size_t>(length)) == wanted) {
                held = true;
                break;
            }
        }
        // Each fd folder is closed before the next process is read, even after a match.
        closedir(folder);
    }
    closedir(processes);
    return held;
}

} // namespace ulmar::platform

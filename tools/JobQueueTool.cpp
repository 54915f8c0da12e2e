// The AI job queue as this machine sees it, and a holder that takes turns through it.
//
//   job-queue show [--slots N]
//       the live queue, the week's history, the runners' offers, the admission verdict for
//       N local slots, and the measure of this tool's own process tree
//   job-queue run [--slots N] [--interval S] -- command [argument...]
//       takes a ticket, steps until it may go (printing why it waits), runs the command and
//       finishes the ticket with its exit status

#include "BrennCore/DevWatch/SimHealth.h"
#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/Queue/Admission.h"
#include "BrennCore/Queue/JobProbe.h"
#include "BrennCore/Queue/QueueGuard.h"
#include "BrennCore/Queue/QueueOperations.h"
#include "BrennCore/Queue/WaitReason.h"
#include "BrennCore/Store/JsonCoding.h"
#include "Platform/ProgramRunner.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

using namespace ulmar;
namespace fs = std::filesystem;

namespace {

// Parses a verb and its options, then either prints a snapshot of the job queue or holds a ticket
// in it around one command. The show path reads tickets, history and runner offers, runs admission
// against the slot count given, and measures this process's own tree. The run path resolves the
// command to an absolute path before enqueuing, so a program that isn't found returns 127 with no
// ticket taken. It then calls JobQueue::step every interval until the answer is no longer wait,
// runs the command bounded to a day and finishes the ticket with its status; a cancellation while
// waiting returns 1 without running anything.
struct Options {
    std::int64_t slots = 1;
    double interval = 0.5;
    std::vector<std::string> command;
};

// Accepts a value only when from_chars consumes the whole text, so "2x" or an empty argument gives
// nullopt, which parse treats as a usage error.
std::optional<double> number(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Reads options from argv[2] on, argv[1] being the verb. Everything after "--" becomes the command
// unchanged, so flags placed there go to the command. Any unknown option, missing or non-numeric
// value, or interval that isn't above zero fails the whole parse; --slots 2.7 truncates to 2.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--") {
            options.command.assign(argv + i + 1, argv + argc);
            break;
        }
        // The next argument is tried as a number before the flag is matched; at the last argument
        // there is no value, so a trailing flag fails.
        auto value = i + 1 < argc ? number(argv[i + 1]) : std::nullopt;
        if (arg == "--slots" && value)
            options.slots = static_cast<std::int64_t>(*value);
        else if (arg == "--interval" && value && *value > 0)
            options.interval = *value;
        else
            return std::nullopt;
        // Skips the value just consumed so it isn't read as the next option.
        ++i;
    }
    return options;
}

// Uses the queue's own coder; a failed encoding prints "?" instead of stopping the listing.
std::string json(const auto& value) {
    return JobQueue::coder.encode(value).value_or("?");
}

// An absolute path for a command name, as a shell would find it.
std::optional<std::string> resolve(const std::string& name) {
    // A name containing a slash skips the PATH search and is only made absolute; whether it exists
    // or is executable isn't checked here.
    if (name.find('/') != std::string::npos) return fs::absolute(name).string();
    const char* path = std::getenv("PATH");
    // Falls back to a fixed search path when PATH is unset.
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        auto folder = rest.substr(0, rest.find(':'));
        // When no colon is left, find gives npos and folder is the whole rest; capping the removal
        // at rest.size() empties the view after that last folder instead of overrunning it.
        rest.remove_prefix(std::min(rest.size(), folder.size() + 1));
        // An empty entry, as between the colons of "/bin::/usr/bin", means the current folder.
        auto candidate = fs::path(folder.empty() ? "." : std::string(folder)) / name;
        // The first executable candidate in PATH order wins.
        if (access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate).string();
    }
    return std::nullopt;
}

// Only the parallel-job recommendation is set, from --slots; every other field keeps its default.
Assessment assessment(std::int64_t slots) {
    Assessment a;
    a.recommendedParallelJobs = slots;
    return a;
}

// All reads share one now, so the usable flags, the listings and the verdict are judged at the
// same instant. Offers are read twice, once for the listing and once for admission.
int show(const Options& options) {
    Date now = Date::now();
    std::cout << "data folder: " << BrennStore::folder().string() << "\n\nqueue (live, in order):\n";
    for (const auto& t : JobQueue::readTickets(now))
        std::cout << "  " << json(t) << "\n";
    std::cout << "\nhistory (last week, newest first):\n";
    for (const auto& r : JobQueue::readHistory(now))
        std::cout << "  " << json(r) << "\n";
    std::cout << "\nrunner offers:\n";
    for (const auto& o : JobQueue::readOffers())
        std::cout << "  " << json(o) << (o.isUsable(now) ? "  (usable)" : "  (not usable)") << "\n";

    JobQueue::AdmissionInputs inputs;
    inputs.slots = options.slots;
    inputs.now = now;
    inputs.offers = JobQueue::readOffers();
    // Admission takes the raw tickets, not the list printed above; the verdict names local ids,
    // remote id-to-runner pairs and at most one blocked ticket with its reason.
    auto verdict = JobQueue::admit(JobQueue::readRawTickets(), inputs);
    std::cout << "\nadmission with " << options.slots << " slot(s): local [";
    for (const auto& id : verdict.local)
        std::cout << " " << id;
    std::cout << " ], remote [";
    for (const auto& r : verdict.remote)
        std::cout << " " << r.id << "->" << r.runner;
    std::cout << " ]";
    if (verdict.blocked)
        std::cout << ", blocked " << verdict.blocked->id << ": "
                  << WaitReason::text(verdict.blocked->reason, verdict.blocked->count);
    std::cout << "\n";

    // Measures this process's tree with an empty previous sample; cpu is divided from nanoseconds
    // to milliseconds and the footprint from bytes to KiB.
    auto [sample, tree] = JobProbe::measure(static_cast<std::int32_t>(getpid()), {});
    std::cout << "\nown tree [";
    for (auto pid : tree)
        std::cout << " " << pid;
    std::cout << " ]: cpu " << sample.cpuNanos / 1'000'000 << " ms, disk " << sample.diskBytes
              << " bytes, stopped " << (sample.stopped ? "yes" : "no") << ", uptime "
              << sample.uptime << " s, footprint " << JobProbe::footprint(tree) / 1024
              << " KiB\n";
    return 0;
}

// Returns 2 on an empty command, 127 when the name isn't found, 1 on cancellation or a negative
// run status, otherwise the command's own exit status.
int run(const Options& options) {
    if (options.command.empty()) return 2;
    auto program = resolve(options.command.front());
    if (!program) {
        std::cerr << "job-queue: " << options.command.front() << ": not found\n";
        return 127;
    }
    JobQueue::NewTicket request;
    request.holder = static_cast<std::int32_t>(getpid());
    request.label = options.command.front();
    request.folder = fs::current_path().string();
    request.runsCommand = true;
    auto id = JobQueue::enqueue(request, Date::now());
    std::cout << "ticket " << id << std::endl;

    // Step calls these readers for its outside inputs each time; the last always answers with no
    // job load.
    JobQueue::StepReaders readers{
        [] { return JobQueue::readOffers(); }, [] { return SimHealth::read(); },
        [] { return QueueGuardSettings::read().simulatorJobs; },
        [] { return SimLedger::load(); }, [] { return std::optional<JobLoad>(); }};
    std::string lastText;
    for (;;) {
        // Each call both reports the ticket's place and decides whether it may go; any kind other
        // than wait or cancelled leaves the loop and the command runs.
        auto answer = JobQueue::step(id, assessment(options.slots), std::nullopt, Date::now(), readers);
        if (answer.kind == JobQueue::Step::Kind::cancelled) {
            std::cout << "cancelled" << std::endl;
            return 1;
        }
        if (answer.kind != JobQueue::Step::Kind::wait) break;
        std::string text;
        // The wait reason comes from the stored ticket; when it has none, the line shows only the
        // counts.
        for (const auto& t : JobQueue::readRawTickets())
            if (t.id == id && t.waitReason) text = WaitReason::text(*t.waitReason, t.waitCount);
        std::string line = "waiting: " + std::to_string(answer.position) + " of " +
                           std::to_string(answer.of) + ", " + std::to_string(answer.running) +
                           " running" + (text.empty() ? "" : " (" + text + ")");
        // Prints only when the line changes, so a long wait at one position shows a single line
        // rather than one per interval.
        if (line != lastText) std::cout << line << std::endl;
        lastText = line;
        std::this_thread::sleep_for(std::chrono::duration<double>(options.interval));
    }
    std::cout << "go" << std::endl;
    std::vector<std::string> arguments(options.command.begin() + 1, options.command.end());
    // Runs with a limit of 24 × 3600 = 86,400 seconds; output and errors are printed only once the
    // command has ended.
    auto result = platform::runBounded(*program, arguments, 24 * 3600.0);
    std::cout << result.output << std::flush;
    std::cerr << result.errors << std::flush;
    std::optional<std::int32_t> status;
    // A negative status reaches finish as no status at all; a timeout travels in its own flag.
    if (result.status >= 0) status = result.status;
    JobQueue::finish(id, status, result.timedOut, std::nullopt, Date::now(), std::nullopt);
    std::cout << "finished with " << result.status << std::endl;
    // A negative status becomes 1, so the tool never exits with a negative code.
    return result.status < 0 ? 1 : result.status;
}

} // namespace

// Options are parsed for either verb; run also needs a non-empty command after "--", and anything
// else falls through to usage with status 2.
int main(int argc, char** argv) {
    std::string_view verb = argc > 1 ? argv[1] : "";
    auto options = parse(argc, argv);
    if (options && verb == "show") return show(*options);
    if (options && verb == "run" && !options->command.empty()) return run(*options);
    std::cerr << "usage: job-queue show [--slots N]\n"
                 "       job-queue run [--slots N] [--interval S] -- command [argument...]\n";
    return 2;
}

/*
 * Fills a folder with the per-process files a /proc reader parses: each Entry becomes a numbered
 * folder holding stat and status, plus io, cmdline, an exe link, cgroup and task folders when set.
 * The root's own stat carries btime, which readers need to turn a process's start ticks back into
 * seconds. add replaces a process folder wholesale and remove deletes it.
 */
#include "Support/FakeProc.h"

#include <fstream>
#include <unistd.h>

namespace ulmar::test {

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
}

// Fields follow the /proc/<pid>/stat order: cpuTicks fills field 14 (user time) and startTicks
// fills field 22 (start time), while the remaining numbers are fixed filler.
std::string statLine(pid_t pid, const std::string& name, char state, pid_t ppid,
                     std::uint64_t cpuTicks, std::uint64_t startTicks) {
    std::string line =
        std::to_string(pid) + " (" + name + ") " + state + " " + std::to_string(ppid);
    line += " 1 1 0 -1 4194560 100 0 0 0 "; // pgrp session tty tpgid flags minflt cminflt majflt
                                            // cmajflt
    line += std::to_string(cpuTicks) + " 0 0 0 20 0 1 0 " + std::to_string(startTicks);
    line += " 1000000 100 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0 0 0 0 0 0 0 "
            "0 0\n";
    return line;
}

} // namespace

FakeProc::FakeProc(fs::path root) : root_(std::move(root)) {
    writeFile(root_ / "stat",
              "cpu  1 2 3 4\nbtime " + std::to_string(bootTime) + "\nprocesses 100\n");
}

void FakeProc::add(const Entry& e) {
    fs::path dir = folder(e.pid);
    // Clearing first lets add run again for the same pid: create_symlink throws if an exe link
    // already exists.
    fs::remove_all(dir);
    long ticks = sysconf(_SC_CLK_TCK);
    // With 100 ticks per second and the default startTime of bootTime + 100, this gives 10000
    // ticks after boot.
    std::uint64_t startTicks = (e.startTime - bootTime) * static_cast<std::uint64_t>(ticks);
    writeFile(dir / "stat", statLine(e.pid, e.name, e.state, e.ppid, e.cpuTicks, startTicks));
    std::string uid = std::to_string(e.uid);
    writeFile(dir / "status", "Name:\t" + e.name + "\nState:\t" + e.state + "\nPPid:\t" +
                                  std::to_string(e.ppid) + "\nUid:\t" + uid + "\t" + uid + "\t" +
                                  uid + "\t" + uid + "\nVmRSS:\t" + std::to_string(e.residentKB) +
                                  " kB\nRssAnon:\t" + std::to_string(e.anonymousKB) +
                                  " kB\nVmSwap:\t" + std::to_string(e.swapKB) + " kB\n");
    if (e.io)
        writeFile(dir / "io", "rchar: 1\nwchar: 2\nread_bytes: " + std::to_string(e.io->first) +
                                  "\nwrite_bytes: " + std::to_string(e.io->second) + "\n");
    if (e.arguments) {
        std::string area;
        for (const auto& a : *e.arguments)
            area += a + '\0';
        writeFile(dir / "cmdline", area);
    }
    if (e.exe) fs::create_symlink(*e.exe, dir / "exe");
    if (e.controlGroup) writeFile(dir / "cgroup", "0::" + *e.controlGroup + "\n");
    // Thread ids count up from the pid, so threads "SR" for pid 500 make task/500 in state S and
    // task/501 in state R.
    for (std::size_t i = 0; i < e.threads.size(); ++i) {
        pid_t tid = e.pid + static_cast<pid_t>(i);
        writeFile(dir / "task" / std::to_string(tid) / "stat",
                  statLine(tid, e.name, e.threads[i], e.ppid, 0, startTicks));
    }
}

void FakeProc::remove(pid_t pid) {
    fs::remove_all(folder(pid));
}

} // namespace ulmar::test

#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ulmar::test {

/// Runs `body` in a forked child and returns its exit status (or 128 + signal).
/// For code that reads process-wide state once, such as the data folder.
int runInChild(const std::function<int()>& body);

/// Forks `count` children that run `body(index)` at the same time and returns their exit
/// statuses (or 128 + signal), in index order. For races between processes.
std::vector<int> runInChildrenAtOnce(int count, const std::function<int(int)>& body);

/// This process's environment with the given variables added or replaced, as "KEY=value".
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& environment);

struct RunResult {
    int status = -1;
    std::string output;
};

/// Runs a program with arguments, extra environment variables and standard input;
/// captures standard output.
RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::map<std::string, std::string>& environment,
                     const std::string& input);

} // namespace ulmar::test

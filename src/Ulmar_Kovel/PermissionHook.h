#pragma once

namespace ulmar {

/// True when an argument (the program path included) is exactly "--permission-hook".
bool isPermissionHookInvocation(int argc, char** argv);

/// The hook process: stores the request on standard input, announces it, and returns
/// the exit status, which is always 0.
int runPermissionHook();

} // namespace ulmar

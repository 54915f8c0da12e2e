#pragma once

#include <string>
#include <sys/types.h>

namespace ulmar::test {

/// A private X server (Xvfb) on a free display for the life of the object.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// False when Xvfb is missing or did not start; tests then skip.
    bool running() const { return !name_.empty(); }
    /// The display's name, such as ":7".
    const std::string& name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

} // namespace ulmar::test

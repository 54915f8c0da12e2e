#pragma once

// A made-up home folder for cleanup and uninstall tests: HOME points into a temporary folder,
// the XDG folders take their defaults below it, and the outside tools point at fakes.

#include "BrennCore/Cleanup/Cleanup.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <time.h>

namespace ulmar::test {

class CleanupHome {
public:
    CleanupHome()
        : home_((tmp_ / "home").string()), homeEnv_("HOME", home_), data_("XDG_DATA_HOME", {}),
          cache_("XDG_CACHE_HOME", {}), config_("XDG_CONFIG_HOME", {}),
          state_("XDG_STATE_HOME", {}), tmpdir_("TMPDIR", {}), saved_(Cleanup::Tools::current()) {
        std::filesystem::create_directories(home_);
        auto& tools = Cleanup::Tools::current();
        tools.xcrun = (tmp_ / "absent/xcrun").string();
        tools.osascript = (tmp_ / "absent/osascript").string();
        tools.brew = {(tmp_ / "absent/brew").string()};
    }
    ~CleanupHome() { Cleanup::Tools::current() = saved_; }
    CleanupHome(const CleanupHome&) = delete;
    CleanupHome& operator=(const CleanupHome&) = delete;

    const std::string& home() const { return home_; }
    std::string operator/(const std::string& relative) const { return home_ + "/" + relative; }
    const TempFolder& tmp() const { return tmp_; }

    /// Writes a file below the home folder (parents made) and returns its path.
    std::string write(const std::string& relative, const std::string& content = "x") const {
        return tmp_.write("home/" + relative, content).string();
    }

    /// An executable shell script outside the home folder.
    std::string script(const std::string& name, const std::string& body) const {
        auto path = tmp_.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path.string();
    }

private:
    TempFolder tmp_;
    std::string home_;
    ScopedEnv homeEnv_, data_, cache_, config_, state_, tmpdir_;
    Cleanup::Tools saved_;
};

/// Sets a file's or folder's modification time to `secondsAgo` before now.
inline void setAge(const std::string& path, double secondsAgo) {
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(secondsAgo);
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace ulmar::test

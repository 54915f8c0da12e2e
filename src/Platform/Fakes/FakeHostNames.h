/*
 * A HostNames double that returns the pretty and host fields as they stand; an unset field reads
 * as nothing.
 */
#pragma once

#include "Platform/HostName.h"

namespace ulmar::platform {

/// Host names a test sets.
class FakeHostNames final : public HostNames {
public:
    std::optional<std::string> pretty;
    std::optional<std::string> host;
    std::optional<std::string> prettyHostname() const override { return pretty; }
    std::optional<std::string> hostname() const override { return host; }
};

} // namespace ulmar::platform

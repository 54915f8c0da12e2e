#pragma once

#include <filesystem>
#include <string>

namespace ulmar::platform {

/// Checks a program bundle's code signature against a code requirement. Linux has no such
/// signatures: its layer never finds one satisfied, so a check that relies on it fails closed.
class CodeSigning {
public:
    /// Flags of the check: all architectures, nested code, strict validation.
    static constexpr unsigned checkAllArchitectures = 1, checkNestedCode = 8, strictValidation = 16;

    virtual ~CodeSigning() = default;
    /// Whether the bundle's static code is valid and meets the requirement (requirement
    /// language text).
    virtual bool satisfies(const std::filesystem::path& bundle, const std::string& requirement,
                           unsigned flags) const = 0;

    static const CodeSigning& shared();
};

} // namespace ulmar::platform

/*
 * Supplies the shared code-signing check as one static object that answers false for every bundle,
 * requirement and flags.
 */
#include "Platform/CodeSigning.h"

namespace ulmar::platform {

namespace {

class NoCodeSigning final : public CodeSigning {
public:
    bool satisfies(const std::filesystem::path&, const std::string&, unsigned) const override {
        return false;
    }
};

} // namespace

const CodeSigning& CodeSigning::shared() {
    static const NoCodeSigning none;
    return none;
}

} // namespace ulmar::platform

#include "RemoteCore/Messages/CreationBook.h"

#include "RemoteCore/Channel/TermMessage.h"
#include "RemoteCore/Messages/RemoteOp.h"

namespace ulmar {

bool CreationError::concernsCreation(std::string_view failure) {
    if (failure.starts_with(prefix)) return true;
    if (failure.starts_with("herdr kill: ")) return false;
    if (failure.starts_with("herdr: ")) return true;
    if (failure == "no such herdr terminal") return true;
    // What a Mac program that does not serve the operation answers.
    if (!failure.starts_with(TermMessage::unknownOpPrefix)) return false;
    auto op = failure.substr(TermMessage::unknownOpPrefix.size());
    return op == RemoteOp::herdrOpen || op == RemoteOp::herdrNew;
}

} // namespace ulmar

/*
 * Builds failure answers: `op` set to `failureOp` with the text in `error`; an unknown operation's
 * answer is `unknownOpPrefix` followed by the name, e.g. "unknown op resize".
 */
#include "RemoteCore/Channel/TermMessage.h"
#include "BrennCore/Store/JsonCoding.h"

namespace ulmar {

TermMessage TermMessage::failure(std::string error) {
    TermMessage message;
    message.op = failureOp;
    message.error = std::move(error);
    return message;
}

TermMessage TermMessage::unknownOp(std::string_view op) {
    std::string text(unknownOpPrefix);
    text += op;
    return failure(std::move(text));
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::TermSessionInfo)
ULMAR_CODING_INSTANCE(ulmar::TermMessage)

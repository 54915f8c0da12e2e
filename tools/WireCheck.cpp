// wire-check: reads a control message, or an operation's body with --op NAME, from a file or
// standard input, and prints each record kind of that operation the body decodes as, written
// again by the wire coder; or that it decodes as none of them (exit status 1).
//
//   wire-check message.json
//   wire-check --op brenn.status body.json

#include "BrennCore/Store/JsonCoding.h"
#include "RemoteCore/Channel/TermMessage.h"
#include "RemoteCore/Messages/RemoteAI.h"
#include "RemoteCore/Messages/RemoteCommands.h"
#include "RemoteCore/Messages/RemoteMetrics.h"
#include "RemoteCore/Messages/RemoteOp.h"
#include "RemoteCore/Messages/RemoteQueue.h"
#include "RemoteCore/Messages/RemoteStatus.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace ulmar;

namespace {

// One row of the table: the operation name, the record label to print, and a function that decodes
// a body as that record and encodes it again.
struct Kind {
    std::string_view op;
    const char* record;
    std::optional<std::string> (*reencode)(const std::string& body);
};

// Returns nullopt when the body does not decode as Body. Otherwise it returns the coder's own
// encoding of what it decoded, so fields it dropped or defaulted show up in the output.
template <class Body> std::optional<std::string> reencode(const std::string& body) {
    auto record = wireCoder.decode<Body>(body);
    if (!record) return std::nullopt;
    return wireCoder.encode(*record);
}

// The bodies each operation carries: the request's, then the answer's.
const std::vector<Kind>& kinds() {
    // Built once on first use. An operation can have two rows, one for the request's body and one
    // for the answer's, and one record can serve several operations.
    static const std::vector<Kind> table = {
        {RemoteOp::status, "RemoteStatus", reencode<RemoteStatus>},
        {RemoteOp::quit, "RemoteQuit", reencode<RemoteQuit>},
        {RemoteOp::quit, "RemoteResult", reencode<RemoteResult>},
        {RemoteOp::stop, "RemoteStop", reencode<RemoteStop>},
        {RemoteOp::stop, "RemoteResult", reencode<RemoteResult>},
        {RemoteOp::history, "[RemoteAction]", reencode<std::vector<RemoteAction>>},
        {RemoteOp::cleanup, "[RemoteCleanupItem]", reencode<std::vector<RemoteCleanupItem>>},
        {RemoteOp::clean, "RemoteClean", reencode<RemoteClean>},
        {RemoteOp::clean, "RemoteCleanResult", reencode<RemoteCleanResult>},
        {RemoteOp::updates, "RemoteUpdates", reencode<RemoteUpdates>},
        {RemoteOp::disks, "[RemoteDisk]", reencode<std::vector<RemoteDisk>>},
        {RemoteOp::apps, "[RemoteInstalledApp]", reencode<std::vector<RemoteInstalledApp>>},
        {RemoteOp::uninstall, "RemoteUninstall", reencode<RemoteUninstall>},
        {RemoteOp::external, "[ExternalSession]", reencode<std::vector<ExternalSession>>},
        {RemoteOp::externalSend, "ExternalInput", reencode<ExternalInput>},
        {RemoteOp::metrics, "RemoteMetrics", reencode<RemoteMetrics>},
        {RemoteOp::running, "[RemoteRunningApp]", reencode<std::vector<RemoteRunningApp>>},
        {RemoteOp::updateInstall, "RemoteUpdate", reencode<RemoteUpdate>},
        {RemoteOp::updateTestFlight, "RemoteTestFlight", reencode<RemoteTestFlight>},
        {RemoteOp::queue, "RemoteQueue", reencode<RemoteQueue>},
        {RemoteOp::queueAction, "RemoteQueueAction", reencode<RemoteQueueAction>},
        {RemoteOp::queueMove, "RemoteQueueMove", reencode<RemoteQueueMove>},
        {RemoteOp::ai, "RemoteAI", reencode<RemoteAI>},
        {RemoteOp::proposalAnswer, "RemoteProposalAnswer", reencode<RemoteProposalAnswer>},
        {RemoteOp::simShutdown, "RemoteSimulatorShutdown", reencode<RemoteSimulatorShutdown>},
        {RemoteOp::pushRegister, "RemoteResult", reencode<RemoteResult>},
        {RemoteOp::pushTest, "RemoteResult", reencode<RemoteResult>},
    };
    // Operations with no row here get the "no body is fixed" message in main.
    return table;
}

int usage() {
    std::fprintf(stderr, "usage: wire-check [--op NAME] [FILE|-]\n"
                         "  a control message, or with --op the body of that operation\n");
    // Status 2 marks a usage or input error, apart from status 1 for a body that does not decode.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> op;
    std::string path = "-";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // "--op" takes the next argument as its name. A trailing "--op" or any other argument
        // starting with "-" gives the usage message, while a lone "-" means standard input. If
        // several paths are given, the last one wins.
        if (arg == "--op" && i + 1 < argc)
            op = argv[++i];
        else if (arg.starts_with("-") && arg != "-")
            return usage();
        else
            path = arg;
    }
    std::string input;
    if (path == "-") {
        input.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        // Opened in binary mode, so bytes reach the decoder as stored.
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "wire-check: cannot read %s\n", path.c_str());
            return 2;
        }
        input.assign(std::istreambuf_iterator<char>(file), {});
    }
    // Trailing line ends are stripped. For example, a file ending in "}\r\n" is decoded as ending
    // in "}".
    while (!input.empty() && (input.back() == '\n' || input.back() == '\r'))
        input.pop_back();

    // With --op, the whole input is the body. Otherwise it is replaced below by the message's
    // data.
    std::optional<std::string> body = input;
    if (!op) {
        auto message = wireCoder.decode<TermMessage>(input);
        if (!message) {
            std::printf("not a control message\n");
            return 1;
        }
        // Without --op, the operation and body both come from the decoded control message.
        op = message->op;
        body = message->data;
        std::printf("control message %s%s%s\n", message->op.c_str(),
                    message->session ? ", session " : "",
                    message->session ? message->session->c_str() : "");
        if (message->error) std::printf("error: %s\n", message->error->c_str());
        if (!body) {
            std::printf("no data\n");
            // A message without data passes only when it is a failure message; for any other
            // operation a missing body is status 1.
            return message->op == TermMessage::failureOp ? 0 : 1;
        }
    }

    // Collects every row for the operation, in table order.
    std::vector<const Kind*> candidates;
    for (const Kind& kind : kinds())
        if (kind.op == *op) candidates.push_back(&kind);
    if (candidates.empty()) {
        std::printf("%s: no body is fixed for this operation\n", op->c_str());
        return 1;
    }
    bool decoded = false;
    std::string tried;
    // Every candidate is tried, not just the first. A body that decodes as several records, such
    // as both a request and an answer, prints each one.
    for (const Kind* kind : candidates) {
        tried += tried.empty() ? "" : ", ";
        tried += kind->record;
        // `tried` gathers every label as it goes, so the failure line names all the records
        // attempted, joined by commas.
        if (auto again = kind->reencode(*body)) {
            std::printf("%s: %s\n%s\n", op->c_str(), kind->record, again->c_str());
            decoded = true;
        }
    }
    if (!decoded) std::printf("%s: does not decode as %s\n", op->c_str(), tried.c_str());
    return decoded ? 0 : 1;
}

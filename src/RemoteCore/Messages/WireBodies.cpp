// The coding of every operation body, compiled here once; the record headers declare it.

#include "BrennCore/Store/JsonCoding.h"
#include "RemoteCore/Messages/RemoteAI.h"
#include "RemoteCore/Messages/RemoteCommands.h"
#include "RemoteCore/Messages/RemoteMetrics.h"
#include "RemoteCore/Messages/RemoteQueue.h"
#include "RemoteCore/Messages/RemoteStatus.h"

// RemoteStatus's coding is built here, while the RemoteMonitor and RemoteNetGuard records inside
// it get theirs in their own .cpp files.
ULMAR_CODING_INSTANCE(ulmar::RemoteStatus)
ULMAR_CODING_INSTANCE(ulmar::RemoteMetrics)
ULMAR_CODING_INSTANCE(ulmar::RemoteQueue)
ULMAR_CODING_INSTANCE(ulmar::RemoteSimulatorShutdown)
ULMAR_CODING_INSTANCE(ulmar::RemoteQueueAction)
ULMAR_CODING_INSTANCE(ulmar::RemoteQueueMove)
ULMAR_CODING_INSTANCE(ulmar::RemoteAI)
ULMAR_CODING_INSTANCE(ulmar::RemoteProposalAnswer)
ULMAR_CODING_INSTANCE(ulmar::RemoteQuit)
ULMAR_CODING_INSTANCE(ulmar::RemoteStop)
ULMAR_CODING_INSTANCE(ulmar::RemoteResult)
ULMAR_CODING_INSTANCE(std::vector<ulmar::RemoteRunningApp>)
ULMAR_CODING_INSTANCE(std::vector<ulmar::RemoteAction>)
ULMAR_CODING_INSTANCE(std::vector<ulmar::RemoteCleanupItem>)
ULMAR_CODING_INSTANCE(ulmar::RemoteClean)
ULMAR_CODING_INSTANCE(ulmar::RemoteCleanResult)
ULMAR_CODING_INSTANCE(ulmar::RemoteUpdate)
ULMAR_CODING_INSTANCE(ulmar::RemoteUpdates)
ULMAR_CODING_INSTANCE(ulmar::RemoteTestFlight)
ULMAR_CODING_INSTANCE(std::vector<ulmar::RemoteDisk>)
ULMAR_CODING_INSTANCE(std::vector<ulmar::RemoteInstalledApp>)
ULMAR_CODING_INSTANCE(ulmar::RemoteUninstall)
ULMAR_CODING_INSTANCE(std::vector<ulmar::ExternalSession>)
ULMAR_CODING_INSTANCE(ulmar::ExternalInput)

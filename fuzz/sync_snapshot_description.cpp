// Another machine's snapshot description ("snapshots/<clock>-<device>.json",
// the log positions its copy of the library holds) as a sync round reads
// it while it looks for snapshots.
#include "FuzzSupport.h"
#include "SyncRound.h"

using namespace kovi;

namespace {
fuzz::SyncRound* syncRound = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    syncRound = new fuzz::SyncRound;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    syncRound->checkAfter(syncRound->runWith(syncRound->peerSnapshot + QStringLiteral(".json"), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    return 0;
}

// Another machine's "devices/<device>/state.json" (how far it applied this
// machine's logs) as a sync round reads it before pruning its own logs.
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
    syncRound->checkAfter(syncRound->runWith(sync::layout::stateFile(fuzz::SyncRound::kPeer), QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    return 0;
}

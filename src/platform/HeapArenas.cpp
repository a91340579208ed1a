/*
 * Caps the C heap's arenas at four unless the environment already sets a limit.
 */
#include "HeapArenas.h"

#include <QtGlobal>
#include <malloc.h>

namespace kovi {

void shareHeapArenas()
{
    constexpr int kArenas = 4;
    if (qEnvironmentVariableIsEmpty("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, kArenas);
}

} // namespace kovi

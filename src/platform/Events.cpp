#include "Events.h"

namespace kovi {

Events& Events::shared()
{
    static Events events;
    return events;
}

} // namespace kovi

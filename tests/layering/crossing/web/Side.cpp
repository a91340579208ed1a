// Linked and below: allowed.
#include "platform/Low.h"
#include <QString>

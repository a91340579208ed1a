// Below it in the order, but not linked.
#include "platform/Low.h"
#include "store/High.h"

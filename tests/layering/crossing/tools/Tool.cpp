// A folder without a line in layers.txt.
#include "platform/Low.h"

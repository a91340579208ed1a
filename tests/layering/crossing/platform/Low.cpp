// Reaches up a layer.
#include "store/High.h"

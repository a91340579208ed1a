// Includes only what its line allows, but links a folder its line does not name.
#include "platform/Low.h"

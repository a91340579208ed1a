#include "Events.h"

// Events holds only signals, whose bodies moc writes.

/*
 * Calls shareHeapArenas before the application starts, then returns run's result.
 */
#include "app/Application.h"
#include "platform/HeapArenas.h"

int main(int argc, char** argv)
{
    kovi::shareHeapArenas();
    return kovi::app::run(argc, argv);
}

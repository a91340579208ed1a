#include "app/Application.h"

int main(int argc, char** argv)
{
    return kovi::app::run(argc, argv);
}

#pragma once
// The application's entry: brings up the services and the main window.
#include <QString>

namespace kovi::app {

// Runs Kovi with the given command line and returns the exit status.
int run(int argc, char** argv);

} // namespace kovi::app

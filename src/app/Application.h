#pragma once
// The application's entry: hands the command line to a running Kovi, or
// brings up the services, the windows and the tray and runs the event loop.

namespace kovi::app {

// Runs Kovi with the given command line and returns the exit status.
int run(int argc, char** argv);

} // namespace kovi::app

#pragma once
// The application's entry: hands the command line to a running Kovi, or
// brings up the services, the windows and the tray and runs the event loop.
#include <QByteArray>
#include <optional>

namespace kovi::app {

class BrimvaleApp;

// The answer to a request a second `kovi` sent over the single-instance
// channel, once the request has been handled; nothing for a malformed one.
std::optional<QByteArray> answerForwarded(BrimvaleApp& app, const QByteArray& request);

// Runs Kovi with the given command line and returns the exit status.
int run(int argc, char** argv);

} // namespace kovi::app

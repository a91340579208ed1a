#pragma once
// The application's entry: hands the command line to a running Kovi, or
// brings up the services, the windows and the tray and runs the event loop.
#include <QByteArray>
#include <functional>
#include <optional>

namespace kovi::app {

class BrimvaleApp;

// Answers a request a second `kovi` sent over the single-instance channel
// once the request has been handled (its imports ended); nothing for a
// malformed one.
void answerForwarded(BrimvaleApp& app, const QByteArray& request,
                     const std::function<void(std::optional<QByteArray>)>& reply);

// Runs Kovi with the given command line and returns the exit status.
int run(int argc, char** argv);

} // namespace kovi::app

#pragma once
// The intents on the command line: `kovi save FILE…`, `kovi search QUERY`
// and the rest become an IntentCall for the running Kovi, and its answer
// becomes what the command prints and its exit status.
#include "IntentService.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kovi::integration {

struct IntentCommand {
    IntentCall call;
    bool json = false;  // print the entities as JSON instead of lines
    bool help = false;
    QString error;      // non-empty: a usage error, nothing is sent
};

// Nothing when the first argument is not an intent verb. Paths are made
// absolute against cwd.
std::optional<IntentCommand> parseIntentCommand(const QStringList& args, const QString& cwd);

QString intentUsageText();

// The intents offered as app shortcuts (the desktop file's actions), in
// order; `kovi <verb> --ask` asks for their input in the running Kovi.
const QStringList& shortcutIntents();

// What the command prints for an answer, and its exit status: the dialog
// (and one line per entity) on stdout with status 0, or the error text on
// stderr with status 1. With json, stdout holds the entities as a JSON array.
struct IntentOutput {
    QString out;
    QString err;
    int status = 0;
};
IntentOutput intentOutput(const IntentResult& result, bool json);
// The same for the command that was answered: the saves (save, save-link,
// save-note) answer with the items they saved, printed with --json as
// `kovi search --json` prints items; without it they print their dialog alone.
IntentOutput intentOutput(const IntentCommand& command, const IntentResult& result);

} // namespace kovi::integration

/*
 * Translates between the command line and the intents, in both directions. Going in, the first
 * argument picks the intent, the rest is split into options and positional words, and these become
 * the call's JSON arguments. Coming back, a result becomes text for stdout and stderr and an exit
 * status. Nothing is printed or run here: mistakes in the arguments travel in the command's error
 * field, so the caller must look at help and error before it uses the call.
 */
#include "IntentCommand.h"

#include <QDir>
#include <QJsonArray>
#include <QHash>
#include <QJsonDocument>
#include <QSet>

namespace kovi::integration {

namespace {

// The verbs and the intents they call.
const QList<QPair<QString, QString>>& verbs()
{
    // A new verb needs a row here, a branch in argumentsFor() if it takes arguments, and a line in
    // the usage text.
    static const QList<QPair<QString, QString>> table{
        {QStringLiteral("save"), QStringLiteral("saveFiles")},
        {QStringLiteral("save-link"), QStringLiteral("saveLink")},
        {QStringLiteral("save-note"), QStringLiteral("saveNote")},
        {QStringLiteral("search"), QStringLiteral("search")},
        {QStringLiteral("open-item"), QStringLiteral("openItem")},
        {QStringLiteral("open-collection"), QStringLiteral("openCollection")},
        {QStringLiteral("add-to-collection"), QStringLiteral("addToCollection")},
        {QStringLiteral("add-tags"), QStringLiteral("addTags")},
        {QStringLiteral("collections"), QStringLiteral("listCollections")},
        {QStringLiteral("capture"), QStringLiteral("capture")},
        {QStringLiteral("save-clipboard"), QStringLiteral("saveClipboard")},
    };
    return table;
}

// Options of a verb: those taking a value, and flags.
struct Parsed {
    QStringList positional;
    // Keyed by the option as typed, dashes included, with its values in the order given.
    // Single-valued options read the last one; --tag uses the whole list.
    QHash<QString, QStringList> values;
    QSet<QString> flags;
    // Without the "kovi verb:" prefix, which parseIntentCommand() adds; empty when parsing went
    // well.
    QString error;
};

// Splits the words after the verb in one pass and stops at the first mistake, keeping what was
// read before it. For example, "--tag a x -- --b" gives the value a for --tag and the positional
// words x and --b. The options known here are the same for all verbs; argumentsFor() reads just
// those its verb uses.
Parsed parseOptions(const QStringList& args, const QSet<QString>& valueOptions, const QSet<QString>& flagOptions)
{
    Parsed p;
    bool ended = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // The first "--" is swallowed and ends the options; a second one counts as an ordinary
        // word.
        if (!ended && a == QLatin1String("--")) {
            ended = true;
        } else if (!ended && valueOptions.contains(a)) {
            // The next word is taken as the value whatever it looks like, so "--title --json" sets
            // the title to "--json" and does not ask for JSON.
            if (i + 1 >= args.size()) {
                p.error = a + QStringLiteral(" needs a value");
                return p;
            }
            p.values[a] << args.at(++i);
        } else if (!ended && (flagOptions.contains(a) || a == QLatin1String("--json") || a == QLatin1String("--help")
                              || a == QLatin1String("-h"))) {
            // Both spellings of help are stored as "--help", so later code has one flag to test.
            p.flags.insert(a == QLatin1String("-h") ? QStringLiteral("--help") : a);
        } else if (!ended && a.startsWith(QLatin1String("--"))) {
            p.error = QStringLiteral("unknown option ") + a;
            return p;
        } else {
            // Words with a single dash, such as "-x", also land here; only unknown words starting
            // with two dashes are refused.
            p.positional << a;
        }
    }
    return p;
}

// Builds the intent's arguments for one verb. On a mistake it sets error and may return a partly
// filled object, so the result counts only while error is empty. The checks cover the number of
// words and the form of --limit; whether an item, collection or kind exists is not looked at here.
QJsonObject argumentsFor(const QString& verb, const Parsed& p, const QString& cwd, QString& error)
{
    QJsonObject a;
    const QStringList& pos = p.positional;
    // Sets a lower bound only, and writes the error itself, so callers just skip their work when
    // it returns false.
    auto need = [&](qsizetype count, const QString& what) {
        if (pos.size() < count)
            error = QStringLiteral("kovi %1: %2 missing").arg(verb, what);
        return pos.size() >= count;
    };
    if (verb == QLatin1String("save")) {
        if (!need(1, QStringLiteral("FILE")))
            return a;
        QStringList files;
        for (const QString& f : pos)
            files << QDir::cleanPath(QDir(cwd).absoluteFilePath(f));
        a.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
    } else if (verb == QLatin1String("save-link")) {
        if (need(1, QStringLiteral("URL")))
            a.insert(QStringLiteral("url"), pos.first());
    } else if (verb == QLatin1String("save-note")) {
        if (!need(1, QStringLiteral("TEXT")))
            return a;
        // Joining lets the text go unquoted: "save-note buy milk" saves "buy milk". Runs of spaces
        // the shell removed are not restored.
        a.insert(QStringLiteral("text"), pos.join(QLatin1Char(' ')));
        // When the option is repeated the last value wins. The contains() test comes first because
        // last() must not be called on an empty list.
        if (p.values.contains(QStringLiteral("--title")))
            a.insert(QStringLiteral("title"), p.values.value(QStringLiteral("--title")).last());
    } else if (verb == QLatin1String("search")) {
        if (!need(1, QStringLiteral("QUERY")))
            return a;
        a.insert(QStringLiteral("query"), pos.join(QLatin1Char(' ')));
        if (p.values.contains(QStringLiteral("--collection")))
            a.insert(QStringLiteral("collection"), p.values.value(QStringLiteral("--collection")).last());
        if (p.values.contains(QStringLiteral("--kind")))
            a.insert(QStringLiteral("kind"), p.values.value(QStringLiteral("--kind")).last());
        if (p.values.contains(QStringLiteral("--limit"))) {
            bool ok = false;
            // toInt() leaves 0 and ok false for words such as "ten" or "2.5"; the error set then
            // keeps the 0 from being used. The range is not checked here.
            const int limit = p.values.value(QStringLiteral("--limit")).last().toInt(&ok);
            if (!ok)
                error = QStringLiteral("kovi search: --limit needs a whole number");
            a.insert(QStringLiteral("limit"), limit);
        }
    } else if (verb == QLatin1String("open-item")) {
        if (need(1, QStringLiteral("ITEM")))
            a.insert(QStringLiteral("item"), pos.first());
    } else if (verb == QLatin1String("open-collection")) {
        if (need(1, QStringLiteral("COLLECTION")))
            a.insert(QStringLiteral("collection"), pos.first());
    } else if (verb == QLatin1String("add-to-collection")) {
        if (!need(2, QStringLiteral("COLLECTION or ITEM")))
            return a;
        // The collection comes first and everything after it is an item: "Travel 12 15" adds items
        // 12 and 15 to Travel.
        a.insert(QStringLiteral("collection"), pos.first());
        a.insert(QStringLiteral("items"), QJsonArray::fromStringList(pos.mid(1)));
    } else if (verb == QLatin1String("add-tags")) {
        if (!need(1, QStringLiteral("ITEM")))
            return a;
        a.insert(QStringLiteral("items"), QJsonArray::fromStringList(pos));
        // Without any --tag this is an empty array, not an error at this point.
        a.insert(QStringLiteral("tags"), QJsonArray::fromStringList(p.values.value(QStringLiteral("--tag"))));
        a.insert(QStringLiteral("replace"), p.flags.contains(QStringLiteral("--replace")));
    } else if (verb == QLatin1String("collections")) {
        // With no words the text is empty, which the usage text offers as a plain listing.
        a.insert(QStringLiteral("matching"), pos.join(QLatin1Char(' ')));
    } else if (verb == QLatin1String("capture")) {
        // Exactly one word is wanted; which word it is does not get checked here.
        if (pos.size() != 1)
            error = QStringLiteral("kovi capture: say area, fullscreen or window");
        else
            a.insert(QStringLiteral("kind"), pos.first());
    } else if (verb == QLatin1String("save-clipboard")) {
        if (!pos.isEmpty())
            error = QStringLiteral("kovi save-clipboard takes no arguments");
    }
    return a;
}

// One line of the listing: id, title and subtitle parted by tabs. A missing field becomes an empty
// string while its tab stays, so scripts can rely on the column positions.
QString entityLine(const QJsonObject& e)
{
    // A collection shows its short id; its object URI is for programs (--json).
    const QString shortID = e.value(QStringLiteral("shortID")).toString();
    const QString id = shortID.isEmpty() ? e.value(QStringLiteral("id")).toString() : shortID;
    return id + QLatin1Char('\t') + e.value(QStringLiteral("title")).toString()
        + QLatin1Char('\t') + e.value(QStringLiteral("subtitle")).toString();
}

} // namespace

const QStringList& shortcutIntents()
{
    // These are intent names, not verbs, since they are compared with the looked-up intent. The
    // --ask paragraph of the usage text lists the matching verbs and has to change with this list.
    static const QStringList list{QStringLiteral("saveFiles"), QStringLiteral("saveLink"), QStringLiteral("saveNote"),
                                  QStringLiteral("search"), QStringLiteral("openCollection")};
    return list;
}

// Returns nothing when the arguments do not start with a known verb, so the caller can treat them
// as something else. Once the verb is known a command comes back in any case, if need be with its
// error set.
std::optional<IntentCommand> parseIntentCommand(const QStringList& args, const QString& cwd)
{
    if (args.isEmpty())
        return std::nullopt;
    // The verb has to be the very first argument, without the program name before it; "--json
    // search cats" is not recognised as a command.
    const QString verb = args.first();
    QString intent;
    for (const auto& [v, name] : verbs())
        if (v == verb)
            intent = name;
    if (intent.isEmpty())
        return std::nullopt;

    const Parsed p = parseOptions(args.mid(1),
                                  {QStringLiteral("--title"), QStringLiteral("--collection"), QStringLiteral("--kind"),
                                   QStringLiteral("--limit"), QStringLiteral("--tag")},
                                  {QStringLiteral("--replace"), QStringLiteral("--ask")});
    IntentCommand cmd;
    cmd.call.intent = intent;
    cmd.json = p.flags.contains(QStringLiteral("--json"));
    cmd.help = p.flags.contains(QStringLiteral("--help"));
    // Help goes before errors, so "save --help" works without a file. As parsing stops at the
    // first mistake, a --help after an unknown option is not seen and the error is reported.
    if (cmd.help)
        return cmd;
    if (!p.error.isEmpty()) {
        cmd.error = QStringLiteral("kovi %1: %2").arg(verb, p.error);
        return cmd;
    }
    if (p.flags.contains(QStringLiteral("--ask"))) {
        // The app shortcuts of the desktop file: the running Kovi asks for
        // what the intent needs in its own window.
        if (!shortcutIntents().contains(intent)) {
            // This check comes before argumentsFor() because the point of --ask is to leave the
            // arguments out; they would otherwise be reported as missing.
            cmd.error = QStringLiteral("kovi %1: --ask is not offered for this command").arg(verb);
            return cmd;
        }
        // Replaces the whole call: the intent itself becomes the shortcut argument, and any words
        // typed beside --ask are dropped.
        cmd.call = IntentCall{QStringLiteral("showShortcut"), {{QStringLiteral("shortcut"), intent}}};
        return cmd;
    }
    // Passes cmd.error directly, so a missing or malformed argument shows up in the returned
    // command.
    cmd.call.arguments = argumentsFor(verb, p, cwd, cmd.error);
    return cmd;
}

QString intentUsageText()
{
    // %1 and %2 are filled from the service's own limits, so the text follows when those change.
    // Any other per cent sign followed by a digit would be taken as a placeholder too.
    return QStringLiteral(
        "Usage: kovi save FILE…                       save images or videos\n"
        "       kovi save-link URL                    save a web link\n"
        "       kovi save-note [--title T] TEXT       save a note\n"
        "       kovi search [--collection C] [--kind image|video|link|note] [--limit N] QUERY\n"
        "       kovi open-item ITEM                   show an item in the library window\n"
        "       kovi open-collection COLLECTION       show a collection in the library window\n"
        "       kovi add-to-collection COLLECTION ITEM…\n"
        "       kovi add-tags [--replace] --tag T [--tag T…] ITEM…\n"
        "       kovi collections [TEXT]               list collections (their ids name them)\n"
        "       kovi capture area|fullscreen|window   take a screenshot into Kovi\n"
        "       kovi save-clipboard                   save what the clipboard holds\n"
        "\n"
        "ITEM is an item's id (as `kovi search` prints it) or a kovi://clip link;\n"
        "COLLECTION is a collection's name, or its id (as `kovi collections` prints it)\n"
        "when two collections share a name.\n"
        "QUERY reads as the window's search field reads it: kind:K, tag:T and\n"
        "collection:C, dates (yesterday, this week, march, 2025), kinds (videos) and\n"
        "sites (from dribbble, source:dribbble; a site takes its subdomains) filter;\n"
        "the other words are searched for (a site's name alone too), function words\n"
        "(the, to, und) aside. A name of several words may be quoted:\n"
        "collection:\"Travel Plans\". A name that is not there finds nothing and\n"
        "says so on stderr (exit status 1).\n"
        "--limit N lists the N best items (%1 unless given, %2 at most); how many\n"
        "more were found is said on stderr.\n"
        "--json prints the items or collections found, or the items saved, as JSON.\n"
        "--ask (save, save-link, save-note, search, open-collection) lets Kovi ask\n"
        "for what the command needs in its window (the desktop file's actions).\n"
        "capture and save-clipboard exit 1 when nothing was saved (a cancelled\n"
        "screenshot, nothing on the clipboard); bind them to keys in the desktop's\n"
        "keyboard settings where Kovi cannot register its own shortcuts.\n"
        "Kovi is started when it is not running.\n")
        .arg(IntentService::kDefaultSearchLimit)
        .arg(IntentService::kMaxSearchLimit);
}

// Shapes a result for the terminal. A failure gives its text on stderr, nothing on stdout and
// status 1, with --json as well. The note about further matches also goes to stderr, so that
// stdout stays parseable JSON: with 12 more found it reads "… and 12 more (--limit N)", or names
// the maximum instead when limitAtMost is set.
IntentOutput intentOutput(const IntentResult& result, bool json)
{
    IntentOutput o;
    if (!result.ok()) {
        o.err = *result.error + QLatin1Char('\n');
        o.status = 1;
        return o;
    }
    // A search cut at its limit says so beside its listing, JSON or not.
    if (result.more > 0)
        o.err = QStringLiteral("\u2026 and %1 more (%2)\n")
                    .arg(result.more)
                    .arg(result.limitAtMost ? QStringLiteral("%1 at most are listed").arg(IntentService::kMaxSearchLimit)
                                            : QStringLiteral("--limit N"));
    if (json) {
        o.out = QString::fromUtf8(QJsonDocument(result.entities).toJson(QJsonDocument::Indented));
        return o;
    }
    // In plain text the dialog line comes first, then one line per entity; with neither, stdout
    // stays empty.
    if (!result.dialog.isEmpty())
        o.out = result.dialog + QLatin1Char('\n');
    for (const QJsonValue& e : result.entities)
        o.out += entityLine(e.toObject()) + QLatin1Char('\n');
    return o;
}

// For the three save verbs, plain output is the dialog line alone, as listing what was just saved
// would only repeat it. With --json the saved items are kept, and other intents print their
// entities either way.
IntentOutput intentOutput(const IntentCommand& command, const IntentResult& result)
{
    static const QStringList saves{QStringLiteral("saveFiles"), QStringLiteral("saveLink"), QStringLiteral("saveNote")};
    if (command.json || !saves.contains(command.call.intent))
        return intentOutput(result, command.json);
    // Works on a copy, since the caller's result is const; the entities are emptied and the rest,
    // errors included, goes through the general function.
    IntentResult said = result;
    said.entities = {};
    return intentOutput(said, false);
}

} // namespace kovi::integration

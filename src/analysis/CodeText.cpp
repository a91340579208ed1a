#include "CodeText.h"

#include "TagSuggestions.h"
#include "TextKeywords.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <vector>

namespace kovi::analysis {

namespace {

using RE = QRegularExpression;

// Syntax that prose does not use: statement ends, blocks, operators, calls,
// comments; program lines (imports, definitions, loops and blocks that end in
// a colon, declarations, includes, markup, queries, build files, scripts),
// error traces and log lines that begin with their level (not "WARNING:",
// "NOTICE:" or "INFO POINT", which signs begin with too).
const RE& syntaxLine()
{
    static const RE re(QStringLiteral(
        R"([;{}]\s*$|^\s*[})\]]|=>|->|::|==|!=|&&|\|\||\w\(|^\s*//|^\s*#(?!#{0,5}\s+\p{Lu}))"
        R"(|^\s*(?:import\s+[\w.]+(?:\s+as\s+\w+)?(?:\s*,\s*[\w.]+)*\s*;?\s*$|from\s+[\w.]+\s+import\s))"
        R"(|^\s*(?:async\s+)?def\s+\w+|^\s*class\s+\w+\s*[(:]|^\s*(?:with|if|elif|while|for)\s+.+:\s*$)"
        R"(|^\s*(?:else|try|finally|except.*):\s*$)"
        R"(|^\s*(?:const|let|var|auto)\s+(?:mut\s+)?\w+\s*[:=]|^\s*(?:pub\s+)?fn\s+\w+|^\s*#include\s*[<"])"
        R"(|^\s*(?:package|use|using)\s+[\w:.]+\s*;|^\s*</?[A-Za-z][\w-]*(?:\s[^>]*)?/?>)"
        // Query clauses and Dockerfile instructions: capital keywords before
        // lower-case names, paths or numbers, not the capitals of a sign
        // ("SET MENU", "FROM 9 AM").
        R"(|^\s*(?:SELECT|INSERT INTO|UPDATE|DELETE FROM|CREATE TABLE|ALTER TABLE|DROP TABLE|FROM|WHERE|ORDER BY)"
        R"(|GROUP BY|(?:LEFT |INNER )?JOIN)\s+[a-z_*"'`(])"
        R"(|^\s*LIMIT\s+\d+\s*;?\s*$|^\s*VALUES\s*\()"
        R"(|^\s*(?:FROM|RUN|CMD|COPY|ADD|WORKDIR|ENTRYPOINT|VOLUME)\s+[a-z/.\["$])"
        R"(|^\s*(?:ENV|ARG)\s+[A-Za-z_]\w*=|^\s*EXPOSE\s+\d+(?:/\w+)?\s*$)"
        // Shell script structure.
        R"(|^\s*(?:do|done|fi|then|else|esac)\s*$|^\s*(?:for|while)\s+.+;\s*do\b|^\s*(?:if|while)\s+\[|^\s*set\s+[-+][a-z]+)"
        // Errors and their traces; a log line that begins with its level.
        R"(|^\s*Traceback \(most recent call last\):|^\s*File "[^"]+", line \d+|^\s*[\w.$]*(?:Error|Exception)(?::|$))"
        R"(|^\s*(?:INFO|WARN|ERROR|DEBUG|TRACE|FATAL)(?:\s{2,}|:\s*[a-z\d\[]|\s+[\[\d]))"
        R"(|^\s*[VDIWEF]/[\w.]+(?:\(\s*\d+\))?:)"),
        RE::UseUnicodePropertiesOption);
    return re;
}

// Configuration: a lower-case key with a value of one word or one quoted
// string, or with a block below it (YAML, JSON), "key = value" (INI, TOML,
// shell variables), a "[section]" header.
const RE& configLine()
{
    static const RE re(QStringLiteral(
        R"(^\s*(?:-\s+)?[a-z_][\w.-]*\s*:(?:\s*$|\s+(?:\S+|"[^"]*"|'[^']*')\s*$))"
        R"(|^\s*"[\w .-]+"\s*:)"
        R"(|^\s*(?:export\s+)?[A-Za-z_][\w.-]*\s*=\s*\S)"
        R"(|^\s*\[{1,2}[^\]\s][^\]]*\]{1,2}\s*$)"));
    return re;
}

// A shell prompt and its command ("$ ls", "user@host:~$ ls", "(venv) $ ls",
// ">>> "). A bare "# " is a heading more often than a root prompt, and a
// bare "% " the rest of a wrapped line ("% of the budget").
const RE& promptLine()
{
    static const RE re(QStringLiteral(
        R"(^\s*(?:\([\w.-]+\)\s*)?(?:[\w.-]+@[\w.-]+(?::\S*?)?\s*)?[$❯]\s+[a-z./~])"
        R"(|^\s*[\w.-]+@[\w.-]+:\S*(?:[$#]\s*|\s+)\S|^\s*>>>\s)"));
    return re;
}

// A command written without its prompt: one of the usual tools, lower case,
// followed by an argument; a tool named by an English word ("node", "brew")
// only with an option or a path after it, as a wrapped line of prose may
// begin with the word.
const RE& commandLine()
{
    static const RE re(QStringLiteral(
        R"(^\s*(?:sudo|git|apt|apt-get|dpkg|npm|npx|pnpm|pip3?|pipx|docker|podman|kubectl|cd|ls|grep)"
        R"(|curl|wget|cmake|ssh|scp|rsync|chmod|chown|mkdir|rm|systemctl|journalctl|rustup|unzip)\s+[-\w./~"'$])"
        R"(|^\s*(?:yarn|helm|ninja|brew|cargo|python3?|node)\s+(?:-|\S*[./~]))"));
    return re;
}

// A log line: it begins with a date and a time to the second, a kernel
// timestamp, a syslog date or a bracketed level (a diary's "2025-03-14 10:30"
// is not a log's).
const RE& logLine()
{
    static const RE re(QStringLiteral(
        R"(^\s*[\[(]?\d{4}[-/.]\d\d[-/.]\d\d[T ]\d\d:\d\d:\d\d)"
        R"(|^\s*[\[(]?\d\d:\d\d:\d\d)"
        R"(|^\s*(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\s+\d{1,2}\s+\d\d:\d\d:\d\d)"
        R"(|^\s*[\[(|]\s*\d+\.\d+\s*[\])|])"
        R"(|^\s*\[(?:INFO|WARN|WARNING|ERROR|DEBUG|TRACE|FATAL|NOTICE|CRIT|CRITICAL|ALERT|EMERG)\])"),
        RE::CaseInsensitiveOption);
    return re;
}

// An indented line (two spaces or a tab), as in a block of code or
// configuration, that is not an item of a nested list of words or tasks.
// It reads as code only with a mark of code in it.
const RE& indentedLine()
{
    static const RE re(QStringLiteral(R"(^(?: {2,}|\t)(?!(?:[-*•]|\d+[.)])\s+[\p{L}\[])\S)"),
                       RE::UseUnicodePropertiesOption);
    return re;
}

// A word of data rather than prose: it holds a digit, an address or path
// character, an operator or a bracket, a dot inside it (a file or host
// name), or is written in camelCase.
bool isDataWord(QStringView word)
{
    static const RE re(QStringLiteral(R"(\d|[/\\_=<>{}\[\]$@#|~`*^]|:\S|\w\.\w|\p{Ll}\p{Lu})"),
                       RE::UseUnicodePropertiesOption);
    return re.match(word).hasMatch();
}

QList<QStringView> wordsOf(QStringView line)
{
    QList<QStringView> words;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        const bool space = i == line.size() || line.at(i).isSpace();
        if (space && start >= 0) {
            words.append(line.sliced(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return words;
}

qsizetype dataWords(const QList<QStringView>& words)
{
    return std::count_if(words.begin(), words.end(), isDataWord);
}

// Most of the line's words are data: numbers, addresses, paths, identifiers.
bool isMostlyData(QStringView line)
{
    QList<QStringView> words = wordsOf(line);
    if (!words.isEmpty() && QStringView(u"-*•").contains(words.front()))
        words.removeFirst(); // a list's bullet
    if (words.isEmpty())
        return false;
    return dataWords(words) * 5 >= words.size() * 3;
}

// A sentence: a capital first, an end mark last, four words or more, nearly
// all of them plain words.
bool readsAsSentence(QStringView line)
{
    const QStringView t = line.trimmed();
    if (t.isEmpty() || !t.front().isUpper() || !QStringView(u".!?").contains(t.back()))
        return false;
    const QList<QStringView> words = wordsOf(t);
    if (words.size() < 4)
        return false;
    const qsizetype plain = words.size() - dataWords(words);
    return plain * 4 >= words.size() * 3;
}

// Punctuation of code or a word of data anywhere in the line: enough for an
// indented line, which prose indents only as plain words.
bool hasCodeMark(QStringView line)
{
    static const RE marks(QStringLiteral(R"([(){}\[\]=;:"'<>])"));
    if (marks.match(line).hasMatch())
        return true;
    const QList<QStringView> words = wordsOf(line);
    return std::any_of(words.begin(), words.end(), isDataWord);
}

bool isPromptLine(QStringView line) { return promptLine().match(line).hasMatch(); }

} // namespace

bool isCodeLine(QStringView line)
{
    if (line.trimmed().isEmpty())
        return false;
    if (isPromptLine(line) || commandLine().match(line).hasMatch() || logLine().match(line).hasMatch()
        || syntaxLine().match(line).hasMatch() || configLine().match(line).hasMatch())
        return true;
    if (indentedLine().match(line).hasMatch() && hasCodeMark(line))
        return true;
    return isMostlyData(line);
}

namespace {

// Whether each line counts as code: a line of its own kind, or the output of
// the shell command above it (until a blank line) unless it is a sentence.
QList<bool> codeLines(const QString& text, QList<bool>* blank = nullptr)
{
    QList<bool> code;
    bool inSession = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const bool empty = line.trimmed().isEmpty();
        if (blank)
            blank->append(empty);
        if (empty) {
            inSession = false;
            code.append(false);
            continue;
        }
        if (isPromptLine(line) || commandLine().match(line).hasMatch())
            inSession = true;
        code.append(isCodeLine(line) || (inSession && !readsAsSentence(line)));
    }
    return code;
}

} // namespace

bool isMostlyCode(const QString& text)
{
    QList<bool> blank;
    const QList<bool> code = codeLines(text, &blank);
    qsizetype lines = 0;
    qsizetype codeCount = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        lines += blank.at(i) ? 0 : 1;
        codeCount += code.at(i) ? 1 : 0;
    }
    return lines > 0 && codeCount * 2 > lines;
}

QString withoutCodeLines(const QString& text)
{
    const QList<bool> code = codeLines(text);
    QString out = text;
    qsizetype start = 0;
    for (const bool isCode : code) {
        qsizetype end = out.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = out.size();
        if (isCode)
            for (qsizetype i = start; i < end; ++i)
                out[i] = QLatin1Char(' ');
        start = end + 1;
    }
    return out;
}

namespace {

// A system journal's lines name the program that wrote each ("Mar 03
// 10:14:22 nas sshd[1234]: ..."): the tool of most of them, of those
// codeToolName names.
QString journalToolName(const QString& text)
{
    static const RE entry(QStringLiteral(
        R"(^\s*(?:(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\s+\d{1,2}\s+\d\d:\d\d:\d\d)"
        R"(|\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d\S*)\s+[\w.-]+\s+([\w.@-]+?)(?:\[\d+\])?:\s)"),
        RE::MultilineOption);
    static const std::pair<RE, const char*> programs[] = {
        {RE(QStringLiteral(R"(^sshd(?:-session)?$)")), "ssh"},
        {RE(QStringLiteral(R"(^systemd(?:-[\w-]+)?$)")), "systemd"},
        {RE(QStringLiteral(R"(^nginx$)")), "nginx"},
        {RE(QStringLiteral(R"(^(?:dockerd|containerd)$)")), "docker"},
        {RE(QStringLiteral(R"(^(?:kubelet|k3s)$)")), "kubernetes"},
    };
    std::array<int, std::size(programs)> lines{};
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const QString program = it.next().captured(1);
        for (size_t p = 0; p < std::size(programs); ++p)
            if (programs[p].first.match(program).hasMatch())
                ++lines[p];
    }
    const auto most = std::max_element(lines.begin(), lines.end());
    return *most > 0 ? QString::fromLatin1(programs[most - lines.begin()].second) : QString();
}

} // namespace

QString codeToolName(const QString& text)
{
    struct Tool {
        const char* name;
        RE said; // the text names it or shows its unmistakable shape
        RE alsoNeeded; // empty: none
    };
    constexpr auto ci = RE::CaseInsensitiveOption | RE::MultilineOption;
    constexpr auto ml = RE::MultilineOption;
    // A tool's name as a word of its own, not a part of a path, a file or
    // host name or an option ("/var/log/nginx", "nginx.conf" say nothing of
    // what a text is).
    const auto named = [](const char* name) {
        return QStringLiteral(R"((?<![\w./~-])%1(?![\w/.-]))").arg(QLatin1String(name));
    };
    // A command of a session, after its prompt or sudo.
    const auto command = [](const char* names) {
        return QStringLiteral(R"(^\s*(?:\S*[$%#❯]\s+)?(?:sudo\s+)?(?:%1)\s+\S)").arg(QLatin1String(names));
    };
    // Most specific first: a compose file or a Dockerfile names the images
    // it runs, a unit file the commands it starts.
    static const std::vector<Tool> tools{
        {"kubernetes", RE(QStringLiteral(R"(^\s*apiVersion\s*:\s*\S)"), ml),
         RE(QStringLiteral(R"(^\s*kind\s*:\s*[A-Z]\w+\s*$)"), ml)},
        {"kubernetes", RE(command("kubectl|helm"), ml), RE()},
        {"docker", RE(named("docker(?:-compose)?"), ci), RE()},
        {"docker", RE(QStringLiteral(R"(^\s*FROM\s+\S+)"), ml), RE(QStringLiteral(R"(^\s*(?:RUN|CMD|COPY|ENTRYPOINT)\s)"), ml)},
        {"docker", RE(QStringLiteral(R"(^\s*services\s*:\s*$)"), ml), RE(QStringLiteral(R"(^\s*image\s*:\s*\S)"), ml)},
        {"systemd", RE(QStringLiteral(R"(^\s*\[(?:Unit|Service|Install|Timer|Socket|Mount)\]\s*$)"), ml),
         RE(QStringLiteral(R"(^\s*(?:ExecStart|WantedBy|Description|After|Requires|OnCalendar)\s*=)"), ml)},
        {"systemd", RE(command("systemctl|journalctl"), ml), RE()},
        {"systemd", RE(QStringLiteral(R"(^\s*●\s+[\w@.-]+\.(?:service|timer|socket|mount)\b)"), ml),
         RE(QStringLiteral(R"(^\s*Loaded:\s)"), ml)},
        {"git",
         RE(QStringLiteral(R"(^\s*(?:\S*[$%#❯]\s+)?git\s+[a-z])"
                           R"(|^\s*\[(?:alias|core|remote|branch|user|push|pull|merge|diff|init)\b[^\]]*\]\s*$)"),
            ml),
         RE()},
        {"nginx",
         RE(QStringLiteral(R"(^\s*\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[\w+\] \d+#\d+:)"
                           R"(|^\s*(?:server_name|proxy_pass|fastcgi_pass|try_files)\s+[^;]+;)"),
            ml),
         RE()},
        {"nginx", RE(command("nginx"), ml), RE()},
        {"cargo", RE(QStringLiteral(R"(^\s*(?:\S*[$%#❯]\s+)?cargo\s+[a-z])"
                                    R"(|^\s*(?:Compiling|Finished|Running)\s+\S+.*(?:v\d|target/))"),
                     ml),
         RE()},
        {"cargo", RE(QStringLiteral(R"(^\s*\[package\]\s*$)"), ml), RE(QStringLiteral(R"(^\s*edition\s*=)"), ml)},
        {"npm", RE(QStringLiteral(R"re(^\s*"(?:dependencies|devDependencies|scripts)"\s*:\s*\{)re"), ml),
         RE(QStringLiteral(R"(^\s*"name"\s*:\s*")"), ml)},
        {"npm", RE(command("npm|npx|yarn|pnpm"), ml), RE()},
        {"ssh", RE(QStringLiteral(R"(^\s*Host\s+\S+\s*$)"), ml),
         RE(QStringLiteral(R"(^\s*(?:HostName|IdentityFile|User|Port|ProxyJump)\s+\S)"), ml)},
        {"ssh", RE(command("ssh|scp|ssh-keygen|ssh-copy-id"), ml), RE()},
        {"ssh", RE(QStringLiteral(R"(^\s*(?:PermitRootLogin|PasswordAuthentication|PubkeyAuthentication|AuthorizedKeysFile)\s+\S)"), ml),
         RE()},
        {"ffmpeg", RE(named("ffmpeg"), ml), RE()},
        {"python",
         RE(QStringLiteral(R"((?<![\w./~-])[Pp]ython3?(?![\w/.-])|^\s*Traceback \(most recent call last\):)"
                           R"(|^\s*from\s+[\w.]+\s+import\s+\w|^\s*import\s+[\w.]+(?:\s+as\s+\w+)?\s*$)"
                           R"(|^\s*def\s+\w+\s*\(.*\)\s*(?:->.*)?:\s*$|^\s*class\s+\w+(?:\([\w., ]*\))?:\s*$)"
                           R"(|^\s*if\s+__name__\s*==)"),
            ml),
         RE()},
        {"rust",
         RE(QStringLiteral(R"(^\s*(?:pub\s+)?fn\s+\w+\s*[<(]|^\s*use\s+\w+(?:::\w+)+|\blet\s+mut\s|^\s*impl\b|\bprintln!\(|^\s*#\[derive\()"),
            ml),
         RE()},
        // A method's receiver is Go's alone; a struct type wants a function
        // or a package line.
        {"golang", RE(QStringLiteral(R"(^\s*func\s+\(\w+\s+\*?\w+\)\s*\w+\()"), ml), RE()},
        {"golang", RE(QStringLiteral(R"(^\s*type\s+\w+\s+(?:struct|interface)\s*\{)"), ml),
         RE(QStringLiteral(R"(^\s*func\s+\w+\(|^\s*package\s+\w+\s*$)"), ml)},
        {"golang", RE(QStringLiteral(R"(^\s*package\s+\w+\s*$)"), ml),
         RE(QStringLiteral(R"(^\s*func\s|^\s*import\s+(?:\(|"))"), ml)},
        {"golang", RE(QStringLiteral(R"(^\s*func\s+(?:\(\w+\s+\*?\w+\)\s*)?\w+\()"), ml), RE(QStringLiteral(":=|\\bfmt\\."))},
        {"java",
         RE(QStringLiteral(R"(^\s*(?:public|private|protected)\s+(?:static\s+)?(?:final\s+)?(?:class|interface|enum|void)\b)"
                           R"(|\bSystem\.out\.println\(|^\s*import\s+java\.)"
                           // a stack trace
                           R"(|^\s*Exception in thread "[^"]*"\s+[\w$.]+|^\s*at\s+[\w$.<>]+\([\w$]+\.java:\d+\)\s*$)"
                           R"(|^\s*Caused by:\s+(?:java|javax|jakarta)\.)"),
            ml),
         RE()},
        {"cpp", RE(QStringLiteral(R"(\bstd::\w|^\s*#include\s*<[a-z_]+>|^\s*namespace\s+\w+\s*\{|^\s*template\s*<|^\s*(?:public|private|protected):\s*$)"),
                   ml),
         RE()},
        {"sql",
         RE(QStringLiteral(R"(^\s*(?:SELECT\s+.+\s+FROM|INSERT\s+INTO|UPDATE\s+\w+\s+SET|DELETE\s+FROM|CREATE\s+(?:TABLE|INDEX|VIEW)|ALTER\s+TABLE)\b)"),
            ci),
         RE()},
        {"typescript",
         RE(QStringLiteral(R"(^\s*(?:export\s+)?(?:interface|type)\s+\w+\s*(?:<[^>]*>\s*)?[={]|:\s*(?:string|number|boolean)(?:\[\])?\s*[;,)=])"),
            ml),
         RE()},
        {"javascript",
         RE(QStringLiteral(R"(\bconsole\.log\(|\brequire\(['"]|\bmodule\.exports\b|^\s*export\s+default\b|\)\s*=>\s*\{|^\s*(?:export\s+)?(?:async\s+)?function\s+\w+\s*\(|\bdocument\.\w+|^\s*(?:const|let|var)\s+\w+\s*=)"),
            ml),
         RE()},
        // An environment file: nothing but NAME=value lines and comments.
        {"env",
         RE(QStringLiteral(R"(\A(?:[ \t]*(?:#[^\n]*|(?:export[ \t]+)?[A-Z][A-Z0-9_]*=[^\n]*)?\n)*)"
                           R"([ \t]*(?:export[ \t]+)?[A-Z][A-Z0-9_]*=[^\n]*\s*\z)")),
         RE(QStringLiteral(R"(^\s*(?:export\s+)?[A-Z][A-Z0-9_]*=[^\n]*\n\s*(?:#.*\n\s*)*(?:export\s+)?[A-Z][A-Z0-9_]*=)"), ml)},
        {"bash", RE(QStringLiteral(R"(\A\s*#!\s*/(?:usr/)?bin/(?:env\s+)?(?:ba)?sh\b)")), RE()},
    };
    if (QString journal = journalToolName(text); !journal.isEmpty())
        return journal;
    for (const Tool& tool : tools)
        if (tool.said.match(text).hasMatch() && (tool.alsoNeeded.pattern().isEmpty() || tool.alsoNeeded.match(text).hasMatch()))
            return QString::fromLatin1(tool.name);
    return {};
}

bool isCodeToolName(const QString& word)
{
    static const QSet<QString> names = {
        QStringLiteral("kubernetes"), QStringLiteral("docker"), QStringLiteral("systemd"), QStringLiteral("git"),
        QStringLiteral("nginx"),      QStringLiteral("cargo"),  QStringLiteral("npm"),     QStringLiteral("ssh"),
        QStringLiteral("ffmpeg"),     QStringLiteral("python"), QStringLiteral("rust"),    QStringLiteral("golang"),
        QStringLiteral("java"),       QStringLiteral("cpp"),    QStringLiteral("sql"),     QStringLiteral("typescript"),
        QStringLiteral("javascript"), QStringLiteral("bash"),   QStringLiteral("env")};
    return names.contains(word);
}

QStringList keywordNouns(const TextAnalysis& analysis, const QString& text, const QString& asWritten,
                         const QString& title, int limit)
{
    if (text.trimmed().isEmpty())
        return {};
    const QString layout = withoutMailHeaders(asWritten.trimmed().isEmpty() ? text : asWritten);
    if (isMostlyCode(layout)) {
        const QString tool = codeToolName(layout);
        return tool.isEmpty() ? QStringList() : QStringList{tool};
    }
    QString subject;
    const QString prose = withoutCodeLines(withoutMailHeaders(text, &subject));
    QString heading = QStringList{title.trimmed(), subject}.join(QLatin1Char('\n')).trimmed();
    if (heading.isEmpty())
        heading = headingOf(prose);
    return chooseKeywords(analysis, heading, prose, limit);
}

} // namespace kovi::analysis

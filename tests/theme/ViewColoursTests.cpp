// No view draws a colour of its own. Every colour in the QML of src/ comes
// from the theme (the singleton Theme, whose colours window/Appearance.cpp
// defines for both appearances) or the palette made from it, so that each
// view reads in the light and the dark appearance alike. A literal colour is
// a "#rgb"-style string, a named colour ("white") or Qt.rgba/hsla/hsva of
// constants; "transparent" is no colour and is allowed.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// One finding of the scan: the line it starts on, counted from 1, and the matched source text,
// quotes included.
struct Literal {
    int line = 0;
    QString text;
};

// The text with its comments blanked out, strings and line breaks kept.
QString withoutComments(const QString& qml)
{
    // The scan edits a copy in place and replaces characters one for one, never removing any.
    // Offsets and line numbers in the result therefore match those of the input.
    QString out = qml;
    QChar quote;
    bool lineComment = false, blockComment = false;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i], next = i + 1 < out.size() ? out[i + 1] : QChar();
        if (lineComment) {
            if (c == QLatin1Char('\n'))
                lineComment = false;
            else
                out[i] = QLatin1Char(' ');
        } else if (blockComment) {
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                // The closing slash is blanked ahead of time because the next round reads it from
                // out. Left in place, it could pair with a following slash or star and open a
                // comment that is not there.
                blockComment = false;
                out[i + 1] = QLatin1Char(' ');
            }
            // Line breaks inside a block comment survive, or every literal below it would be
            // reported too high up.
            if (c != QLatin1Char('\n'))
                out[i] = QLatin1Char(' ');
        } else if (!quote.isNull()) {
            // A backslash skips the character after it, so \" does not end the string. An
            // unescaped line break does end it, which keeps a stray quote from hiding the comments
            // on later lines.
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == quote || c == QLatin1Char('\n'))
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            lineComment = true;
            out[i] = QLatin1Char(' ');
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            blockComment = true;
            out[i] = QLatin1Char(' ');
        }
    }
    return out;
}

// The colour names of SVG and CSS, which QML reads as colours.
const QStringList& colourNames()
{
    // Built once, on the first call. The entries are lower case and compared exactly, so a caller
    // must lower the case of its text first. "transparent" is not in the list, which is what lets
    // it pass.
    static const QStringList names = QStringLiteral(
        "aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown "
        "burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan "
        "darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred "
        "darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink "
        "deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold "
        "goldenrod gray grey green greenyellow honeydew hotpink indianred indigo ivory khaki lavender lavenderblush "
        "lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey "
        "lightpink lightsalmon lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow "
        "lime limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen "
        "mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin "
        "navajowhite navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise "
        "palevioletred papayawhip peachpuff peru pink plum powderblue purple rebeccapurple red rosybrown royalblue "
        "saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue slateblue slategray slategrey snow "
        "springgreen steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen")
        .split(QLatin1Char(' '));
    return names;
}

// Each colour literal in the QML text, with its line (from 1).
QList<Literal> colourLiterals(const QString& qml)
{
    // Finds candidates only; the loop below decides. The first branch takes a quoted word or #
    // string whose closing quote equals the opening one (\1) and keeps the inside as group 2. The
    // second takes a Qt colour call whose first argument starts with a digit, dot or sign, and
    // stops right there: Qt.rgba(0.04, ...) is captured as "Qt.rgba(0". Qt.rgba(Theme.shimmer.r,
    // ...) starts with a letter and is passed over.
    static const QRegularExpression literal(
        QStringLiteral(R"((["'])(#[0-9a-f]{3,8}|[a-z]+)\1|\bQt\s*\.\s*(?:rgba|hsla|hsva)\s*\(\s*[-+]?[.\d])"),
        QRegularExpression::CaseInsensitiveOption);
    // Narrows the 3 to 8 digits accepted above to the lengths 3, 4, 6 and 8, so "#12345" is a
    // candidate but not a colour.
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString code = withoutComments(qml);
    QList<Literal> out;
    for (auto it = literal.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Group 2 took no part when the Qt call branch matched, and captured() then returns a null
        // string. That null is what marks the match as a colour without a further test.
        const QString inQuotes = m.captured(2);
        const bool colour = inQuotes.isNull() || hex.match(inQuotes).hasMatch()
                            || colourNames().contains(inQuotes.toLower());
        if (colour)
            out.append({int(code.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1, m.captured(0)});
    }
    return out;
}

TEST(ViewColours, EachKindOfLiteralIsFoundAndTheThemesColoursAreNot)
{
    // Each row lists the expected texts in the order they occur, spelled and quoted as in the QML.
    // The Qt calls end at the first character of their first number, as the pattern does.
    const struct {
        const char* qml;
        QStringList found;
    } cases[] = {
        {R"(color: "#0a84ff")", {R"("#0a84ff")"}},
        {R"(color: hovered ? Qt.darker('#0A84FF', 1.2) : "#fff")", {"'#0A84FF'", R"("#fff")"}},
        {R"(color: "#260a84ff")", {R"("#260a84ff")"}},
        {R"(color: "White"; border.color: "black")", {R"("White")", R"("black")"}},
        {R"(model: [{ symbol: "lock", color: "green" }])", {R"("green")"}},
        {"color: Qt.rgba(0.04, 0.52, 1, 0.12)", {"Qt.rgba(0"}},
        {"color: Qt.rgba(.5, .5, .5, hovered ? 0.2 : 0.1)", {"Qt.rgba(."}},
        {"color: Qt.hsla(0.6, 1, 0.5, 1); other: Qt.hsva( 1, 1, 1, 1)", {"Qt.hsla(0", "Qt.hsva( 1"}},
        // What the theme gives, or is made from it, is not a literal.
        {"color: Theme.accentText; border.color: KoviWindow.Theme.fillStrong", {}},
        {"color: Qt.rgba(Theme.shimmer.r, Theme.shimmer.g, Theme.shimmer.b, 0)", {}},
        {"color: Qt.darker(palette.window, 1.15)", {}},
        {R"(color: "transparent"; name: "checkmark"; text: "Redo"; tip: "#1")", {}},
        {"color: modelData.color", {}},
        // Comments say what they like; strings that only hold a slash are still strings.
        {"// color: \"#0a84ff\"\ncolor: Theme.primary", {}},
        {"/* \"white\"\n Qt.rgba(1, 1, 1, 1) */ color: Theme.primary", {}},
        {R"(source: "https://example.org/a.png"; color: "red")", {R"("red")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qml);
        QStringList found;
        for (const Literal& l : colourLiterals(QString::fromUtf8(c.qml)))
            found << l.text;
        EXPECT_EQ(found, c.found);
    }
    const QList<Literal> lines = colourLiterals(QStringLiteral("Item {\n    // \"white\"\n    color: \"white\"\n}\n"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].line, 3);
}

TEST(ViewColours, NoViewHasAColourLiteral)
{
    // Findings from all files are gathered before the check, so one failing run lists every place
    // to change.
    QStringList literals;
    int files = 0;
    for (QDirIterator it(QStringLiteral(KOVI_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        ++files;
        // Cuts the source directory and the slash after it, which needs KOVI_SOURCE_DIR to be
        // defined without a trailing slash.
        const QString relative = path.mid(QStringLiteral(KOVI_SOURCE_DIR).size() + 1);
        for (const Literal& l : colourLiterals(QString::fromUtf8(file.readAll())))
            literals << QStringLiteral("src/%1:%2: %3").arg(relative).arg(l.line).arg(l.text);
    }
    // A wrong directory would give no files, hence no literals, and the check below would pass
    // without having read anything. The lower bound turns that into a failure.
    EXPECT_GE(files, 50) << "the views were found";
    EXPECT_TRUE(literals.isEmpty()) << "take these colours from the theme:\n" << qPrintable(literals.join('\n'));
}

} // namespace

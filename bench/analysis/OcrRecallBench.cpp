// Text recognition recall on photos with text and on screenshots: the
// analysis's recogniser (reading the picture the analysis decodes for it)
// beside the tesseract command's default run (`tesseract FILE -`) on the same files.
// The fixtures are made here: signs, labels and menus rendered and laid onto
// generated photo-like scenes in perspective, blurred, lit unevenly and saved
// as JPEG; screenshots of prose, a dark window, a code editor and a settings
// page saved as PNG. For each file it prints the words of its reference text,
// the words each recogniser found of them and their recall, and for each
// group the recall of all its words and the share of found words that are in
// the reference (precision).
//   kovi_bench_ocr [--photos N=16] [--screenshots N=6] [--out DIR]
// --out keeps the fixtures (and their reference texts) in DIR.
#include "analysis/AnalysisMedia.h"
#include "analysis/TesseractOcr.h"
#include "analysis/VisionPass.h"
#include "support/TextPhotos.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace kovi;

namespace {

struct Fixture {
    QString name;
    QString path;
    QString reference;
    bool photo = false;
};

// Lower-cased runs of letters and digits.
QStringList wordsOf(const QString& text)
{
    QStringList out;
    QString current;
    for (const QChar c : text + QLatin1Char(' ')) {
        if (c.isLetterOrNumber()) {
            current += c.toLower();
        } else if (!current.isEmpty()) {
            out << current;
            current.clear();
        }
    }
    return out;
}

// How many words of the reference the found text holds (each found word
// counts once).
int wordsFound(const QStringList& reference, const QStringList& found)
{
    QHash<QString, int> left;
    for (const QString& w : found)
        ++left[w];
    int hits = 0;
    for (const QString& w : reference)
        if (left.value(w) > 0) {
            --left[w];
            ++hits;
        }
    return hits;
}

Fixture photo(test::TextPhotoSeries& series, int i, const QString& folder)
{
    const test::TextPhoto made = series.next();
    Fixture f{QStringLiteral("photo-%1").arg(i + 1, 2, 10, QLatin1Char('0')), {}, made.text, true};
    f.path = folder + QLatin1Char('/') + f.name + QStringLiteral(".jpg");
    made.image.save(f.path, "JPEG", 80);
    return f;
}

Fixture screenshot(int i, const QString& folder)
{
    static const char* prose =
        "The garden committee met on Tuesday evening to plan the spring planting.\n"
        "Volunteers will bring tools, seeds and compost to the north beds at nine.\n"
        "Please read the watering schedule before the weekend and sign the sheet.";
    static const char* code =
        "for (const Item& item : basket.items()) {\n"
        "    total += item.price() * item.quantity();\n"
        "    if (total > limit)\n"
        "        return std::nullopt;\n"
        "}";
    static const char* settings =
        "General\nAppearance\nNotifications\nPrivacy and security\nKeyboard shortcuts\nAbout this computer";
    struct Kind {
        const char* text;
        const char* family;
        QColor ink, paper;
        int pixelSize;
    };
    const Kind kinds[] = {
        {prose, "DejaVu Sans", Qt::black, Qt::white, 16},
        {prose, "DejaVu Serif", QColor(220, 220, 220), QColor(32, 33, 36), 15},
        {code, "DejaVu Sans Mono", QColor(200, 210, 220), QColor(40, 44, 52), 14},
        {settings, "DejaVu Sans", QColor(30, 30, 30), QColor(245, 245, 247), 14},
        {prose, "DejaVu Sans", QColor(60, 60, 60), QColor(250, 250, 250), 13},
        {code, "DejaVu Sans Mono", Qt::black, Qt::white, 13},
    };
    const Kind& kind = kinds[i % int(std::size(kinds))];
    QImage image(1440, 900, QImage::Format_RGB32);
    image.fill(kind.paper);
    {
        QPainter p(&image);
        // A window's chrome: a title bar and a sidebar without text.
        p.fillRect(QRect(0, 0, 1440, 36), kind.paper.darker(115));
        p.fillRect(QRect(0, 36, 220, 864), kind.paper.darker(108));
        QFont font(QString::fromLatin1(kind.family));
        font.setPixelSize(kind.pixelSize);
        p.setFont(font);
        p.setPen(kind.ink);
        p.drawText(QRect(260, 80, 1140, 780), Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(kind.text));
    }
    Fixture f{QStringLiteral("screenshot-%1").arg(i + 1, 2, 10, QLatin1Char('0')), {}, QString::fromLatin1(kind.text),
              false};
    f.path = folder + QLatin1Char('/') + f.name + QStringLiteral(".png");
    image.save(f.path, "PNG");
    return f;
}

// `tesseract FILE -` as a person would run it; nothing when the command is
// missing or fails.
std::optional<QString> tesseractCommand(const QString& program, const QString& path)
{
    QProcess process;
    process.start(program, {path, QStringLiteral("-")});
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Totals {
    int reference = 0;
    int koviFound = 0, koviWords = 0;
    int cliFound = 0, cliWords = 0;
    qint64 koviMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int photos = 16;
    int screenshots = 6;
    QString out;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--photos") && hasValue)
            photos = std::clamp(args[++i].toInt(), 0, 1000);
        else if (a == QLatin1String("--screenshots") && hasValue)
            screenshots = std::clamp(args[++i].toInt(), 0, 1000);
        else if (a == QLatin1String("--out") && hasValue)
            out = args[++i];
        else {
            std::fprintf(stderr, "usage: kovi_bench_ocr [--photos N] [--screenshots N] [--out DIR]\n");
            return 2;
        }
    }
    QTemporaryDir temporary;
    const QString folder = out.isEmpty() ? temporary.path() : out;
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }

    // A fixed seed: every run makes the same files.
    test::TextPhotoSeries series(20261225);
    QList<Fixture> fixtures;
    for (int i = 0; i < photos; ++i)
        fixtures << photo(series, i, folder);
    for (int i = 0; i < screenshots; ++i)
        fixtures << screenshot(i, folder);
    if (!out.isEmpty())
        for (const Fixture& f : fixtures) {
            QFile reference(QString(f.path).replace(QRegularExpression(QStringLiteral("\\.[a-z]+$")), QStringLiteral(".txt")));
            if (reference.open(QIODevice::WriteOnly))
                reference.write(f.reference.toUtf8() + '\n');
        }

    const QString cli = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (cli.isEmpty())
        std::printf("the tesseract command is not installed (Debian package tesseract-ocr): no comparison\n");

    analysis::TesseractOcr ocr;
    analysis::MediaStoreAnalysisMedia media;
    const analysis::ImageAnalysis recogniser(&ocr, nullptr, nullptr);
    Totals photoTotals, screenshotTotals;
    std::printf("%-14s %5s  %-22s  %-22s\n", "fixture", "words", "kovi found (recall)", "tesseract found (recall)");
    for (const Fixture& f : fixtures) {
        const QStringList reference = wordsOf(f.reference);
        QElapsedTimer timer;
        timer.start();
        const QImage image = media.measure(f.path, {analysis::ImageAnalysis::kOcrMaxPixels, false, false}).textImage;
        const QStringList kovi = wordsOf(recogniser.recognizeText(image).value_or(QString()));
        const qint64 ms = timer.elapsed();
        const int koviHits = wordsFound(reference, kovi);
        Totals& t = f.photo ? photoTotals : screenshotTotals;
        t.reference += int(reference.size());
        t.koviFound += koviHits;
        t.koviWords += int(kovi.size());
        t.koviMs += ms;
        QString cliShown = QStringLiteral("-");
        if (!cli.isEmpty()) {
            const auto text = tesseractCommand(cli, f.path);
            const QStringList words = wordsOf(text.value_or(QString()));
            const int hits = wordsFound(reference, words);
            t.cliFound += hits;
            t.cliWords += int(words.size());
            cliShown = QStringLiteral("%1 (%2 %)").arg(hits).arg(100.0 * hits / std::max<qsizetype>(1, reference.size()), 0, 'f', 0);
        }
        std::printf("%-14s %5lld  %-22s  %-22s  %s\n", qPrintable(f.name), qlonglong(reference.size()),
                    qPrintable(QStringLiteral("%1 (%2 %)").arg(koviHits).arg(100.0 * koviHits / std::max<qsizetype>(1, reference.size()), 0, 'f', 0)),
                    qPrintable(cliShown), qPrintable(kovi.join(QLatin1Char(' ')).left(70)));
    }
    const auto summary = [&](const char* group, const Totals& t, int count) {
        if (count == 0)
            return;
        const auto percent = [](int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
        std::printf("%s (%d files, %d words): kovi recall %.1f %% precision %.1f %% (%lld ms per file)", group, count,
                    t.reference, percent(t.koviFound, t.reference), percent(t.koviFound, t.koviWords),
                    qlonglong(t.koviMs / count));
        if (!cli.isEmpty())
            std::printf("; tesseract command recall %.1f %% precision %.1f %%", percent(t.cliFound, t.reference),
                        percent(t.cliFound, t.cliWords));
        std::printf("\n");
    };
    summary("photos", photoTotals, photos);
    summary("screenshots", screenshotTotals, screenshots);
    return 0;
}

// Text recognition recall on photos with text and on screenshots: the
// analysis's recogniser (reading the picture the analysis decodes for it)
// beside the tesseract command's default run (`tesseract FILE -`) on the same files.
// The fixtures are made here by three generators written apart: painted
// photos (tests/support/TextPhotos: signs, labels and menus drawn with
// QPainter onto painted scenes in perspective), libvips photos
// (VipsSignPhotos: text laid out by Pango in other DejaVu styles, 20 to 150
// pixels high, turned and sheared onto computed textures) and photos of flat
// grounds (FlatGroundPhotos: FreeType glyphs on plain walls, paper and skies,
// turned a few degrees, slightly blurred, with mild noise); every JPEG's header states one of no
// density, 1, 72, 96 or 300 dpi in turn. Screenshots of prose, a dark window,
// a code editor and a settings page are saved as PNG. For each file it prints
// the words of its reference text, the words each recogniser found of them
// and their recall; for each group (generator, text height, density,
// background or ground) the recall of all its words and the share of found words that
// are in the reference (precision); and the time per photo of each.
// Goals: on photos the recogniser's recall is at least the command's on every
// group and overall, its precision at least 90 %, its time per photo at most
// three times the command's; screenshots 100 % recall and precision. Each
// margin is printed; it exits 1 when a goal is missed (--no-goals: only
// measures, for a smoke run on a few files).
//   kovi_bench_ocr [--photos N=15] [--signs N=22] [--flats N=24] [--screenshots N=6] [--seed N] [--out DIR] [--no-goals]
// --out keeps the fixtures (and their reference texts) in DIR; --seed draws
// other photos than the measured ones (to try a change on files not measured).
#include "analysis/AnalysisMedia.h"
#include "analysis/TesseractOcr.h"
#include "analysis/VisionPass.h"
#include "support/GoalMargin.h"
#include "support/TextPhotos.h"
#include "FlatGroundPhotos.h"
#include "VipsSignPhotos.h"

#include <QBuffer>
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
#include <map>

using namespace kovi;

namespace {

struct Fixture {
    QString name;
    QString path;
    QString reference;
    bool photo = false;
    QStringList groups; // of a photo: "generator …", "density …", "height …", "background …"
};

// The densities the photos' headers state in turn (0: none, an aspect ratio only).
constexpr int kDensities[] = {0, 1, 72, 96, 300};

QString densityGroup(int dpi)
{
    return dpi > 0 ? QStringLiteral("density %1 dpi").arg(dpi) : QStringLiteral("density none");
}

QString heightGroup(int pixels)
{
    return pixels < 40 ? QStringLiteral("height 20-39 px") : pixels < 80 ? QStringLiteral("height 40-79 px")
                                                                       : QStringLiteral("height 80-150 px");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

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
    const int dpi = kDensities[i % int(std::size(kDensities))];
    Fixture f{QStringLiteral("painted-%1").arg(i + 1, 2, 10, QLatin1Char('0')), {}, made.text, true,
              {QStringLiteral("generator painted"), densityGroup(dpi), QStringLiteral("background painted shapes")}};
    f.path = folder + QLatin1Char('/') + f.name + QStringLiteral(".jpg");
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    made.image.save(&buffer, "JPEG", 80);
    writeFile(f.path, bench::withJpegDensity(jpeg, dpi));
    return f;
}

Fixture sign(bench::VipsSignPhotos& series, int i, const QString& folder)
{
    const bench::SignPhoto made = series.next();
    const int dpi = kDensities[i % int(std::size(kDensities))];
    Fixture f{QStringLiteral("vips-%1").arg(i + 1, 2, 10, QLatin1Char('0')), {}, made.text, true,
              {QStringLiteral("generator libvips"), densityGroup(dpi), heightGroup(made.textHeight),
               QStringLiteral("background ") + made.background}};
    f.path = folder + QLatin1Char('/') + f.name + QStringLiteral(".jpg");
    writeFile(f.path, bench::withJpegDensity(made.jpeg, dpi));
    return f;
}

Fixture flat(bench::FlatGroundPhotos& series, int i, const QString& folder)
{
    const bench::FlatPhoto made = series.next();
    const int dpi = kDensities[i % int(std::size(kDensities))];
    Fixture f{QStringLiteral("flat-%1").arg(i + 1, 2, 10, QLatin1Char('0')), {}, made.text, true,
              {QStringLiteral("generator flat grounds"), densityGroup(dpi), heightGroup(made.textHeight),
               QStringLiteral("background ") + made.ground}};
    f.path = folder + QLatin1Char('/') + f.name + QStringLiteral(".jpg");
    writeFile(f.path, bench::withJpegDensity(made.jpeg, dpi));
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
              false, {}};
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
    int files = 0;
    int reference = 0;
    int koviFound = 0, koviWords = 0;
    int cliFound = 0, cliWords = 0;
    qint64 koviMs = 0, cliMs = 0;
};

double percent(int part, int whole) { return whole > 0 ? 100.0 * part / whole : 0.0; }

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int photos = 15;
    int signs = 22;
    int flats = 24;
    int screenshots = 6;
    bool goals = true;
    quint32 seed = 20261225;
    QString out;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--photos") && hasValue)
            photos = std::clamp(args[++i].toInt(), 0, 1000);
        else if (a == QLatin1String("--signs") && hasValue)
            signs = std::clamp(args[++i].toInt(), 0, 1000);
        else if (a == QLatin1String("--flats") && hasValue)
            flats = std::clamp(args[++i].toInt(), 0, 1000);
        else if (a == QLatin1String("--screenshots") && hasValue)
            screenshots = std::clamp(args[++i].toInt(), 0, 1000);
        else if (a == QLatin1String("--out") && hasValue)
            out = args[++i];
        else if (a == QLatin1String("--seed") && hasValue)
            seed = args[++i].toUInt();
        else if (a == QLatin1String("--no-goals"))
            goals = false;
        else {
            std::fprintf(stderr, "usage: kovi_bench_ocr [--photos N] [--signs N] [--flats N] [--screenshots N] [--seed N] "
                                 "[--out DIR] [--no-goals]\n");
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
    test::TextPhotoSeries painted(seed);
    bench::VipsSignPhotos drawn(seed + 1);
    bench::FlatGroundPhotos plain(seed + 2);
    QList<Fixture> fixtures;
    for (int i = 0; i < photos; ++i)
        fixtures << photo(painted, i, folder);
    for (int i = 0; i < signs; ++i)
        fixtures << sign(drawn, i, folder);
    for (int i = 0; i < flats; ++i)
        fixtures << flat(plain, i, folder);
    for (int i = 0; i < screenshots; ++i)
        fixtures << screenshot(i, folder);
    if (!out.isEmpty())
        for (const Fixture& f : fixtures)
            writeFile(QString(f.path).replace(QRegularExpression(QStringLiteral("\\.[a-z]+$")), QStringLiteral(".txt")),
                      f.reference.toUtf8() + '\n');

    const QString cli = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (cli.isEmpty())
        std::printf("the tesseract command is not installed (Debian package tesseract-ocr): no comparison\n");

    analysis::TesseractOcr ocr;
    analysis::MediaStoreAnalysisMedia media;
    const analysis::ImageAnalysis recogniser(&ocr, nullptr, nullptr);
    std::map<QString, Totals> groups;
    Totals photoTotals, screenshotTotals;
    std::printf("%-14s %5s  %-20s  %-20s\n", "fixture", "words", "kovi found (recall)", "tesseract (recall)");
    for (const Fixture& f : fixtures) {
        const QStringList reference = wordsOf(f.reference);
        QElapsedTimer timer;
        timer.start();
        const QImage image = media.measure(f.path, {analysis::ImageAnalysis::kOcrMaxPixels, false, false}).textImage;
        const QStringList kovi = wordsOf(recogniser.recognizeText(image).value_or(QString()));
        const qint64 koviMs = timer.elapsed();
        const int koviHits = wordsFound(reference, kovi);
        QStringList cliWords;
        int cliHits = 0;
        qint64 cliMs = 0;
        if (!cli.isEmpty()) {
            timer.restart();
            cliWords = wordsOf(tesseractCommand(cli, f.path).value_or(QString()));
            cliMs = timer.elapsed();
            cliHits = wordsFound(reference, cliWords);
        }
        const auto add = [&](Totals& t) {
            ++t.files;
            t.reference += int(reference.size());
            t.koviFound += koviHits;
            t.koviWords += int(kovi.size());
            t.koviMs += koviMs;
            t.cliFound += cliHits;
            t.cliWords += int(cliWords.size());
            t.cliMs += cliMs;
        };
        add(f.photo ? photoTotals : screenshotTotals);
        for (const QString& group : f.groups)
            add(groups[group]);
        const auto shown = [&](int hits) {
            return QStringLiteral("%1 (%2 %)").arg(hits).arg(percent(hits, int(reference.size())), 0, 'f', 0);
        };
        std::printf("%-14s %5lld  %-20s  %-20s  %s | %s\n", qPrintable(f.name), qlonglong(reference.size()),
                    qPrintable(shown(koviHits)), qPrintable(cli.isEmpty() ? QStringLiteral("-") : shown(cliHits)),
                    qPrintable(kovi.join(QLatin1Char(' ')).left(50)), qPrintable(cliWords.join(QLatin1Char(' ')).left(50)));
    }

    bool met = true;
    const auto summary = [&](const QString& group, const Totals& t, bool photo) {
        if (t.files == 0)
            return;
        const double recall = percent(t.koviFound, t.reference);
        const double precision = percent(t.koviFound, t.koviWords);
        std::printf("%-26s %3d files %4d words: kovi recall %5.1f %% precision %5.1f %% (%lld ms per file)",
                    qPrintable(group), t.files, t.reference, recall, precision, qlonglong(t.koviMs / t.files));
        if (!cli.isEmpty()) {
            const double cliRecall = percent(t.cliFound, t.reference);
            std::printf("; command recall %5.1f %% precision %5.1f %% (%lld ms)", cliRecall,
                        percent(t.cliFound, t.cliWords), qlonglong(t.cliMs / t.files));
            if (photo) {
                // The command's recall is the floor: the margin is how far it stays below kovi's.
                std::printf("; recall floor %s", bench::goalMargin(cliRecall, recall).constData());
                met = met && cliRecall <= recall;
            }
        }
        std::printf("\n");
    };
    std::printf("\n");
    for (const auto& [group, t] : groups)
        summary(group, t, true);
    summary(QStringLiteral("photos"), photoTotals, true);
    summary(QStringLiteral("screenshots"), screenshotTotals, false);

    if (photoTotals.files > 0) {
        const double precision = percent(photoTotals.koviFound, photoTotals.koviWords);
        std::printf("photos: precision %.1f %% against the floor of 90 %%: %s\n", precision,
                    bench::goalMargin(90.0, precision).constData());
        met = met && precision >= 90.0;
        if (!cli.isEmpty()) {
            const double koviMs = double(photoTotals.koviMs) / photoTotals.files;
            const double ceiling = 3.0 * double(photoTotals.cliMs) / photoTotals.files;
            std::printf("photos: %.0f ms per photo against 3 x the command's %.0f ms: %s\n", koviMs, ceiling / 3.0,
                        bench::goalMargin(koviMs, ceiling).constData());
            met = met && koviMs <= ceiling;
        }
    }
    if (screenshotTotals.files > 0) {
        const double recall = percent(screenshotTotals.koviFound, screenshotTotals.reference);
        const double precision = percent(screenshotTotals.koviFound, screenshotTotals.koviWords);
        // A ceiling of missed and of wrong words: none.
        std::printf("screenshots: missed words %.1f %% %s, wrong words %.1f %% %s\n", 100.0 - recall,
                    bench::goalMargin(100.0 - recall, 0.0).constData(), 100.0 - precision,
                    bench::goalMargin(100.0 - precision, 0.0).constData());
        met = met && recall >= 100.0 && precision >= 100.0;
    }
    if (cli.isEmpty())
        met = false;
    if (!goals) {
        std::printf("goals not judged (--no-goals)\n");
        return 0;
    }
    std::printf("goals %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}

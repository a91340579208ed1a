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

// A scene without text: a sky-to-ground gradient, soft shapes (walls,
// windows, foliage) and sensor noise.
QImage scene(QRandomGenerator& rng, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    const int hue = rng.bounded(360);
    sky.setColorAt(0, QColor::fromHsv(hue, 60 + rng.bounded(80), 200 + rng.bounded(55)));
    sky.setColorAt(1, QColor::fromHsv((hue + 120) % 360, 80 + rng.bounded(100), 60 + rng.bounded(100)));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        QColor c = QColor::fromHsv(rng.bounded(360), rng.bounded(200), 40 + rng.bounded(200));
        c.setAlpha(60 + rng.bounded(150));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const QRectF r(rng.bounded(size.width()) - 100, rng.bounded(size.height()) - 100, 40 + rng.bounded(400),
                       40 + rng.bounded(300));
        if (i % 3 == 0)
            p.drawEllipse(r);
        else
            p.drawRect(r);
    }
    p.end();
    return image;
}

// A sign: lines of text on a plate, with a margin.
QImage sign(QRandomGenerator& rng, const QString& text, int pixelSize)
{
    static const char* families[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Condensed", "DejaVu Sans Mono"};
    QFont font(QString::fromLatin1(families[rng.bounded(int(std::size(families)))]));
    font.setPixelSize(pixelSize);
    font.setBold(rng.bounded(2) == 1);
    const QFontMetrics metrics(font);
    const QStringList lines = text.split(QLatin1Char('\n'));
    int width = 0;
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int margin = pixelSize;
    QImage plate(width + 2 * margin, int(lines.size()) * metrics.lineSpacing() + 2 * margin,
                 QImage::Format_ARGB32_Premultiplied);
    const bool dark = rng.bounded(2) == 1;
    const QColor background = dark ? QColor::fromHsv(rng.bounded(360), 150, 60 + rng.bounded(60))
                                   : QColor::fromHsv(rng.bounded(360), rng.bounded(60), 200 + rng.bounded(55));
    const QColor ink = dark ? QColor(240, 235, 220) : QColor::fromHsv(rng.bounded(360), 180, 30 + rng.bounded(60));
    plate.fill(background);
    QPainter p(&plate);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(ink);
    for (int i = 0; i < lines.size(); ++i)
        p.drawText(margin, margin + metrics.ascent() + i * metrics.lineSpacing(), lines[i]);
    return plate;
}

// A box blur of the given radius, a camera's softness.
QImage blurred(const QImage& image, int radius)
{
    if (radius <= 0)
        return image;
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const int w = out.width();
    const int h = out.height();
    const auto pass = [&](bool horizontal) {
        const QImage in = out;
        for (int y = 0; y < h; ++y) {
            auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                int r = 0, g = 0, b = 0, n = 0;
                for (int d = -radius; d <= radius; ++d) {
                    const int sx = horizontal ? std::clamp(x + d, 0, w - 1) : x;
                    const int sy = horizontal ? y : std::clamp(y + d, 0, h - 1);
                    const QRgb c = reinterpret_cast<const QRgb*>(in.constScanLine(sy))[sx];
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                    ++n;
                }
                dst[x] = qRgb(r / n, g / n, b / n);
            }
        }
    };
    pass(true);
    pass(false);
    return out;
}

Fixture photo(QRandomGenerator& rng, int i, const QString& folder)
{
    static const char* texts[] = {
        "FRESH BREAD\nOPEN DAILY",
        "Coffee Tea Cake\nTake away",
        "MENU\nSoup of the day 4.50\nGrilled cheese 6.00\nGarden salad 5.50",
        "PLATFORM 3\nNorth Station",
        "NO PARKING\nTow away zone",
        "Organic apples\n2.99 per kg",
        "City Library\nQuiet please",
        "EMERGENCY EXIT",
        "Harbour Street",
        "Summer sale\nEverything must go",
        "Welcome to the\nMountain Lodge",
        "Best pizza in town\nHot slices",
        "Keep off the grass",
        "Museum of Modern Art\nTickets",
        "Farmers market\nEvery Saturday",
        "Bicycle repair\nWorkshop",
    };
    const QString text = QString::fromLatin1(texts[i % int(std::size(texts))]);
    // Phone photos as the analysis reads them (at most 2.5 MP) and smaller
    // pictures saved from the web.
    const QSize size = i % 3 == 2 ? QSize(800, 600) : QSize(1900, 1300);
    QImage image = scene(rng, size);
    const int pixelSize = size.width() < 1000 ? 14 + rng.bounded(10) : 22 + rng.bounded(40);
    const QImage plate = sign(rng, text, pixelSize);
    // The plate's corners, moved apart as a camera at an angle sees them.
    const double scale = std::min({1.0, 0.8 * size.width() / double(plate.width()),
                                   0.7 * size.height() / double(plate.height())});
    const double w = plate.width() * scale;
    const double h = plate.height() * scale;
    const double x = rng.bounded(std::max(1.0, size.width() - w));
    const double y = rng.bounded(std::max(1.0, size.height() - h));
    const auto jitter = [&](double extent) { return (rng.generateDouble() - 0.5) * 0.16 * extent; };
    const QPolygonF corners{QPointF(x + jitter(w), y + jitter(h)), QPointF(x + w + jitter(w), y + jitter(h)),
                            QPointF(x + w + jitter(w), y + h + jitter(h)), QPointF(x + jitter(w), y + h + jitter(h))};
    QTransform perspective;
    const QPolygonF plateCorners{QPointF(0, 0), QPointF(plate.width(), 0), QPointF(plate.width(), plate.height()),
                                 QPointF(0, plate.height())};
    if (!QTransform::quadToQuad(plateCorners, corners, perspective))
        perspective = QTransform::fromTranslate(x, y).scale(scale, scale);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(perspective);
        p.drawImage(0, 0, plate);
        // Uneven light: a shadow across part of the scene.
        p.resetTransform();
        QLinearGradient light(0, 0, size.width(), size.height() * rng.generateDouble());
        light.setColorAt(0, QColor(0, 0, 0, rng.bounded(90)));
        light.setColorAt(1, QColor(255, 255, 255, rng.bounded(50)));
        p.fillRect(image.rect(), light);
    }
    image = blurred(image, 1 + rng.bounded(2));
    // Sensor noise.
    for (int yy = 0; yy < image.height(); ++yy) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(yy));
        for (int xx = 0; xx < image.width(); ++xx) {
            const int n = int(rng.bounded(17)) - 8;
            const QRgb c = line[xx];
            line[xx] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                            std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    Fixture f{QStringLiteral("photo-%1").arg(i + 1, 2, 10, QLatin1Char('0')), {}, text, true};
    f.path = folder + QLatin1Char('/') + f.name + QStringLiteral(".jpg");
    image.save(f.path, "JPEG", 80);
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
    QRandomGenerator rng(20261225);
    QList<Fixture> fixtures;
    for (int i = 0; i < photos; ++i)
        fixtures << photo(rng, i, folder);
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

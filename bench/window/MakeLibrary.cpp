// Makes a library of generated clips for looking at the window and for the
// window benchmarks: images of many aspect ratios (drawn with QPainter), a
// few videos and GIFs (FFmpeg), notes and links, filed into collections.
//
//   kovi_make_library ROOT [--clips N] [--videos N] [--no-files]
//
// With --no-files the clips carry no pictures (a large library for timing
// start-up and layout); the store is still a real one.
//
// Each clip is stored as the app's import and analysis leave it: a clip with
// a picture has the card thumbnail and preview the import makes, and every
// clip is marked analysed, so that a launch finds no start-up work left to
// do (no missing card images to fill in, no analyses to resume).
#include "media/CardImages.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "store/Persistence.h"
#include "platform/Defaults.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QUuid>
#include <cstdio>

using namespace kovi;

namespace {

// Clip i takes word i % 16, which goes into its title, its note text or the host name of its link.
// Words must therefore stay valid in a host name: no spaces.
const QStringList kWords{"forest", "studio", "poster", "typography", "coast", "concrete", "neon", "botanic",
                         "portrait", "interior", "desert", "ceramics", "collage", "pattern", "mountain", "street"};
// Each title becomes one stored tag. Clips pick from this list and find the tag by its title, so
// the titles must be unique.
const QStringList kTags{"red", "blue", "gold", "green", "texture", "architecture", "light", "minimal", "bold",
                        "vintage", "nature", "colour", "layout", "type", "photo", "mood"};

// Any hue, but saturation from 0.35 to 0.85 and value from 0.55 to 0.95, which keeps out greys and
// near-blacks.
QColor randomColor(QRandomGenerator& rng)
{
    return QColor::fromHsvF(rng.bounded(1.0), 0.35 + rng.bounded(0.5), 0.55 + rng.bounded(0.4));
}

// Paints a two-colour diagonal gradient with translucent shapes over it. The number of random
// draws varies with the picture, so a change here also alters the clips generated after it.
QImage drawPicture(QRandomGenerator& rng, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, randomColor(rng));
    g.setColorAt(1, randomColor(rng));
    p.fillRect(image.rect(), g);
    // bounded(6) gives 0 to 5, hence three to eight shapes.
    const int shapes = 3 + int(rng.bounded(6));
    for (int i = 0; i < shapes; ++i) {
        QColor c = randomColor(rng);
        c.setAlphaF(0.35 + rng.bounded(0.5));
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        // The radius is 10 to 45 % of the shorter side: 60 to 270 pixels for an 800 by 600
        // picture. The centre may fall near an edge, where the shape is cut off.
        const double r = std::min(width, height) * (0.1 + rng.bounded(0.35));
        const QPointF centre(rng.bounded(double(width)), rng.bounded(double(height)));
        if (rng.bounded(2) == 0)
            p.drawEllipse(centre, r, r);
        else
            p.drawRoundedRect(QRectF(centre - QPointF(r, r * 0.6), QSizeF(2 * r, 1.2 * r)), r * 0.1, r * 0.1);
    }
    return image;
}

// Returns the bare file name, not the path, because clips keep names relative to the library
// folder. Callers join it with the root again to read the file.
QString save(const QImage& image, const QString& root)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    image.save(QDir(root).filePath(name), "JPEG", 88);
    return name;
}

// The card thumbnail and preview the import saves with a clip of this picture.
void addCardImages(store::Clip* clip, const QString& path, os::Context& context)
{
    // The images are made from the file at path, so it must be written before this call. If none
    // can be made, the clip keeps neither preview nor card.
    if (const auto card = media::makeCardImages(path)) {
        clip->setPreviewData(card->preview);
        store::setAssetImageData(clip, card->card, context);
    }
}

// What the analysis writes when it has finished a clip without a language model.
void markAnalysed(store::Clip* clip)
{
    // Reads the clip's kind, so setKind must come first.
    clip->setTaggedBy(clip->clipKind() == store::ClipKind::Note ? QStringLiteral("keywords") : QStringLiteral("vision"));
}

// Blocks until ffmpeg ends. A program that cannot be started, runs over 60 seconds or exits with
// an error gives false, so a machine without ffmpeg simply gets no videos or GIFs.
bool runFFmpeg(const QStringList& args)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + args);
    return ffmpeg.waitForFinished(60'000) && ffmpeg.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Pictures are drawn in memory: without a display the offscreen platform does.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin in this constructor, so the variable above has to be set by
    // now.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("root", "the library folder to fill");
    QCommandLineOption clipsOption("clips", "number of clips", "N", "300");
    QCommandLineOption videosOption("videos", "number of videos", "N", "6");
    QCommandLineOption noFilesOption("no-files", "clips without pictures");
    parser.addOptions({clipsOption, videosOption, noFilesOption});
    parser.addHelpOption();
    parser.process(app);
    // showHelp ends the process with code 2, so a root is certain to exist below.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QString root = parser.positionalArguments().first();
    // Text that is no number becomes 0: no generated clips, though collections, tags and videos
    // are still made.
    const int count = parser.value(clipsOption).toInt();
    const int videos = parser.value(videosOption).toInt();
    const bool noFiles = parser.isSet(noFilesOption);
    QDir().mkpath(root);

    auto defaults = Defaults::inMemory();
    SystemClock clock;
    auto created = store::PersistenceController::create({root, {}, {}}, *defaults, clock);
    if (!created.ok()) {
        std::fprintf(stderr, "cannot open the store in %s\n", qPrintable(root));
        return 1;
    }
    // The context belongs to the controller held in created, which must therefore live until the
    // last save.
    auto& context = created.value()->mainContext();
    // With a fixed seed the same options draw the same pictures, sizes and tags. File names, ids
    // and dates still differ between runs.
    QRandomGenerator rng(7);

    QList<store::ClipCollection*> collections;
    int order = 0;
    for (const char* title : {"Moodboard", "Typography", "Architecture", "Colour studies", "Web"}) {
        auto* c = context.insert<store::ClipCollection>();
        c->setTitle(QString::fromLatin1(title));
        // order indexes the colours and the icons and is also the sort index. It may only advance
        // after both lookups, and a further title needs an entry in both lists.
        c->setColorHex(QStringList{"#FF3B30", "#0A84FF", "#34C759", "#FF9F0A", "#AF52DE"}[order]);
        if (const QString icon = QStringList{"house", {}, {}, {}, "bolt"}[order]; !icon.isEmpty())
            c->setIconName(icon); // not only the folder
        c->setSortIndex(order++);
        c->setCreatedAt(QDateTime::currentDateTimeUtc());
        collections << c;
    }
    QHash<QString, store::Tag*> tags;
    for (const QString& t : kTags) {
        auto* tag = context.insert<store::Tag>();
        tag->setTitle(t);
        tag->setCreatedAt(QDateTime::currentDateTimeUtc());
        tags.insert(t, tag);
    }

    // Widths and heights are halved when drawn, so 1600 by 1200 becomes 800 by 600. The ratios run
    // from about 0.41 to 2.4.
    const QList<QSize> shapes{{1600, 1200}, {1200, 1600}, {1920, 1080}, {1080, 1920}, {1400, 1400}, {2400, 1000},
                              {900, 2200}, {1500, 1000}, {1000, 1500}, {1280, 1024}};
    // Taken once, so that all clip dates are offsets from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        auto* clip = context.insert<store::Clip>();
        clip->setId(QUuid::createUuid());
        // The random part is below the 3700 second step, so each clip is 701 to 6699 seconds older
        // than the one before and the order holds. The 64-bit product keeps very large counts from
        // overflowing.
        clip->setCreatedAt(now.addSecs(-qint64(i) * 3700 - rng.bounded(3000)));
        const QString word = kWords[i % kWords.size()];
        // The note test comes first and wins when both match: clip 90 leaves 3 by 29 and 5 by 17,
        // and becomes a note.
        const int kind = i % 29 == 3 ? 1 : (i % 17 == 5 ? 2 : 0); // note, link, image
        if (kind == 1) {
            clip->setKind(store::ClipKind::Note);
            clip->setTitle(QStringLiteral("Notes on %1").arg(word));
            QString text;
            // One to eight sentences, so the notes differ in length.
            const int sentences = 1 + int(rng.bounded(8));
            for (int s = 0; s < sentences; ++s)
                text += QStringLiteral("The %1 references keep pulling towards warmer light and simpler shapes. ").arg(word);
            clip->setNote(text.trimmed());
        } else {
            clip->setKind(kind == 2 ? store::ClipKind::Link : store::ClipKind::Image);
            clip->setTitle(QStringLiteral("%1 %2").arg(word.left(1).toUpper() + word.mid(1)).arg(i));
            if (kind == 2)
                clip->setSourceURL(QStringLiteral("https://%1.example.com/board/%2").arg(word).arg(i));
            // Links get a drawn picture too. Only notes, or any clip under --no-files, go without.
            if (!noFiles) {
                const QSize size = shapes[int(rng.bounded(shapes.size()))];
                // The file must be on disk and its name set before the next line, which builds the
                // path from that name and reads the picture back.
                clip->setFileName(save(drawPicture(rng, size.width() / 2, size.height() / 2), root));
                addCardImages(clip, QDir(root).filePath(*clip->fileName()), context);
            }
        }
        markAnalysed(clip);
        // The two draws are independent and can hit the same tag, so a clip ends with one or two
        // different tags.
        for (int t = 0; t < 2; ++t)
            clip->addTag(tags.value(kTags[int(rng.bounded(kTags.size()))]));
        // Every fourth clip is filed, going round the collections: clips 0, 4, 8, 12 and 16 fill
        // the five in turn, and 20 starts again. With 300 clips each collection gets 15.
        if (i % 4 == 0)
            clip->addToCollection(collections[(i / 4) % collections.size()]);
        // Saves after clips 499, 999 and so on, which bounds the unsaved changes in a large
        // library. The remainder waits for the save at the end.
        if (i % 500 == 499 && !context.save().ok())
            return 1;
    }
    if (!noFiles) {
        for (int v = 0; v < videos; ++v) {
            const QString base = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const QString video = base + ".mp4";
            // Orientation alternates, beginning with landscape for the first video.
            const bool portrait = v % 2 == 1;
            const QString size = portrait ? "360x640" : "640x360";
            // The picture comes from ffmpeg's own test source, so no input file is needed: 4
            // seconds at 25 frames, 100 in all. On failure the loop moves on before a clip is
            // inserted, leaving no clip without its video.
            if (!runFFmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=25").arg(size), "-t", "4",
                            "-pix_fmt", "yuv420p", QDir(root).filePath(video)}))
                continue;
            const QString poster = base + ".jpg";
            runFFmpeg({"-i", QDir(root).filePath(video), "-frames:v", "1", QDir(root).filePath(poster)});
            auto* clip = context.insert<store::Clip>();
            clip->setId(QUuid::createUuid());
            // Videos are 2.5 hours apart, starting ten minutes ago, so by date they fall among the
            // generated clips.
            clip->setCreatedAt(now.addSecs(-qint64(v) * 9000 - 600));
            clip->setKind(store::ClipKind::Video);
            clip->setTitle(QStringLiteral("Motion test %1").arg(v + 1));
            // For a video, the ordinary file name is the still frame, which also feeds the card
            // images. The movie goes in its own field.
            clip->setFileName(poster);
            clip->setVideoFileName(video);
            addCardImages(clip, QDir(root).filePath(poster), context);
            markAnalysed(clip);
        }
        // Two GIFs are made whatever --videos says, but like the videos they are left out under
        // --no-files.
        for (int g = 0; g < 2; ++g) {
            const QString gif = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".gif";
            if (!runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "2", QDir(root).filePath(gif)}))
                continue;
            auto* clip = context.insert<store::Clip>();
            clip->setId(QUuid::createUuid());
            clip->setCreatedAt(now.addSecs(-qint64(g) * 12000 - 1200));
            // A GIF is stored as an image with the GIF itself as its file, so unlike a video it
            // has no separate poster.
            clip->setKind(store::ClipKind::Image);
            clip->setTitle(QStringLiteral("Loop %1").arg(g + 1));
            clip->setFileName(gif);
            addCardImages(clip, QDir(root).filePath(gif), context);
            markAnalysed(clip);
        }
    }
    // Stores the last partial batch together with the videos and GIFs.
    if (!context.save().ok()) {
        std::fprintf(stderr, "cannot save the library\n");
        return 1;
    }
    // The number is the --clips value; videos and GIFs come on top of it.
    std::printf("made %d clips in %s\n", count, qPrintable(root));
    return 0;
}

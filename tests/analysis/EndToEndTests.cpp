#include "AnalyzerFixture.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/TagSuggestions.h"
#include "analysis/TesseractOcr.h"
#include "store/ClipModel.h"

#include <QLinearGradient>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kovi;

namespace {

// The analyzer with the real text recogniser and media store, no CLIP model
// and no language model: what a fresh install does with a screenshot.
class EndToEnd : public test::AnalyzerTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        analysis::ClipAnalyzer::Services s;
        s.store = controller.get();
        s.defaults = defaults.get();
        s.clock = &clock;
        s.progress = &progress;
        s.power = &power;
        s.media = &realMedia;
        s.ocr = &tesseract;
        s.text = &test::dictionaryTextAnalysis();
        analyzer = std::make_unique<analysis::ClipAnalyzer>(std::move(s));
    }

    // A blue screenshot whose white top half shows one line of text.
    store::Clip* screenshot(const QString& fileName, const QString& text)
    {
        QImage image(1000, 300, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 200));
        {
            QPainter p(&image);
            p.fillRect(QRect(0, 0, 1000, 150), Qt::white);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(44);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRect(30, 30, 940, 90), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        EXPECT_TRUE(image.save(root.file(fileName)));
        store::Clip* clip = newClip(QStringLiteral("Screenshot 2026-12-17"), fileName);
        save();
        return clip;
    }

    // A screenshot of several lines of text on white.
    store::Clip* textScreenshot(const QString& fileName, const QString& text)
    {
        QImage image(1400, 80 + 56 * int(text.count(QLatin1Char('\n')) + 1), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(34);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(image.rect().adjusted(30, 30, -30, -30), Qt::AlignLeft | Qt::AlignTop, text);
        }
        EXPECT_TRUE(image.save(root.file(fileName)));
        store::Clip* clip = newClip(QStringLiteral("Screenshot"), fileName);
        save();
        return clip;
    }

    // A photo without text: a diagonal gradient between two colours.
    store::Clip* gradientPhoto(int i)
    {
        QImage image(240, 160, QImage::Format_RGB32);
        {
            QPainter p(&image);
            QLinearGradient gradient(0, 0, 240, 160);
            gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 230));
            gradient.setColorAt(1, QColor::fromHsv((i * 37 + 150) % 360, 160, 90));
            p.fillRect(image.rect(), gradient);
        }
        const QString name = QStringLiteral("photo-%1.jpg").arg(i);
        EXPECT_TRUE(image.save(root.file(name)));
        store::Clip* clip = newClip(QStringLiteral("IMG_%1").arg(1000 + i), name);
        save();
        return clip;
    }

    // A photo of a sign: a coloured plate with a line of text, seen at an
    // angle, on a gradient with noise, saved as JPEG.
    store::Clip* signPhoto(const QString& fileName, const QString& text)
    {
        QImage image(1200, 800, QImage::Format_RGB32);
        {
            QPainter p(&image);
            QLinearGradient gradient(0, 0, 1200, 800);
            gradient.setColorAt(0, QColor(120, 160, 90));
            gradient.setColorAt(1, QColor(60, 50, 90));
            p.fillRect(image.rect(), gradient);
            QImage plate(700, 140, QImage::Format_RGB32);
            plate.fill(QColor(235, 225, 200));
            {
                QPainter q(&plate);
                QFont font(QStringLiteral("DejaVu Serif"));
                font.setPixelSize(56);
                q.setFont(font);
                q.setPen(QColor(60, 30, 40));
                q.drawText(plate.rect(), Qt::AlignCenter, text);
            }
            QTransform angle;
            const QPolygonF corners{QPointF(0, 0), QPointF(plate.width(), 0), QPointF(plate.width(), plate.height()),
                                    QPointF(0, plate.height())};
            QTransform::quadToQuad(corners,
                                   QPolygonF{QPointF(220, 300), QPointF(930, 315), QPointF(925, 455), QPointF(225, 445)},
                                   angle);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setTransform(angle);
            p.drawImage(0, 0, plate);
        }
        quint32 noise = 1;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                noise = noise * 1664525u + 1013904223u;
                const int n = int(noise >> 28) - 8;
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                               std::clamp(qBlue(c) + n, 0, 255));
            }
        }
        EXPECT_TRUE(image.save(root.file(fileName), "JPEG", 80));
        store::Clip* clip = newClip(QStringLiteral("IMG_2%1").arg(fileName.size()), fileName);
        save();
        return clip;
    }

    analysis::TesseractOcr tesseract;
    analysis::MediaStoreAnalysisMedia realMedia;
};

} // namespace

TEST_F(EndToEnd, AScreenshotWithTextEndsWithItsTextColoursAndTags)
{
    store::Clip* clip = screenshot(QStringLiteral("shot.png"), QStringLiteral("Monthly garden planner"));
    ASSERT_TRUE(analyze(clip));
    clip = reread(clip);
    EXPECT_EQ(clip->ocrText(), QStringLiteral("Monthly garden planner"));
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision"));
    EXPECT_TRUE(clip->paletteData().has_value());
    EXPECT_TRUE(clip->previewData().has_value());
    const QStringList tags = clip->tagTitles();
    EXPECT_TRUE(tags.contains(QStringLiteral("garden"))) << tags.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("blue"))) << tags.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(clip->clipEmbedding().has_value()) << "no CLIP model installed";
}

// The recogniser's engines (some 15 MB each) go once analyses have been quiet
// for a while, and the next analysis makes one again.
TEST_F(EndToEnd, TheRecognisersEnginesGoWhenAnalysesAreQuietAndComeBackForTheNext)
{
    ASSERT_TRUE(analyze(screenshot(QStringLiteral("first.png"), QStringLiteral("Monthly garden planner"))));
    EXPECT_EQ(tesseract.keptEngines(), 1);
    clock.advance(analysis::ClipAnalyzer::kOcrReleaseAfterIdleMs - 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(tesseract.keptEngines(), 1) << "kept while the quiet period lasts";
    clock.advance(1);
    EXPECT_TRUE(test::waitUntil([&] { return tesseract.keptEngines() == 0; }));

    store::Clip* next = screenshot(QStringLiteral("next.png"), QStringLiteral("Weekly reading list"));
    ASSERT_TRUE(analyze(next));
    EXPECT_EQ(reread(next)->ocrText(), QStringLiteral("Weekly reading list"));
    EXPECT_EQ(tesseract.keptEngines(), 1);
}

// A person's library: photos and three screenshots of text. The text lends
// only its nouns, in their dictionary forms: no function word, number,
// address, port, version, verb, adjective or adverb becomes a tag.
TEST_F(EndToEnd, ALibraryOfPhotosAndScreenshotsIsTaggedWithNounsOnly)
{
    QList<store::Clip*> clips;
    for (int i = 0; i < 40; ++i)
        clips.append(gradientPhoto(i));
    store::Clip* prose = textScreenshot(
        QStringLiteral("prose.png"),
        QStringLiteral("The children walked quickly along the quiet river while their parents\n"
                       "talked about the weather and the distant mountains on the horizon."));
    store::Clip* log = textScreenshot(
        QStringLiteral("log.png"),
        QStringLiteral("2025-03-14 08:12:01 INFO server listening on 127.0.0.1:8080\n"
                       "2025-03-14 08:12:05 WARN connection refused by upstream v2.4.1\n"
                       "2025-03-14 08:12:09 ERROR request timed out after 30 seconds"));
    store::Clip* recipe = textScreenshot(
        QStringLiteral("recipe.png"),
        QStringLiteral("Lemon cake: beat 3 eggs with 200 g of sugar, then add the juice\n"
                       "of 2 lemons and slowly fold in the flour with the apples."));
    clips << prose << log << recipe;
    for (store::Clip* clip : clips)
        ASSERT_TRUE(analyze(clip));

    const WordNetAnalyzer& dictionary = test::dictionary();
    QHash<store::Clip*, QStringList> tagsOf;
    for (store::Clip* clip : clips) {
        clip = reread(clip);
        const QStringList tags = clip->nonColorTagTitles();
        tagsOf.insert(clip, tags);
        for (const QString& tag : tags) {
            const std::string shown = tag.toStdString() + " of " + clip->title().value_or(QString()).toStdString();
            EXPECT_FALSE(WordNetAnalyzer::isFunctionWord(tag)) << shown;
            EXPECT_TRUE(analysis::isUsableTagWord(tag)) << "no number, address or short word: " << shown;
            EXPECT_TRUE(dictionary.isMostlyNoun(tag)) << "a noun: " << shown;
            EXPECT_EQ(dictionary.lemmaOf(tag), tag) << "in its dictionary form: " << shown;
        }
    }
    const auto hasTag = [&](store::Clip* clip, const char* tag) {
        return tagsOf.value(reread(clip)).contains(QLatin1String(tag));
    };
    const auto shown = [&](store::Clip* clip) { return tagsOf.value(reread(clip)).join(QLatin1Char(',')).toStdString(); };
    ASSERT_TRUE(reread(recipe)->ocrText().value_or(QString()).contains(QStringLiteral("lemons"))) << "recognised";
    for (const char* noun : {"egg", "lemon", "apple", "sugar"})
        EXPECT_TRUE(hasTag(recipe, noun)) << noun << " in " << shown(recipe);
    for (const char* noun : {"child", "river", "mountain"})
        EXPECT_TRUE(hasTag(prose, noun)) << noun << " in " << shown(prose);
    EXPECT_TRUE(hasTag(log, "server")) << shown(log);
    for (const char* word : {"the", "and", "on", "while", "quickly", "slowly", "quiet", "distant", "eggs", "lemons",
                             "8080", "127.0.0.1", "listening", "warn", "refused"})
        for (store::Clip* clip : {prose, log, recipe})
            EXPECT_FALSE(hasTag(clip, word)) << word << " in " << shown(clip);
}

namespace {

// Every function word of the languages the analyzer tells apart.
bool isFunctionWordOfAnyLanguage(const QString& word)
{
    using L = WordNetAnalyzer::Language;
    for (const L language : {L::English, L::German, L::French, L::Spanish, L::Italian})
        if (WordNetAnalyzer::isFunctionWord(word, language))
            return true;
    return false;
}

} // namespace

// A person's mixed library of sixty clips: photos, photos of signs, prose
// and code screenshots, a server log, link cards, English, German and
// Spanish notes, through the fallback taggers (no language model, no CLIP).
// No tag is a function word, a number, an address, a host, a code identifier
// or a joined German run; a note's tags are nouns of that note.
TEST_F(EndToEnd, AMixedLibraryIsTaggedOnlyWithKeywordsOfItsClips)
{
    QList<store::Clip*> images;
    for (int i = 0; i < 43; ++i)
        images.append(gradientPhoto(i));
    store::Clip* sign = signPhoto(QStringLiteral("sign.jpg"), QStringLiteral("Harbour Bakery"));
    store::Clip* menu = signPhoto(QStringLiteral("menu.jpg"), QStringLiteral("Soup and bread 4.50"));
    store::Clip* prose = textScreenshot(
        QStringLiteral("prose.png"),
        QStringLiteral("The children walked along the quiet river while their parents\n"
                       "talked about the weather and the distant mountains."));
    store::Clip* article = textScreenshot(
        QStringLiteral("article.png"),
        QStringLiteral("Our lighthouse keeper wrote a letter to the museum in Porto\n"
                       "about the storm, the ships and the old harbour wall."));
    store::Clip* code = textScreenshot(
        QStringLiteral("code.png"),
        QStringLiteral("for (const Item& item : basket.items()) {\n"
                       "    total += item.price() * item.quantity();\n"
                       "    if (total > limit) return std::nullopt;\n"
                       "}"));
    store::Clip* log = textScreenshot(
        QStringLiteral("log.png"),
        QStringLiteral("2025-03-14 08:12:01 INFO server listening on 127.0.0.1:8080\n"
                       "2025-03-14 08:12:05 WARN connection refused by api.example.net v2.4.1\n"
                       "2025-03-14 08:12:09 ERROR request timed out, see /var/log/app/error_log"));
    QList<store::Clip*> links;
    for (const auto& [host, title] : {std::pair{"www.example.com", "Ten quiet beaches for a winter holiday"},
                                      std::pair{"news.example.org", "The city opens a new library"},
                                      std::pair{"blog.example.net", "How to bake sourdough bread"}}) {
        store::Clip* card = textScreenshot(QStringLiteral("%1.png").arg(QLatin1String(host)),
                                           QStringLiteral("%1\nhttps://%2/articles/2025/03/item_42")
                                               .arg(QLatin1String(title), QLatin1String(host)));
        card->setSourceURL(QStringLiteral("https://%1/articles/2025/03/item_42").arg(QLatin1String(host)));
        save();
        links << card;
    }
    images << sign << menu << prose << article << code << log << links;

    const QString german = QStringLiteral("Die Katze schläft mit dem Hund auf dem Sofa, und der Garten ist voller Blumen.");
    const QStringList englishNotes = {
        QStringLiteral("We will run the whole set of tests again tomorrow before the release."),
        QStringLiteral("Ideas for the garden: tomatoes, basil, a fence and a small pond."),
        QStringLiteral("Call the plumber about the leaking kitchen sink on Monday."),
        QStringLiteral("Weekend in New York with Zorblax Quimby: museums, pizza and a ferry."),
        QStringLiteral("Remember to water the plants and feed the cat while I am away."),
        QStringLiteral("The meeting notes: budget, schedule and the new office chairs."),
    };
    const QString spanish = QStringLiteral("El gato duerme en el sofá y los niños juegan con la pelota.");
    QList<std::pair<store::Clip*, QString>> notes;
    for (const QString& text : QStringList{german, spanish} + englishNotes) {
        store::Clip* n = newClip();
        n->setKind(store::ClipKind::Note);
        n->setNote(text);
        save();
        notes.append({n, text});
    }
    ASSERT_EQ(images.size() + notes.size(), 60);

    for (store::Clip* clip : images)
        ASSERT_TRUE(analyze(clip));
    for (const auto& [n, text] : notes) {
        const int before = progress.finished;
        analyzer->analyzeNote(n->objectID(), false);
        ASSERT_TRUE(test::waitUntil([&] { return progress.finished > before; }));
    }

    const WordNetAnalyzer& dictionary = test::dictionary();
    const auto tagsOf = [&](store::Clip* clip) { return reread(clip)->nonColorTagTitles(); };
    const auto shown = [&](store::Clip* clip) { return tagsOf(clip).join(QLatin1Char(',')).toStdString(); };
    for (store::Clip* clip : images + QList<store::Clip*>{notes[0].first, notes[1].first}) {
        for (const QString& tag : tagsOf(clip)) {
            const std::string of = tag.toStdString() + " of " + shown(clip);
            EXPECT_FALSE(isFunctionWordOfAnyLanguage(tag)) << of;
            EXPECT_TRUE(analysis::isUsableTagWord(tag)) << "no number, address or short word: " << of;
            EXPECT_FALSE(tag.contains(QLatin1Char(' ')) && !tag.startsWith(QLatin1String("zorblax"))
                         && !tag.startsWith(QLatin1String("new ")))
                << "a joined run: " << of;
        }
    }
    EXPECT_TRUE(tagsOf(code).isEmpty()) << "code lends no keyword: " << shown(code);
    EXPECT_TRUE(tagsOf(log).contains(QStringLiteral("server"))) << shown(log);
    EXPECT_TRUE(tagsOf(article).contains(QStringLiteral("lighthouse"))) << shown(article);
    for (const char* junk : {"info", "warn", "error", "api", "example", "log", "var", "app", "www", "https", "http",
                             "com", "org", "net", "article", "item", "total", "limit", "const"})
        for (store::Clip* clip : {code, log, links[0], links[1], links[2]})
            EXPECT_FALSE(tagsOf(clip).contains(QLatin1String(junk))) << junk << " in " << shown(clip);
    EXPECT_TRUE(tagsOf(links[0]).contains(QStringLiteral("beach"))) << shown(links[0]);
    EXPECT_TRUE(reread(sign)->ocrText().value_or(QString()).contains(QStringLiteral("Bakery")))
        << "a sign in a photo is read: " << reread(sign)->ocrText().value_or(QString()).toStdString();

    // The German note is tagged with its nouns, one word each; the Spanish
    // one (no dictionary of Spanish here) lends none of its words.
    const QStringList germanTags = tagsOf(notes[0].first);
    for (const char* noun : {"katze", "hund", "sofa", "garten"})
        EXPECT_TRUE(germanTags.contains(QLatin1String(noun))) << noun << " in " << shown(notes[0].first);
    EXPECT_TRUE(tagsOf(notes[1].first).isEmpty()) << shown(notes[1].first);

    // Each English note's tags are nouns (or names) of that note.
    for (qsizetype i = 2; i < notes.size(); ++i) {
        const auto& [n, text] = notes[i];
        const QStringList tokens = search::lemmaTokens(dictionary, text);
        const QStringList tags = tagsOf(n);
        EXPECT_FALSE(tags.isEmpty()) << text.toStdString();
        for (const QString& tag : tags) {
            EXPECT_TRUE(tokens.contains(tag)) << tag.toStdString() << " not of " << text.toStdString();
            EXPECT_TRUE(tag.contains(QLatin1Char(' ')) || dictionary.isMostlyNoun(tag))
                << tag.toStdString() << " of " << text.toStdString();
        }
    }
    const QStringList tests = tagsOf(notes[2].first);
    for (const char* word : {"run", "whole", "set", "tomorrow"})
        EXPECT_FALSE(tests.contains(QLatin1String(word))) << word << " in " << shown(notes[2].first);
    EXPECT_TRUE(tagsOf(notes[5].first).contains(QStringLiteral("new york"))) << shown(notes[5].first);
}

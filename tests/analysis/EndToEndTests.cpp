/*
 * Paints pictures of text, photos and terminals, runs them through the real text recogniser and
 * media reading, and checks what the clips hold afterwards. A painting helper writes the file into
 * the storage root, makes the clip under the same file name and saves; analyze then hands over its
 * ID and path and waits until the progress count rises, and the tests read the clip again before
 * they look at it. The clock and the progress stay fakes, so quiet periods pass without waiting.
 * Colours, fonts and noise are fixed, as the expected words depend on what the recogniser can
 * read.
 */
#include "AnalyzerFixture.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/CodeText.h"
#include "analysis/TagSuggestions.h"
#include "analysis/TesseractOcr.h"
#include "store/ClipModel.h"

#include <QFontMetrics>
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
        // Steps over AnalyzerTest's own SetUp, which would build an analyzer over the fakes only
        // for makeRealAnalyzer to throw it away; the inherited TearDown still takes the real one
        // down.
        StoreTest::SetUp();
        makeRealAnalyzer(realMedia, tesseract);
    }

    // A blue screenshot whose white top half shows one line of text.
    store::Clip* screenshot(const QString& fileName, const QString& text)
    {
        // Text sits in the upper 150 rows only, so the lower half stays plain blue; the first test
        // expects a blue tag from it beside the noun of the text.
        QImage image(1000, 300, QImage::Format_RGB32);
        image.fill(QColor(30, 90, 200));
        {
            // The braces end the painter before the image is saved, so no painting is still open
            // on it.
            QPainter p(&image);
            p.fillRect(QRect(0, 0, 1000, 150), Qt::white);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(44);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRect(30, 30, 940, 90), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        // EXPECT, since gtest's ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_TRUE(image.save(root.file(fileName)));
        store::Clip* clip = newClip(QStringLiteral("Screenshot 2026-12-17"), fileName);
        save();
        return clip;
    }

    // A screenshot of several lines of text on white.
    store::Clip* textScreenshot(const QString& fileName, const QString& text)
    {
        // The height grows with the text: 80 for the margins and 56 for each line, so two lines
        // give 192 pixels and four give 304. The width is fixed and lines are not wrapped, so a
        // line must fit into the 1340 pixels between the margins.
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

    // A terminal window: light grey monospaced text on near black, as wide
    // as its longest line.
    store::Clip* terminalScreenshot(const QString& fileName, const QString& text)
    {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(26);
        const QFontMetrics metrics(font);
        const QStringList lines = text.split(QLatin1Char('\n'));
        int width = 0;
        // Measured line by line, as horizontalAdvance does not treat a line break as the start of
        // a new line.
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        // The margins are 40 left and right and 30 above and below, the same as in drawText, so
        // the longest line just fits. The seven lines of the apt session give a height of 60 plus
        // seven line spacings.
        QImage image(width + 80, 60 + metrics.lineSpacing() * int(lines.size()), QImage::Format_RGB32);
        image.fill(QColor(24, 26, 30));
        {
            QPainter p(&image);
            p.setFont(font);
            p.setPen(QColor(225, 228, 232));
            p.drawText(image.rect().adjusted(40, 30, -40, -30), Qt::AlignLeft | Qt::AlignTop, text);
        }
        EXPECT_TRUE(image.save(root.file(fileName)));
        store::Clip* clip = newClip(QStringLiteral("Screenshot from 2026-12-17 10-42-07"), fileName);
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
            // The hue steps by 37 degrees and the modulo keeps it below 360, the limit fromHsv
            // accepts. Photo 0 runs from hue 0 to 150, photo 1 from 37 to 187 and photo 10 from 10
            // to 160. As 37 and 360 share no divisor, a hue comes back only after 360 photos, so
            // the few dozen made here all differ.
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
            // The plate is painted upright in an image of its own and then drawn through the
            // transform, so text and plate tilt together.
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
            // The corners go clockwise from the top left in both polygons, since quadToQuad pairs
            // them by position; another order would mirror or twist the plate.
            const QPolygonF corners{QPointF(0, 0), QPointF(plate.width(), 0), QPointF(plate.width(), plate.height()),
                                    QPointF(0, plate.height())};
            // The 700 by 140 plate ends with its upper edge falling 15 pixels over 710 and its
            // lower edge falling 10 over 700. The two are not parallel, so this is a change of
            // perspective and not just a turn.
            QTransform::quadToQuad(corners,
                                   QPolygonF{QPointF(220, 300), QPointF(930, 315), QPointF(925, 455), QPointF(225, 445)},
                                   angle);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setTransform(angle);
            p.drawImage(0, 0, plate);
        }
        // A fixed start value gives the same noise in each run, so the recogniser meets the same
        // picture every time.
        quint32 noise = 1;
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Overflow is expected here: unsigned arithmetic wraps at 2 to the power 32, which
                // keeps the sequence well defined.
                noise = noise * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so n lies between -8 and 7. The first step makes
                // noise 1015568748, whose top bits are 3, and the first pixel gets -5.
                const int n = int(noise >> 28) - 8;
                const QRgb c = line[x];
                // All three channels move by the same n, which changes the brightness and hardly
                // the colour. qRgb keeps only the low eight bits, so without the clamp 258 would
                // become 2.
                line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                               std::clamp(qBlue(c) + n, 0, 255));
            }
        }
        EXPECT_TRUE(image.save(root.file(fileName), "JPEG", 80));
        store::Clip* clip = newClip(QStringLiteral("IMG_2%1").arg(fileName.size()), fileName);
        save();
        return clip;
    }

    // The analyzer holds pointers to these two, and as members of the derived class they are
    // destroyed before the base fixture's members, the analyzer among them. That works because
    // AnalyzerTest's TearDown resets the analyzer first; a TearDown added here must still call it.
    analysis::TesseractOcr tesseract;
    analysis::MediaStoreAnalysisMedia realMedia;
};

} // namespace

TEST_F(EndToEnd, AScreenshotWithTextEndsWithItsTextColoursAndTags)
{
    store::Clip* clip = screenshot(QStringLiteral("shot.png"), QStringLiteral("Monthly garden planner"));
    ASSERT_TRUE(analyze(clip));
    // The clip is fetched again by its ID, so the checks see what the store holds after the
    // analysis.
    clip = reread(clip);
    EXPECT_EQ(clip->ocrText(), QStringLiteral("Monthly garden planner"));
    EXPECT_EQ(clip->taggedBy(), QStringLiteral("vision"));
    EXPECT_TRUE(clip->paletteData().has_value());
    EXPECT_TRUE(clip->previewData().has_value());
    const QStringList tags = clip->tagTitles();
    // Garden comes from the words and blue, on the next line, from the pixels, as the text does
    // not mention a colour; both together show that the two sources end in one tag list.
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
    // The fake clock moves to one millisecond before the limit, and the single millisecond added
    // below reaches it exactly, so both sides of the limit are tested without real waiting.
    clock.advance(analysis::ClipAnalyzer::kOcrReleaseAfterIdleMs - 1);
    // Gives a release that came too early the chance to run; without it the next check could pass
    // while the release still waited in the queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(tesseract.keptEngines(), 1) << "kept while the quiet period lasts";
    clock.advance(1);
    // Waited for and not checked at once, because the release may run only when the event loop
    // turns.
    EXPECT_TRUE(test::waitUntil([&] { return tesseract.keptEngines() == 0; }));

    // Another text than the first, so reading it shows that the new engine works and no earlier
    // result is returned.
    store::Clip* next = screenshot(QStringLiteral("next.png"), QStringLiteral("Weekly reading list"));
    ASSERT_TRUE(analyze(next));
    EXPECT_EQ(reread(next)->ocrText(), QStringLiteral("Weekly reading list"));
    EXPECT_EQ(tesseract.keptEngines(), 1);
}

// A person's library: photos and three screenshots of text. Prose lends
// only its nouns, in their dictionary forms: no function word, number,
// address, port, version, verb, adjective or adverb becomes a tag; a log
// lends none.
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
    // Keyed by the pointer reread returns, so the lookups below pass their clip through reread as
    // well; a pointer from the lists above could miss.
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
            // A word that is its own lemma passes: egg does, while eggs would fail because its
            // lemma is egg.
            EXPECT_EQ(dictionary.lemmaOf(tag), tag) << "in its dictionary form: " << shown;
        }
    }
    const auto hasTag = [&](store::Clip* clip, const char* tag) {
        return tagsOf.value(reread(clip)).contains(QLatin1String(tag));
    };
    const auto shown = [&](store::Clip* clip) { return tagsOf.value(reread(clip)).join(QLatin1Char(',')).toStdString(); };
    // Separates reading from tagging: if the recogniser missed the words, the test stops here and
    // not at a missing tag.
    ASSERT_TRUE(reread(recipe)->ocrText().value_or(QString()).contains(QStringLiteral("lemons"))) << "recognised";
    // The recipe says eggs, lemons and apples, so these tags also prove that plurals are brought
    // back to their dictionary form.
    for (const char* noun : {"egg", "lemon", "apple", "sugar"})
        EXPECT_TRUE(hasTag(recipe, noun)) << noun << " in " << shown(recipe);
    for (const char* noun : {"child", "river", "mountain"})
        EXPECT_TRUE(hasTag(prose, noun)) << noun << " in " << shown(prose);
    EXPECT_TRUE(tagsOf.value(reread(log)).isEmpty()) << "a log lends no keyword: " << shown(log);
    // The words are of several kinds: function words, adverbs, adjectives, plurals whose singular
    // is expected above, and pieces of the log. Each is looked for in all three clips, so a word
    // that strayed from one clip to another would show as well.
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
    // The first match is enough, so a tag is refused even when it is a function word of another
    // language than that of its clip.
    for (const L language : {L::English, L::German, L::French, L::Spanish, L::Italian})
        if (WordNetAnalyzer::isFunctionWord(word, language))
            return true;
    return false;
}

} // namespace

// A person's mixed library of some eighty clips: photos, photos of signs,
// prose, code and terminal screenshots, a server log, link cards, English,
// German and Spanish notes, notes of code, configuration, shell sessions and
// logs, through the fallback taggers (no language model, no CLIP). No tag is
// a function word, a number, an address, a host, a code identifier or a
// joined German run; a note's tags are nouns of that note; code,
// configuration, commands and logs lend at most their language or tool.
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
    // Item, price, quantity, total and limit are ordinary English nouns, yet the clip may lend
    // only the name of its language, so being a noun is not enough.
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
        // textScreenshot has saved already, so the address set since then needs a save of its own.
        save();
        links << card;
    }
    images << sign << menu << prose << article << code << log << links;

    // Terminal screenshots: each lends at most the name of the tool it
    // shows, never the words of its commands and output.
    const QList<std::pair<store::Clip*, QStringList>> terminals = {
        {terminalScreenshot(QStringLiteral("apt.png"), QStringLiteral(R"~(anna@laptop:~$ sudo apt update
Hit:1 http://deb.debian.org/debian bookworm InRelease
Get:2 http://security.debian.org/debian-security bookworm-security InRelease [48.0 kB]
Reading package lists... Done
Building dependency tree... Done
Reading state information... Done
All packages are up to date.)~")),
         {}},
        {terminalScreenshot(QStringLiteral("git.png"), QStringLiteral(R"~(anna@laptop:~/site$ git status
On branch main
Your branch is ahead of 'origin/main' by 2 commits.
anna@laptop:~/site$ git push --force-with-lease origin main
To github.com:anna/site.git
   4f2a9c1..8be03d7  main -> main)~")),
         {QStringLiteral("git")}},
        {terminalScreenshot(QStringLiteral("traceback.png"), QStringLiteral(R"~(anna@laptop:~/site$ python3 manage.py migrate
Traceback (most recent call last):
  File "/home/anna/site/manage.py", line 22, in <module>
    main()
ModuleNotFoundError: No module named 'django')~")),
         {QStringLiteral("python")}},
    };
    // The terminals join the images for the shared analysis loop; their expected tags stay in the
    // list and are compared near the end.
    for (const auto& [clip, tags] : terminals)
        images << clip;
    // A screenshot of prose with a command in it keeps the nouns of its prose.
    store::Clip* howto = textScreenshot(QStringLiteral("howto.png"),
                                        QStringLiteral("To back up the photos, plug in the drive and type:\n"
                                                       "rsync -a ~/Pictures /media/backup\n"
                                                       "The copy of the album finishes within the hour."));
    images << howto;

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
    // The order fixes the indices used further down: 0 is the German note, 1 the Spanish one and 2
    // to 7 the English ones, so notes[5] is the weekend in New York. A note put in between moves
    // them.
    for (const QString& text : QStringList{german, spanish} + englishNotes) {
        store::Clip* n = newClip();
        n->setKind(store::ClipKind::Note);
        n->setNote(text);
        save();
        notes.append({n, text});
    }

    // Code, configuration, shell sessions and logs kept as notes: each lends
    // at most the name of its language or tool.
    const QList<std::pair<QString, QStringList>> codeTexts = {
        {QStringLiteral(R"~(import os
import sys
from pathlib import Path

def find_photos(root):
    with os.scandir(root) as entries:
        return [Path(e.path) for e in entries if e.name.endswith(".jpg")]

if __name__ == "__main__":
    print(find_photos(sys.argv[1])))~"),
         {QStringLiteral("python")}},
        {QStringLiteral(R"~(const express = require('express');
const app = express();

app.get('/health', (req, res) => res.json({ status: 'ok' }));
app.listen(3000, () => console.log('server ready on port 3000'));)~"),
         {QStringLiteral("javascript")}},
        {QStringLiteral(R"~(#include <iostream>
#include <vector>

int main() {
    std::vector<int> values{1, 2, 3};
    for (int v : values)
        std::cout << v << '\n';
    return 0;
})~"),
         {QStringLiteral("cpp")}},
        {QStringLiteral(R"~(use std::io::{self, BufRead};

fn main() {
    let mut count = 0;
    for line in io::stdin().lock().lines() {
        count += line.unwrap().len();
    }
    println!("{count} characters");
})~"),
         {QStringLiteral("rust")}},
        // docker-compose.yml
        {QStringLiteral(R"~(version: "3.8"
services:
  web:
    image: nginx:1.25
    ports:
      - "8080:80"
    environment:
      - NGINX_HOST=example.com
    depends_on:
      - db
  db:
    image: postgres:16
    volumes:
      - db_data:/var/lib/postgresql/data
volumes:
  db_data:)~"),
         {QStringLiteral("docker")}},
        // An INI file (a service unit).
        {QStringLiteral(R"~([Unit]
Description=Photo backup
After=network-online.target

[Service]
ExecStart=/usr/local/bin/backup --target /mnt/photos
Restart=on-failure

[Install]
WantedBy=default.target)~"),
         {QStringLiteral("systemd")}},
        // Cargo.toml
        {QStringLiteral(R"~([package]
name = "photo-sorter"
version = "0.3.1"
edition = "2021"

[dependencies]
serde = { version = "1", features = ["derive"] }
image = "0.24")~"),
         {QStringLiteral("cargo")}},
        // ~/.gitconfig
        {QStringLiteral(R"~([user]
    name = Anna Berg
    email = anna@example.com
[alias]
    co = checkout
    last = log -1 HEAD
    pushf = push --force-with-lease origin HEAD
[pull]
    rebase = true)~"),
         {QStringLiteral("git")}},
        {QStringLiteral(R"~($ cd ~/projects/site
$ npm install
added 312 packages, and audited 313 packages in 9s
found 0 vulnerabilities
$ npm run build
vite v5.2.0 building for production...
dist/index.html   0.45 kB)~"),
         {QStringLiteral("npm")}},
        {QStringLiteral(R"~(sudo apt install ffmpeg imagemagick
ffmpeg -i holiday.mov -vf scale=1280:-1 holiday.mp4
convert cover.png -resize 50% cover-small.png)~"),
         {QStringLiteral("ffmpeg")}},
        // An nginx error log.
        {QStringLiteral(R"~(2025/03/14 08:12:01 [notice] 1234#1234: using the "epoll" event method
2025/03/14 08:12:01 [notice] 1234#1234: start worker processes
2025/03/14 08:12:01 [notice] 1234#1234: start worker process 1240
2025/03/14 08:14:22 [notice] 1234#1234: signal 17 (SIGCHLD) received from 1240
2025/03/14 08:14:22 [notice] 1234#1234: worker process 1240 exited with code 0)~"),
         {QStringLiteral("nginx")}},
        // The kernel's log.
        {QStringLiteral(R"~([    0.000000] Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)
[    1.204311] EXT4-fs (nvme0n1p2): mounted filesystem with ordered data mode. Quota mode: none.
[    2.771025] usb 1-4: new high-speed USB device number 3 using xhci_hcd
[    3.118240] r8169 0000:03:00.0 enp3s0: Link is Up - 1Gbps/Full - flow control rx/tx)~"),
         {}},
        // An application's log.
        {QStringLiteral(R"~(2025-03-14T08:12:01.123Z [INFO] scheduler: job "thumbnails" started
2025-03-14T08:12:04.881Z [WARN] cache: 212 entries evicted, memory limit reached
2025-03-14T08:12:09.002Z [ERROR] upload: request to storage failed after 3 retries
2025-03-14T08:12:09.010Z [INFO] scheduler: job "thumbnails" finished in 8.1 s)~"),
         {}},
    };
    QList<std::pair<store::Clip*, QStringList>> codeNotes;
    for (const auto& [text, tags] : codeTexts) {
        store::Clip* n = newClip();
        n->setKind(store::ClipKind::Note);
        n->setNote(text);
        save();
        codeNotes.append({n, tags});
    }
    // A prose note with a command in it keeps the nouns of its prose.
    store::Clip* travel = newClip();
    travel->setKind(store::ClipKind::Note);
    travel->setNote(QStringLiteral("Before the trip, update the laptop:\n$ sudo apt update\n"
                                   "Then pack the charger, the camera and the passport."));
    save();
    // 56 images (43 photos, 2 signs, 2 of prose, 1 of code, 1 log, 3 link cards, 3 terminals and
    // the how-to), 8 plain notes, 13 code notes and the travel note make 78. Adding or removing a
    // clip means changing this number too.
    ASSERT_EQ(images.size() + notes.size() + codeNotes.size() + 1, 78);

    for (store::Clip* clip : images)
        ASSERT_TRUE(analyze(clip));
    QList<store::Clip*> allNotes{travel};
    for (const auto& [n, text] : notes)
        allNotes << n;
    for (const auto& [n, tags] : codeNotes)
        allNotes << n;
    for (store::Clip* n : allNotes) {
        // Taken before the call, as the analysis could end before the wait begins. One note runs
        // at a time, so the next rise belongs to it.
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
            // A tool name passes as well, since cpp or another name of this kind need not count as
            // an ordinary word.
            EXPECT_TRUE(analysis::isUsableTagWord(tag) || analysis::isCodeToolName(tag))
                << "no number, address or short word: " << of;
            // Of several words only a noun the dictionary lists whole
            // ("lighthouse keeper") or a name.
            EXPECT_FALSE(tag.contains(QLatin1Char(' ')) && !tag.startsWith(QLatin1String("zorblax"))
                         && !tag.startsWith(QLatin1String("new ")) && !dictionary.knowsNounPhrase(tag))
                << "a joined run: " << of;
        }
    }
    EXPECT_EQ(tagsOf(code), QStringList{QStringLiteral("cpp")}) << "code lends only its language: " << shown(code);
    EXPECT_TRUE(tagsOf(log).isEmpty()) << "a log lends no keyword: " << shown(log);
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    for (const auto& [clip, tags] : terminals + codeNotes) {
        // Used only in the failure message. For a terminal it is the recognised text, which tells
        // a misread picture from a wrong tag.
        const QString text = reread(clip)->isNote() ? reread(clip)->note().value_or(QString())
                                                    : reread(clip)->ocrText().value_or(QString());
        EXPECT_EQ(sorted(tagsOf(clip)), tags) << text.toStdString();
    }
    // No tags are expected of the apt session, and a picture that was not read at all would give
    // none either; this check rules that out.
    EXPECT_TRUE(reread(terminals[0].first)->ocrText().value_or(QString()).contains(QStringLiteral("bookworm")))
        << "the terminal is read: " << reread(terminals[0].first)->ocrText().value_or(QString()).toStdString();
    const QStringList travelTags = tagsOf(travel);
    for (const char* noun : {"trip", "laptop", "charger", "camera", "passport"})
        EXPECT_TRUE(travelTags.contains(QLatin1String(noun))) << noun << " in " << shown(travel);
    // Update also stands in the prose line, there as a verb, so dropping the command line is not
    // enough to keep it out.
    for (const char* word : {"sudo", "apt", "update"})
        EXPECT_FALSE(travelTags.contains(QLatin1String(word))) << word << " in " << shown(travel);
    const QStringList howtoTags = tagsOf(howto);
    // Photos in the sentence becomes photo, while the Pictures folder in the command must not
    // become picture, as the next loop checks.
    for (const char* noun : {"photo", "album", "copy"})
        EXPECT_TRUE(howtoTags.contains(QLatin1String(noun))) << noun << " in " << shown(howto);
    for (const char* word : {"rsync", "media", "backup", "picture"})
        EXPECT_FALSE(howtoTags.contains(QLatin1String(word))) << word << " in " << shown(howto);
    EXPECT_TRUE(tagsOf(article).contains(QStringLiteral("lighthouse keeper"))) << shown(article);
    EXPECT_FALSE(tagsOf(article).contains(QStringLiteral("keeper"))) << "a noun of two words is whole: " << shown(article);
    // These are pieces of log levels, addresses, paths and identifiers. Some, such as article and
    // item, are real nouns and could pass a dictionary check, so their place in the text has to
    // rule them out.
    for (const char* junk : {"info", "warn", "error", "api", "example", "log", "var", "app", "www", "https", "http",
                             "com", "org", "net", "article", "item", "total", "limit", "const"})
        for (store::Clip* clip : {code, log, links[0], links[1], links[2]})
            EXPECT_FALSE(tagsOf(clip).contains(QLatin1String(junk))) << junk << " in " << shown(clip);
    // The title of the card must still lend its noun; a clip without any tags would pass the loop
    // above.
    EXPECT_TRUE(tagsOf(links[0]).contains(QStringLiteral("beach"))) << shown(links[0]);
    EXPECT_TRUE(reread(sign)->ocrText().value_or(QString()).contains(QStringLiteral("Bakery")))
        << "a sign in a photo is read: " << reread(sign)->ocrText().value_or(QString()).toStdString();

    // The German note is tagged with its nouns, one word each; the Spanish
    // one (no dictionary of Spanish here) lends none of its words.
    const QStringList germanTags = tagsOf(notes[0].first);
    // The note writes these nouns with a capital, and the tags are lower case.
    for (const char* noun : {"katze", "hund", "sofa", "garten"})
        EXPECT_TRUE(germanTags.contains(QLatin1String(noun))) << noun << " in " << shown(notes[0].first);
    EXPECT_TRUE(tagsOf(notes[1].first).isEmpty()) << shown(notes[1].first);

    // Each English note's tags are nouns (or names) of that note, or nouns
    // of several of its words in a row ("kitchen sink").
    for (qsizetype i = 2; i < notes.size(); ++i) {
        const auto& [n, text] = notes[i];
        const QStringList tokens = search::lemmaTokens(dictionary, text);
        // The spaces around the joined tokens and around the tag make the search match whole words
        // only: sink is found in the plumber note, but ink inside it would not be. A tag of two
        // words matches only where both stand side by side, as in kitchen sink.
        const QString inARow = QLatin1Char(' ') + tokens.join(QLatin1Char(' ')) + QLatin1Char(' ');
        const QStringList tags = tagsOf(n);
        // With no tags the loop below would check nothing and pass.
        EXPECT_FALSE(tags.isEmpty()) << text.toStdString();
        for (const QString& tag : tags) {
            EXPECT_TRUE(inARow.contains(QLatin1Char(' ') + tag + QLatin1Char(' ')))
                << tag.toStdString() << " not of " << text.toStdString();
            EXPECT_TRUE(tag.contains(QLatin1Char(' ')) || dictionary.isMostlyNoun(tag))
                << tag.toStdString() << " of " << text.toStdString();
        }
    }
    const QStringList tests = tagsOf(notes[2].first);
    // Run and set are also nouns in English; here run is a verb and set only counts the tests, so
    // the word alone cannot decide.
    for (const char* word : {"run", "whole", "set", "tomorrow"})
        EXPECT_FALSE(tests.contains(QLatin1String(word))) << word << " in " << shown(notes[2].first);
    EXPECT_TRUE(tagsOf(notes[5].first).contains(QStringLiteral("new york"))) << shown(notes[5].first);
}

// The tags a text gets, judged as a person files it: recipes, prose notes,
// pasted e-mails, to-do lists, meeting notes, travel plans and screenshots
// of text, through the analysis as the application wires it (the real
// dictionary, the note path, the recogniser for screenshots).
#include "AnalyzerFixture.h"
#include "TextTagCases.h"
#include "analysis/AnalysisMedia.h"
#include "analysis/CodeText.h"
#include "analysis/TesseractOcr.h"
#include "store/ClipModel.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>
#include <span>

using namespace kovi;

namespace {

QStringList listOf(const char* commaSeparated)
{
    QStringList out;
    for (const QString& part : QString::fromUtf8(commaSeparated).split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << part.trimmed();
    return out;
}

struct Tally {
    int tags = 0;
    int kept = 0;
    int never = 0;
    int subjects = 0;
    int subjectsTagged = 0;
    double keptShare() const { return tags ? double(kept) / tags : 0; }
    double neverShare() const { return tags ? double(never) / tags : 0; }
    std::string shown(const std::string& name) const
    {
        return QStringLiteral("%1: %2 tags, %3 kept (%4 %), %5 unwanted (%6 %), title's subject tagged on %7 of %8")
            .arg(QString::fromStdString(name))
            .arg(tags)
            .arg(kept)
            .arg(keptShare() * 100, 0, 'f', 1)
            .arg(never)
            .arg(neverShare() * 100, 0, 'f', 1)
            .arg(subjectsTagged)
            .arg(subjects)
            .toStdString();
    }
};

class TextTags : public test::AnalyzerTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        makeRealAnalyzer(realMedia, tesseract);
    }

    QStringList noteTags(const test::TextTagCase& c)
    {
        store::Clip* note = newClip(QString::fromUtf8(c.title));
        if (!*c.title)
            note->setTitle(std::nullopt);
        note->setKind(store::ClipKind::Note);
        note->setNote(QString::fromUtf8(c.text));
        save();
        const int before = progress.finished;
        analyzer->analyzeNote(note->objectID(), false);
        EXPECT_TRUE(test::waitUntil([&] { return progress.finished > before; }));
        return reread(note)->nonColorTagTitles();
    }

    // Black text on white, as a screenshot of a page: its title (a clip's
    // own, not "Screenshot") as the first line, long lines wrapped.
    QStringList screenshotTags(const test::TextTagCase& c, int i)
    {
        QString text = QString::fromUtf8(c.text);
        if (*c.title && QLatin1String(c.title) != QLatin1String("Screenshot"))
            text = QString::fromUtf8(c.title) + QLatin1Char('\n') + text;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(30);
        const QRect area(30, 30, 1440, 4000);
        const QRect used = QFontMetrics(font).boundingRect(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        QImage image(1500, used.height() + 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        }
        const QString name = QStringLiteral("text-%1.png").arg(i);
        EXPECT_TRUE(image.save(root.file(name)));
        store::Clip* clip = newClip(QStringLiteral("Screenshot"), name);
        save();
        EXPECT_TRUE(analyze(clip));
        return reread(clip)->nonColorTagTitles();
    }

    // shown: each text's tags are printed (not for the texts kept apart,
    // which the rule must not be shaped on).
    // allScreenshots: every text is read from a screenshot of it.
    Tally judge(std::span<const test::TextTagCase> cases, int firstIndex, bool shown, bool allScreenshots = false)
    {
        Tally t;
        int i = firstIndex;
        for (const test::TextTagCase& c : cases) {
            const bool screenshot = allScreenshots || QLatin1String(c.title) == QLatin1String("Screenshot");
            const QStringList tags = screenshot ? screenshotTags(c, i) : noteTags(c);
            ++i;
            const QStringList keep = listOf(c.keep);
            const QStringList never = listOf(c.never);
            QStringList unwanted;
            for (const QString& tag : tags) {
                t.kept += keep.contains(tag) ? 1 : 0;
                if (never.contains(tag)) {
                    ++t.never;
                    unwanted << tag;
                }
            }
            t.tags += int(tags.size());
            EXPECT_LE(tags.size(), screenshot ? analysis::kImageTextKeywordTags : analysis::kTextKeywordTags) << c.text;
            EXPECT_FALSE(tags.isEmpty()) << c.text;
            if (*c.subject) {
                ++t.subjects;
                t.subjectsTagged += tags.contains(QString::fromUtf8(c.subject)) ? 1 : 0;
            }
            if (shown)
                std::cout << (*c.title ? c.title : "(untitled)") << ": " << tags.join(QStringLiteral(", ")).toStdString()
                      << (unwanted.isEmpty() ? "" : "   UNWANTED: ") << unwanted.join(QStringLiteral(", ")).toStdString()
                      << (*c.subject && !tags.contains(QString::fromUtf8(c.subject)) ? "   NO SUBJECT" : "") << '\n';
        }
        return t;
    }

    // Every group of texts, each printed apart, judged together against the
    // shares a person accepts.
    void expectWhatPeopleKeep(bool allScreenshots)
    {
        const char* read = allScreenshots ? "screenshots of texts " : "texts ";
        const Tally shaped = judge(test::kTextTagCases, 0, true, allScreenshots);
        const Tally apart = judge(test::kUnseenTextTagCases, 1000, false, allScreenshots);
        const Tally later = judge(test::kLaterTextTagCases, 2000, false, allScreenshots);
        std::cout << shaped.shown(std::string(read) + "the rule was shaped on") << '\n'
                  << apart.shown(std::string(read) + "kept apart") << '\n'
                  << later.shown(std::string(read) + "written after the rule") << '\n';
        Tally all;
        for (const Tally& t : {shaped, apart, later}) {
            all.tags += t.tags;
            all.kept += t.kept;
            all.never += t.never;
            all.subjects += t.subjects;
            all.subjectsTagged += t.subjectsTagged;
        }
        EXPECT_GE(all.keptShare(), 0.70) << all.shown("all");
        EXPECT_LE(all.neverShare(), 0.10) << all.shown("all");
        EXPECT_GE(all.subjectsTagged * 10, all.subjects * 9) << all.shown("all");
    }

    analysis::TesseractOcr tesseract;
    analysis::MediaStoreAnalysisMedia realMedia;
};

} // namespace

// Two thirds of the tags or more are ones a person keeps, hardly any are
// ones a person removes, and the noun a title names is nearly always a tag;
// the same on texts the rule was not shaped on.
TEST_F(TextTags, ATextIsTaggedWithWhatItIsAbout)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        GTEST_SKIP() << "wordnet-base is not installed";
    expectWhatPeopleKeep(false);
}

// The same texts read from screenshots of them, their titles as the first
// line: the recogniser's text is tagged by the same rule.
TEST_F(TextTags, AScreenshotOfATextIsTaggedWithWhatItIsAbout)
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        GTEST_SKIP() << "wordnet-base is not installed";
    expectWhatPeopleKeep(true);
}

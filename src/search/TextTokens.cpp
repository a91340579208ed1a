#include "TextTokens.h"

#include "store/ClipModel.h"

#include <QSet>
#include <algorithm>
#include <QUrl>

namespace kovi::search {

QStringList lemmaTokens(const LanguageAnalyzer& analyzer, const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    for (const AnalyzedWord& w : analyzer.words(text)) {
        QString token = w.lemma.isEmpty() ? w.text.toLower() : w.lemma.toLower();
        if (token.size() >= 2)
            out << std::move(token);
    }
    return out;
}

bool searchableQuery(const QString& query)
{
    return std::any_of(query.begin(), query.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

QStringList nounKeywords(const LanguageAnalyzer& analyzer, const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QSet<QString> seen;
    for (const AnalyzedWord& w : analyzer.words(text)) {
        if (w.lexicalClass == AnalyzedWord::Class::Other)
            continue;
        const QString lower = w.text.toLower();
        if (lower.size() >= 3 && !seen.contains(lower)) {
            seen.insert(lower);
            out << lower;
        }
    }
    return out;
}

QStringList tagNouns(const LanguageAnalyzer& analyzer, const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QSet<QString> seen;
    for (const AnalyzedWord& w : analyzer.words(text)) {
        if (w.lexicalClass != AnalyzedWord::Class::Noun || !w.mostlyNoun)
            continue;
        QString lemma = w.lemma.isEmpty() ? w.text.toLower() : w.lemma.toLower();
        if (!seen.contains(lemma)) {
            seen.insert(lemma);
            out << std::move(lemma);
        }
    }
    return out;
}

QString sourceHostOf(const std::optional<QString>& sourceURL)
{
    if (!sourceURL || sourceURL->isEmpty())
        return {};
    const QUrl url(*sourceURL, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    return url.host(QUrl::FullyDecoded);
}

QString clipSearchText(const store::Clip& clip)
{
    return clipSearchText(ClipTextParts{clip.title(), clip.ocrText(), clip.summary(), clip.note(), clip.sourceURL(),
                                        clip.tagTitles()});
}

QString clipSearchText(const ClipTextParts& p)
{
    const QStringList parts = {
        p.title.value_or(QString()), p.ocrText.value_or(QString()), p.summary.value_or(QString()),
        p.note.value_or(QString()),  sourceHostOf(p.sourceURL),     p.tagTitles.join(QLatin1Char(' ')),
    };
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> normalizedHost(const std::optional<QString>& host)
{
    if (!host)
        return std::nullopt;
    QString h = host->toLower();
    if (h.startsWith(QLatin1String("www.")))
        h.remove(0, 4);
    if (h.isEmpty())
        return std::nullopt;
    return h;
}

std::optional<QString> normalizedSourceHost(const store::Clip& clip)
{
    const QString host = sourceHostOf(clip.sourceURL());
    if (host.isEmpty())
        return std::nullopt;
    return normalizedHost(host);
}

} // namespace kovi::search

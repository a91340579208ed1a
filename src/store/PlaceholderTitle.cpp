/*
 * Tests the trimmed, lower-cased title against one placeholder pattern after another; the first
 * match answers true.
 */
#include "PlaceholderTitle.h"

#include <QRegularExpression>
#include <QStringList>

namespace kovi::store {

bool isPlaceholderTitle(const std::optional<QString>& title, const std::optional<QString>& fileName)
{
    const QString t = title.value_or(QString()).trimmed().toLower();
    if (t.isEmpty())
        return true;

    QString stem = fileName.value_or(QString());
    // Cuts only the last extension: "cat.tar.gz" gives "cat.tar". A name like ".png" leaves an
    // empty stem, which is not compared.
    const qsizetype dot = stem.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        stem.truncate(dot);
    stem = stem.toLower();
    if (!stem.isEmpty() && t == stem)
        return true;

    static const QStringList generic{
        QStringLiteral("image"), QStringLiteral("untitled"), QStringLiteral("unnamed"),
        QStringLiteral("screenshot"), QStringLiteral("photo"), QStringLiteral("img"),
        QStringLiteral("pasted image"), QStringLiteral("clipboard"),
    };
    for (const QString& word : generic) {
        // "image 3" and "img_0042" match; "images" and "photo-1" do not.
        if (t == word || t.startsWith(word + QLatin1Char(' ')) || t.startsWith(word + QLatin1Char('_')))
            return true;
    }

    // Needs 15 or more such characters at the start; text may follow them.
    static const QRegularExpression uuidLike(QStringLiteral("^[0-9a-f][0-9a-f-]{14,}"));
    return uuidLike.match(t).hasMatch();
}

} // namespace kovi::store

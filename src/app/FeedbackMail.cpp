/*
 * Composes the feedback link from the given facts, encoding the subject and body before they enter
 * the query.
 */
#include "FeedbackMail.h"


namespace kovi::app {

std::optional<QUrl> feedbackMailURL(const FeedbackFacts& facts)
{
    const QString version = facts.version.isEmpty() ? QStringLiteral("?") : facts.version;
    // A build without a build number names only its version.
    const QString build = facts.build.isEmpty() ? QString() : QStringLiteral(" (") + facts.build + QLatin1Char(')');
    const QString ai = facts.downloadedModel ? QStringLiteral("Kovi AI") : QStringLiteral("built-in");
    // Version 1.2, build 34 and the built-in engine give "Kovi 1.2 (34) | <os> | AI: built-in"
    // below the dashes.
    const QString body = QStringLiteral("\n\n----\nKovi ") + version + build + QStringLiteral(" | ") + facts.os
        + QStringLiteral(" | AI: ") + ai;

    // Every value fully percent-encoded, items in this order.
    const QString query = QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Kovi feedback")))
        + QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));

    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(facts.supportAddress);
    // The text is already percent-encoded, so StrictMode takes it as it stands; a malformed query
    // makes the URL invalid and the result empty.
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace kovi::app

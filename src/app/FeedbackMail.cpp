#include "FeedbackMail.h"


namespace kovi::app {

std::optional<QUrl> feedbackMailURL(const FeedbackFacts& facts)
{
    const QString version = facts.version.isEmpty() ? QStringLiteral("?") : facts.version;
    const QString build = facts.build.isEmpty() ? QStringLiteral("?") : facts.build;
    const QString ai = facts.downloadedModel ? QStringLiteral("Kovi AI") : QStringLiteral("built-in");
    const QString body = QStringLiteral("\n\n----\nKovi ") + version + QStringLiteral(" (") + build
        + QStringLiteral(") | ") + facts.os + QStringLiteral(" | AI: ") + ai;

    // Every value fully percent-encoded, items in this order.
    const QString query = QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Kovi feedback")))
        + QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));

    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(facts.supportAddress);
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace kovi::app

/*
 * Completes the typed address, explains when it is too long, and takes the sheet from opening to
 * import or cancel. State changes go through the two setters, which signal only real changes.
 */
#include "AddLinkModel.h"

#include "AddressRules.h"

namespace kovi::web {

AddLinkModel::AddLinkModel(QObject* parent) : QObject(parent) {}

std::optional<QUrl> AddLinkModel::normalizedURL(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString lower = trimmed.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        trimmed.prepend(QLatin1String("https://"));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !fitsWebAddressLimit(trimmed))
        return std::nullopt;
    return url;
}

QString AddLinkModel::problem() const
{
    return fitsWebAddressLimit(m_urlString.trimmed()) ? QString() : webAddressTooLongMessage();
}

void AddLinkModel::setPresented(bool presented)
{
    if (m_presented == presented)
        return;
    m_presented = presented;
    // Every presentation starts with an empty field.
    if (presented)
        setUrlString(QString());
    emit isPresentedChanged();
}

void AddLinkModel::setUrlString(const QString& text)
{
    if (m_urlString == text)
        return;
    m_urlString = text;
    emit urlStringChanged();
}

bool AddLinkModel::add()
{
    const auto url = normalizedURL(m_urlString);
    if (!url)
        return false;
    // The request goes out before the field is cleared; url is a separate value, so clearing the
    // text does not touch it.
    emit importRequested(*url, QUuid::createUuid());
    setUrlString(QString());
    setPresented(false);
    return true;
}

void AddLinkModel::cancel()
{
    setUrlString(QString());
    setPresented(false);
}

} // namespace kovi::web

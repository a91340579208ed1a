/*
 * Turns build-time updater settings and a signed feed document into an update offer.
 * isUpdaterConfigured() decides whether the settings are usable, updaterPublicKey() yields the
 * decoded key, and readSignedFeed() takes that key with the document. The payload is parsed only
 * after its signature has been verified. Failures come back as false, an empty key or a message
 * for display, and comparing the offered version with the running one is left to the caller.
 */
#include "UpdateFeed.h"

#include "platform/WebAddress.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <memory>

#ifndef KOVI_UPDATE_FEED_URL
#define KOVI_UPDATE_FEED_URL ""
#endif
#ifndef KOVI_UPDATE_PUBLIC_KEY
#define KOVI_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KOVI_UPDATE_AUTOMATIC_CHECKS
#define KOVI_UPDATE_AUTOMATIC_CHECKS 0
#endif

namespace kovi::firstrun {

namespace {
// Ed25519 fixes both lengths.
constexpr qsizetype kPublicKeyBytes = 32;
constexpr qsizetype kSignatureBytes = 64;

std::optional<QByteArray> strictBase64(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Latin-1 and UTF-8 bytes agree only for plain ASCII, so this refuses text that toLatin1()
    // would have altered. Empty text decodes successfully to no bytes; callers have to check the
    // size.
    if (!decoded || text.toLatin1() != text.toUtf8())
        return std::nullopt;
    return *decoded;
}

bool isSafeHttpsAddress(const QUrl& url)
{
    // Refuses an address with a user name or password in front of the host, even over https.
    return platform::isHttpsAddress(url) && url.userName().isEmpty() && url.password().isEmpty();
}
} // namespace

UpdaterConfig buildUpdaterConfig()
{
    return {QStringLiteral(KOVI_UPDATE_FEED_URL), QStringLiteral(KOVI_UPDATE_PUBLIC_KEY),
            bool(KOVI_UPDATE_AUTOMATIC_CHECKS)};
}

bool isUpdaterConfigured(const UpdaterConfig& config)
{
    // Strict mode makes a malformed address invalid instead of letting QUrl repair it.
    if (config.feedAddress.isEmpty() || !isSafeHttpsAddress(QUrl(config.feedAddress, QUrl::StrictMode)))
        return false;
    const auto key = strictBase64(config.publicKey);
    // The size is that of the decoded key: 32 bytes are 44 characters of padded Base64.
    return key && key->size() == kPublicKeyBytes;
}

QByteArray updaterPublicKey(const UpdaterConfig& config)
{
    // The dereference relies on isUpdaterConfigured() having decoded the same text successfully.
    return isUpdaterConfigured(config) ? *strictBase64(config.publicKey) : QByteArray();
}

bool verifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey)
{
    // OpenSSL gets bare pointers with these sizes. An empty key from updaterPublicKey() also stops
    // here.
    if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), publicKey.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing, and OpenSSL requires null here.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 verifies the whole message in one call. Errors can be negative, which would pass as
    // true, hence the comparison with 1.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.constData()), message.size())
           == 1;
}

FeedReading readSignedFeed(const QByteArray& document, const QByteArray& publicKey)
{
    const QJsonObject envelope = QJsonDocument::fromJson(document).object();
    const auto payload = strictBase64(envelope.value(QStringLiteral("payload")).toString());
    const auto signature = strictBase64(envelope.value(QStringLiteral("signature")).toString());
    // A missing payload decodes to no bytes and is caught here. A missing signature passes this
    // test and fails on its length in verifyEd25519(), giving the other message.
    if (!payload || !signature || payload->isEmpty())
        return {std::nullopt, QStringLiteral("The update feed is not readable.")};
    // The signature covers the decoded payload bytes, not their Base64 text or the envelope around
    // them.
    if (!verifyEd25519(*payload, *signature, publicKey))
        return {std::nullopt, QStringLiteral("The update feed's signature does not match.")};
    const QJsonObject fields = QJsonDocument::fromJson(*payload).object();
    const QString version = fields.value(QStringLiteral("version")).toString();
    const QUrl page(fields.value(QStringLiteral("downloadPage")).toString(), QUrl::StrictMode);
    // A valid signature does not excuse missing fields: the offer needs both a version and an
    // acceptable page.
    if (version.isEmpty() || !isSafeHttpsAddress(page))
        return {std::nullopt, QStringLiteral("The update feed is not readable.")};
    return {UpdateOffer{version, page}, {}};
}

QString appVersionString(const QString& version, const QString& build)
{
    // Version "1.2" with build "34" gives "1.2 (34)"; without a version the dash takes its place,
    // as in "— (34)".
    QString text = version.isEmpty() ? QStringLiteral("—") : version;
    if (!build.isEmpty())
        text += QStringLiteral(" (") + build + QLatin1Char(')');
    return text;
}

} // namespace kovi::firstrun

// glib's headers use "signals" as a name, which Qt defines as a keyword.
#include <libsecret/secret.h>

#include "SyncSecret.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::platform {

namespace {

enum class SecretError { fileNotPrivate = 1, fileUnreadable, notKept };
constexpr const char* errorDomain(SecretError) { return "SyncSecret"; }

const SecretSchema* passwordSchema()
{
    static const SecretSchema schema = {
        "app.kovi.SyncTarget", SECRET_SCHEMA_NONE, {{"url", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

QByteArray secretKey(const QUrl& address) { return address.adjusted(QUrl::RemoveUserInfo).toEncoded(); }

Result<QString> passwordFromFile(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return Error{SecretError::fileNotPrivate, QStringLiteral("%1 must be a file only you can read (chmod 600).").arg(path)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{SecretError::fileUnreadable, QStringLiteral("Cannot read ") + path};
    QByteArray bytes = file.read(4096);
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

QString passwordFromSecretService(const QUrl& address)
{
    const QByteArray url = secretKey(address);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(passwordSchema(), nullptr, &error, "url", url.constData(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return {};
    const QString out = QString::fromUtf8(secret);
    secret_password_free(secret);
    return out;
}

} // namespace

Status storeSyncTargetPassword(const QUrl& address, const QString& password)
{
    const QByteArray url = secretKey(address);
    GError* error = nullptr;
    if (password.isEmpty()) {
        secret_password_clear_sync(passwordSchema(), nullptr, &error, "url", url.constData(), nullptr);
    } else {
        const QByteArray label = QStringLiteral("Kovi sync (%1)").arg(address.host()).toUtf8();
        secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                   password.toUtf8().constData(), nullptr, &error, "url", url.constData(), nullptr);
    }
    if (!error)
        return {};
    const QString why = QString::fromUtf8(error->message);
    g_error_free(error);
    return Error{SecretError::notKept, QStringLiteral("The desktop's secret service did not keep the password: ") + why};
}

Result<QString> syncTargetPassword(const QUrl& address, const QString& secretsFolder)
{
    if (!secretsFolder.isEmpty()) {
        auto fromFile = passwordFromFile(secretsFolder + QLatin1Char('/') + QLatin1String(kSyncPasswordFileName));
        if (!fromFile || !fromFile.value().isEmpty())
            return fromFile;
    }
    if (address.userName().isEmpty())
        return QString();
    return passwordFromSecretService(address);
}

} // namespace kovi::platform

// glib's headers use "signals" as a name, which Qt defines as a keyword.
#include <libsecret/secret.h>

#include "SyncSecret.h"

#include <QFile>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovi::platform {

namespace {

enum class SecretError { fileNotPrivate = 1, fileUnreadable, notKept };
constexpr const char* errorDomain(SecretError) { return "SyncSecret"; }

// SECRET_SCHEMA_NONE makes lookups match the schema name as well as the attribute, so changing
// either string loses touch with passwords already kept. The null entry ends the attribute list.
const SecretSchema* passwordSchema()
{
    static const SecretSchema schema = {
        "app.kovi.SyncTarget", SECRET_SCHEMA_NONE, {{"url", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

QByteArray secretKey(const QUrl& address) { return address.adjusted(QUrl::RemoveUserInfo).toEncoded(); }

// libsecret, loaded when a password is first looked up or kept rather than
// with the program: it brings GIO and some eight libraries that the first
// window does not need.
struct SecretService {
    decltype(&::secret_password_lookupv_sync) lookup = nullptr;
    decltype(&::secret_password_storev_sync) store = nullptr;
    decltype(&::secret_password_clearv_sync) clear = nullptr;
    decltype(&::secret_password_free) free = nullptr;

    // The free pointer doubles as the flag: loadSecretService leaves it null unless all four
    // functions were found.
    bool loaded() const { return free != nullptr; }
};

SecretService loadSecretService()
{
    void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return {};
    SecretService service;
    service.lookup = reinterpret_cast<decltype(service.lookup)>(dlsym(library, "secret_password_lookupv_sync"));
    service.store = reinterpret_cast<decltype(service.store)>(dlsym(library, "secret_password_storev_sync"));
    service.clear = reinterpret_cast<decltype(service.clear)>(dlsym(library, "secret_password_clearv_sync"));
    service.free = reinterpret_cast<decltype(service.free)>(dlsym(library, "secret_password_free"));
    if (!service.lookup || !service.store || !service.clear)
        service.free = nullptr;
    return service;
}

const SecretService& secretService()
{
    // The static is set up once, even with several threads calling, and a failed load is
    // remembered too: libsecret installed later is found only after a restart.
    static const SecretService loaded = loadSecretService();
    return loaded;
}

// The schema's one attribute: "url", the target's address.
struct UrlAttributes {
    // The table has no destroy functions and keeps bare pointers, so url must outlive this object;
    // callers declare the byte array first.
    explicit UrlAttributes(const QByteArray& url) : table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char*>("url"), const_cast<char*>(url.constData()));
    }
    ~UrlAttributes() { g_hash_table_unref(table); }
    UrlAttributes(const UrlAttributes&) = delete;
    UrlAttributes& operator=(const UrlAttributes&) = delete;
    GHashTable* table;
};

Result<QString> passwordFromFile(const QString& path)
{
    struct stat info {};
    // A file that cannot be looked up counts as an empty password, which lets syncTargetPassword
    // go on to its next source.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    // lstat does not follow a symbolic link, so a link is refused as not regular. Mode 0600 & 077
    // is 0 and passes; 0640 & 077 leaves 040 and is refused.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return Error{SecretError::fileNotPrivate, QStringLiteral("%1 must be a file only you can read (chmod 600).").arg(path)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{SecretError::fileUnreadable, QStringLiteral("Cannot read ") + path};
    // A line break at the end of the file would otherwise become part of the password: "abc\r\n"
    // gives "abc". Spaces are kept, and bytes past 4096 are ignored.
    QByteArray bytes = file.read(4096);
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

QString passwordFromSecretService(const QUrl& address)
{
    const SecretService& service = secretService();
    if (!service.loaded())
        return {};
    const QByteArray url = secretKey(address);
    const UrlAttributes attributes(url);
    GError* error = nullptr;
    // A failed lookup and an entry that does not exist both end as an empty password; the error
    // text is dropped.
    gchar* secret = service.lookup(passwordSchema(), attributes.table, nullptr, &error);
    if (error)
        g_error_free(error);
    if (!secret)
        return {};
    const QString out = QString::fromUtf8(secret);
    // The text must go back through libsecret's own free function, which also wipes it, so it is
    // copied out first.
    service.free(secret);
    return out;
}

} // namespace

Status storeSyncTargetPassword(const QUrl& address, const QString& password)
{
    const SecretService& service = secretService();
    if (!service.loaded())
        return Error{SecretError::notKept,
                     QStringLiteral("The desktop's secret service did not keep the password: libsecret is not installed.")};
    const QByteArray url = secretKey(address);
    const UrlAttributes attributes(url);
    GError* error = nullptr;
    if (password.isEmpty()) {
        // Removing an entry that is not there sets no error and so counts as success.
        service.clear(passwordSchema(), attributes.table, nullptr, &error);
    } else {
        const QByteArray label = QStringLiteral("Kovi sync (%1)").arg(address.host()).toUtf8();
        service.store(passwordSchema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.constData(),
                      password.toUtf8().constData(), nullptr, &error);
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
        // An error from the file ends the search too: a password file with mode 0644 is reported,
        // not passed over for the secret service.
        if (!fromFile || !fromFile.value().isEmpty())
            return fromFile;
    }
    if (address.userName().isEmpty())
        return QString();
    return passwordFromSecretService(address);
}

} // namespace kovi::platform

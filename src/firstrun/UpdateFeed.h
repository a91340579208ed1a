#pragma once
// The update feed of a directly distributed Kovi: whether the build names a
// usable feed (an https address and a 32-byte Ed25519 public key), and the
// reading of a signed feed document. Kovi built from source or by a
// distribution names no feed and has no updater.
//
// A feed document is JSON: {"payload": base64 text, "signature": base64 text}.
// The signature is Ed25519 over the payload's bytes; the payload is JSON with
// "version" and "downloadPage" (an https address). Nothing of the payload is
// read before its signature is checked.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace kovi::firstrun {

struct UpdaterConfig {
    QString feedAddress;
    QString publicKey; // base64 of the 32-byte Ed25519 public key
    bool automaticChecks = false;
};

// The values this build was configured with (empty by default).
UpdaterConfig buildUpdaterConfig();

// True only for an https feed address with a host and no user name or
// password, and a public key that decodes as standard base64 to 32 bytes.
bool isUpdaterConfigured(const UpdaterConfig& config);
// The decoded public key of a configured updater; empty otherwise.
QByteArray updaterPublicKey(const UpdaterConfig& config);

bool verifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

struct UpdateOffer {
    QString version;
    QUrl downloadPage;
};

struct FeedReading {
    std::optional<UpdateOffer> offer; // set when the document was read and verified
    QString error;                    // why it was refused otherwise
};

FeedReading readSignedFeed(const QByteArray& document, const QByteArray& publicKey);

// "1.0 (42)", "1.0" without a build number, "—" without a version.
QString appVersionString(const QString& version, const QString& build);

} // namespace kovi::firstrun

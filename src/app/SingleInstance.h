#pragma once
// One Kovi per user. The first process takes a lock file in a private
// runtime folder and listens on a local socket beside it; a later `kovi`
// finds the lock taken, sends its links, files and commands over the socket
// and exits.
//
// The folder is $KOVI_RUNTIME_DIR (tests), else $XDG_RUNTIME_DIR/kovi, else
// <temp>/kovi-<uid>; it must be a real folder owned by the user with mode
// 0700. The server also checks that each peer runs as the same user, and
// reads at most maxMessageBytes per request.
#include "ForwardRequest.h"

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace kovi::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 maxMessageBytes = 1 << 20;

    enum class Role { primary, secondary };

    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The runtime folder, created and checked; nothing when it is unsafe.
    static std::optional<QString> runtimeFolder();
    // Creates the folder 0700 when missing; true when it is a folder (not a
    // link) owned by this user that no one else can enter.
    static bool ensurePrivateFolder(const QString& path);

    QString socketPath() const;

    // Takes the lock (kept while this object lives) or finds it taken.
    Role claim();
    // Primary only: starts accepting requests.
    bool listen();

    // Sends one request to the primary and waits up to timeoutMs for its
    // acknowledgement (the primary may still be starting: connecting is
    // retried until then). Blocking; call without an event loop.
    static bool send(const QString& folder, const ForwardRequest& request, int timeoutMs, QString* error = nullptr);

signals:
    void received(const kovi::app::ForwardRequest& request);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace kovi::app

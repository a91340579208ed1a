#pragma once
// The browser-extension pairing: one token ("vexel-ext-" and 32 hexadecimal
// digits) shared by every paired browser, the last paired browser and the
// moment of the last pairing, kept in the settings. Thread-safe.
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

namespace kovi {
class Clock;
class Defaults;
} // namespace kovi

namespace kovi::servers {

class PairingStore {
public:
    // progressChanged is called after a pairing or its revocation
    // ("setupProgressDidChange"); it may be empty.
    PairingStore(Defaults& defaults, Clock& clock, std::function<void()> progressChanged = {});

    // The stored token; nothing when none, or an empty or malformed one, is
    // stored.
    std::optional<QString> currentToken() const;
    // Called on approval: keeps (or makes) the token and notes the client.
    QString tokenForClient(const QString& clientName);
    // Forgets the pairing: every extension must pair again.
    void revoke();
    std::optional<QString> lastClient() const;
    std::optional<QDateTime> lastDate() const;


private:
    Defaults& m_defaults;
    Clock& m_clock;
    std::function<void()> m_progressChanged;
    QMutex m_mutex;
};

} // namespace kovi::servers

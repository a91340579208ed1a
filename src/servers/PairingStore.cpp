/*
 * Keeps the pairing in the settings: a token, the last client and the last date. An approval
 * reuses a well-formed token or makes one, and revoke() removes all three entries. Both change the
 * settings under the mutex and report progress after releasing it.
 */
#include "PairingStore.h"

#include "Tokens.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"

namespace kovi::servers {

namespace {
const QString kPrefix = QStringLiteral("vexel-ext-");
}

PairingStore::PairingStore(Defaults& defaults, Clock& clock, std::function<void()> progressChanged)
    : m_defaults(defaults), m_clock(clock), m_progressChanged(std::move(progressChanged))
{
}

std::optional<QString> PairingStore::currentToken() const
{
    const QString stored = m_defaults.stringValue(SettingsKey::CapturePairingToken);
    // A value without the expected form counts as absent, so the next approval replaces it.
    if (!hasTokenForm(stored, kPrefix))
        return std::nullopt;
    return stored;
}

QString PairingStore::tokenForClient(const QString& clientName)
{
    QString token;
    {
        // Reading and writing under one lock keeps two approvals from each making a token. Pairing
        // Firefox and then Edge returns the same token twice and leaves "Edge" as the last client.
        QMutexLocker lock(&m_mutex);
        token = currentToken().value_or(QString());
        if (token.isEmpty()) {
            token = makeToken(kPrefix);
            m_defaults.setValue(SettingsKey::CapturePairingToken, token);
        }
        m_defaults.setValue(SettingsKey::CapturePairingLastClient, clientName);
        m_defaults.setValue(SettingsKey::CapturePairingLastDate, m_clock.now());
    }
    // Called with the mutex free: it is not recursive, so a callback that called revoke() would
    // otherwise deadlock.
    if (m_progressChanged)
        m_progressChanged();
    return token;
}

void PairingStore::revoke()
{
    {
        QMutexLocker lock(&m_mutex);
        m_defaults.remove(SettingsKey::CapturePairingToken);
        m_defaults.remove(SettingsKey::CapturePairingLastClient);
        m_defaults.remove(SettingsKey::CapturePairingLastDate);
    }
    if (m_progressChanged)
        m_progressChanged();
}

std::optional<QString> PairingStore::lastClient() const
{
    const QString name = m_defaults.stringValue(SettingsKey::CapturePairingLastClient);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QDateTime> PairingStore::lastDate() const
{
    const QDateTime date = m_defaults.value(SettingsKey::CapturePairingLastDate).toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace kovi::servers

/*
 * Both values live in the settings, with no copy held in the object. current() returns the stored
 * token when it has the right form and otherwise writes a fresh one, while reset() writes a fresh
 * one regardless. recordAccess() stores what lastAccessDate() and lastClient() later read back.
 */
#include "McpAccessToken.h"

#include "Tokens.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QCoreApplication>

namespace kovi::servers {

namespace {
const QString kPrefix = QStringLiteral("vexel-mcp-");
}

McpAccessToken::McpAccessToken(Defaults& defaults, Clock& clock) : m_defaults(defaults), m_clock(clock) {}

QString McpAccessToken::generate() { return makeToken(kPrefix); }

QString McpAccessToken::current()
{
    // QMutex is not recursive by default, so nothing called while this lock is held may call
    // current() or reset().
    QMutexLocker lock(&m_mutex);
    const QString stored = m_defaults.stringValue(SettingsKey::McpToken);
    if (hasTokenForm(stored, kPrefix))
        return stored;
    const QString token = generate();
    m_defaults.setValue(SettingsKey::McpToken, token);
    logEvent("generated (none was stored)");
    return token;
}

QString McpAccessToken::reset()
{
    QMutexLocker lock(&m_mutex);
    const QString token = generate();
    m_defaults.setValue(SettingsKey::McpToken, token);
    logEvent("reset");
    return token;
}

// A call without a name still moves the date, so lastClient() can name an earlier client than the
// access that lastAccessDate() reports.
void McpAccessToken::recordAccess(const std::optional<QString>& clientName)
{
    if (clientName && !clientName->isEmpty())
        m_defaults.setValue(SettingsKey::McpLastClient, *clientName);
    m_defaults.setValue(SettingsKey::McpLastAccess, m_clock.now());
}

std::optional<QDateTime> McpAccessToken::lastAccessDate() const
{
    const QDateTime date = m_defaults.value(SettingsKey::McpLastAccess).toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QString> McpAccessToken::lastClient() const
{
    const QString name = m_defaults.stringValue(SettingsKey::McpLastClient);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void McpAccessToken::logEvent(const char* event) const
{
    qCInfo(log::category("mcp-access")).noquote()
        << "MCP access token" << event << "in app defaults by" << QCoreApplication::applicationFilePath();
}

} // namespace kovi::servers

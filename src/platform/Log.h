#pragma once
// Logging: one QLoggingCategory per area, named "kovi.<area>".
// Values that may identify the user go through redact(), which hides them
// unless KOVI_LOG_PRIVATE=1 is set in the environment.
#include <QLoggingCategory>
#include <QMutex>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kovi::log {

// The category for an area such as "ingest" or "capture-server". The same
// object is returned for the same area for the life of the process.
const QLoggingCategory& category(const char* area);

// True when private values are written to the log as they are.
bool privateValuesShown();

// The value itself when private values are shown, else "<private>".
QString redact(const QString& value);

// How long a repeated line is held back: its first occurrence in each
// interval is written, the rest are summed up once.
inline constexpr qint64 kRepeatIntervalMs = 10'000;

// A kind of log line that outside input (a peer, a client, a file) can cause
// without end. The first occurrence in each interval is written; the others
// are counted, and "<what> … repeated N times" is written with the first
// occurrence after the interval, on flush(), or when the object goes. Owned
// by whoever writes the line; thread-safe.
//     if (m_evictionLine.admit())
//         KOVI_LOG_ERROR("capture-server") << "dropping …";
class RepeatLimit {
public:
    // nowMs: the time in milliseconds (the steady clock when empty).
    RepeatLimit(const char* area, QtMsgType type, QString what, std::function<qint64()> nowMs = {},
                qint64 intervalMs = kRepeatIntervalMs);
    ~RepeatLimit();
    RepeatLimit(const RepeatLimit&) = delete;
    RepeatLimit& operator=(const RepeatLimit&) = delete;

    // Whether this occurrence is to be written now.
    bool admit();
    // Writes the summary of the occurrences held back, if any.
    void flush();

private:
    void writeSummary(qint64 held);

    const QLoggingCategory& m_category;
    const QtMsgType m_type;
    const QString m_what;
    const qint64 m_intervalMs;
    const std::function<qint64()> m_now;
    QMutex m_mutex;
    std::optional<qint64> m_windowStart;
    qint64 m_held = 0;
};

// RepeatLimits for a family of lines told apart by their text (say, a
// format without its private argument), each made when its line first
// comes. Owned by whoever writes the lines; thread-safe.
//     if (m_lines.admit(QStringLiteral("An import's file is incomplete")))
//         KOVI_LOG_ERROR("ingest") << …;
class RepeatLimits {
public:
    RepeatLimits(const char* area, QtMsgType type, std::function<qint64()> nowMs = {},
                 qint64 intervalMs = kRepeatIntervalMs);
    ~RepeatLimits();
    RepeatLimits(const RepeatLimits&) = delete;
    RepeatLimits& operator=(const RepeatLimits&) = delete;

    // Whether this occurrence of the line is to be written now.
    bool admit(const QString& what);
    // Writes the summaries of the occurrences held back, if any.
    void flush();

private:
    const char* const m_area;
    const QtMsgType m_type;
    const qint64 m_intervalMs;
    const std::function<qint64()> m_now;
    QMutex m_mutex;
    std::vector<std::pair<QString, std::unique_ptr<RepeatLimit>>> m_lines;
};

// A cap on what the process writes to its log (stderr, and so the journal),
// whatever writes it: each category may write `lines` lines per interval;
// beyond that, its lines are dropped and counted, and "N more lines held
// back" is written in that category when the next interval begins. Installed once by the
// application for its lifetime (it replaces Qt's message handler and puts
// the previous one back when it goes).
class LineBudget {
public:
    struct Options {
        int lines = 200;
        qint64 intervalMs = kRepeatIntervalMs;
        std::function<qint64()> nowMs; // the steady clock when empty
    };
    LineBudget() : LineBudget(Options{}) {}
    explicit LineBudget(Options options);
    ~LineBudget();
    LineBudget(const LineBudget&) = delete;
    LineBudget& operator=(const LineBudget&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kovi::log

#define KOVI_LOG_DEBUG(area) qCDebug(::kovi::log::category(area))
#define KOVI_LOG_INFO(area) qCInfo(::kovi::log::category(area))
#define KOVI_LOG_WARN(area) qCWarning(::kovi::log::category(area))
#define KOVI_LOG_ERROR(area) qCCritical(::kovi::log::category(area))

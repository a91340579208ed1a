/*
 * Routes log lines through Qt's logging categories and thins out floods of them at two levels. A
 * caller asks RepeatLimit or RepeatLimits before it writes a line; both count what they refuse and
 * later write one summary. LineBudget works beneath them as Qt's message handler, counting lines
 * per category and passing those within the budget to the handler it replaced. The counters are
 * guarded by mutexes, and the clock is a replaceable function that runs while a mutex is held, so
 * it must not call back into the object that uses it.
 */
#include "Log.h"

#include <QHash>
#include <QMutex>
#include <atomic>
#include <chrono>
#include <memory>

namespace kovi::log {

const QLoggingCategory& category(const char* area)
{
    // The maps are shared by all threads. They hold pointers, so a rehash moves no category, and
    // as no entry is removed here the returned reference stays good after the lock is released.
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<QByteArray>> names;
    static QHash<QByteArray, std::shared_ptr<QLoggingCategory>> categories;
    QMutexLocker lock(&mutex);
    const QByteArray key(area);
    auto it = categories.find(key);
    if (it != categories.end())
        return **it;
    // QLoggingCategory keeps the pointer to its name, so the name must live as long.
    auto name = std::make_shared<QByteArray>("kovi." + key);
    // QtInfoMsg is the lowest level enabled by default: debug lines of the category appear only
    // when a Qt logging rule turns them on.
    auto cat = std::make_shared<QLoggingCategory>(name->constData(), QtInfoMsg);
    names.insert(key, name);
    categories.insert(key, cat);
    return *cat;
}

bool privateValuesShown()
{
    // Read once, at the first call: changing the variable later has no effect, and a value other
    // than exactly "1" keeps private values hidden.
    static const bool shown = qEnvironmentVariable("KOVI_LOG_PRIVATE") == QLatin1String("1");
    return shown;
}

QString redact(const QString& value)
{
    return privateValuesShown() ? value : QStringLiteral("<private>");
}

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void write(const QLoggingCategory& category, QtMsgType type, const QString& text)
{
    switch (type) {
    case QtDebugMsg: qCDebug(category).noquote() << text; break;
    case QtInfoMsg: qCInfo(category).noquote() << text; break;
    case QtWarningMsg: qCWarning(category).noquote() << text; break;
    case QtCriticalMsg:
    // Fatal is written as critical, because a fatal message would end the process merely to report
    // a summary.
    case QtFatalMsg: qCCritical(category).noquote() << text; break;
    }
}

} // namespace

RepeatLimit::RepeatLimit(const char* area, QtMsgType type, QString what, std::function<qint64()> nowMs,
                         qint64 intervalMs)
    : m_category(category(area)), m_type(type), m_what(std::move(what)), m_intervalMs(intervalMs),
      m_now(nowMs ? std::move(nowMs) : std::function<qint64()>(steadyMs))
{
}

RepeatLimit::~RepeatLimit() { flush(); }

// With an interval of 10 000 ms and occurrences at 0, 3 000, 9 000 and 10 000, the first is
// admitted, the next two are counted, and the last opens a new window, writes "repeated 2 times"
// and is admitted.
bool RepeatLimit::admit()
{
    qint64 held = 0;
    bool written = false;
    {
        QMutexLocker lock(&m_mutex);
        const qint64 now = m_now();
        // A clock set back starts a new interval rather than holding the line for as long.
        if (!m_windowStart || now - *m_windowStart >= m_intervalMs || now < *m_windowStart) {
            held = std::exchange(m_held, 0);
            m_windowStart = now;
            written = true;
        } else {
            ++m_held;
        }
    }
    // Written after the lock is released, so a slow log does not hold up other threads, and before
    // returning, so the summary precedes the line the caller is about to write.
    writeSummary(held);
    return written;
}

// Taking the count and zeroing it is one step under the lock, so no occurrence is reported twice,
// neither by a later admit() nor by the destructor. The window stays open: further occurrences
// within it are still held back.
void RepeatLimit::flush()
{
    qint64 held = 0;
    {
        QMutexLocker lock(&m_mutex);
        held = std::exchange(m_held, 0);
    }
    writeSummary(held);
}

void RepeatLimit::writeSummary(qint64 held)
{
    if (held > 0)
        write(m_category, m_type, QStringLiteral("%1 … repeated %2 %3").arg(m_what).arg(held).arg(held == 1 ? "time" : "times"));
}

RepeatLimits::RepeatLimits(const char* area, QtMsgType type, std::function<qint64()> nowMs, qint64 intervalMs)
    : m_area(area), m_type(type), m_intervalMs(intervalMs),
      m_now(nowMs ? std::move(nowMs) : std::function<qint64()>(steadyMs))
{
}

RepeatLimits::~RepeatLimits() { flush(); }

// Finds the line's own limit by its exact text, or makes it, and leaves the decision to it. Texts
// are kept for the object's life and searched one by one, so `what` should come from a small set
// of wordings, without values that vary.
bool RepeatLimits::admit(const QString& what)
{
    RepeatLimit* line = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        for (const auto& [text, limit] : m_lines)
            if (text == what)
                line = limit.get();
        if (!line) {
            // The vector may move its elements as it grows; the unique_ptr keeps each RepeatLimit
            // at one address, which the use of `line` after unlocking depends on.
            m_lines.emplace_back(what, std::make_unique<RepeatLimit>(m_area, m_type, what, m_now, m_intervalMs));
            line = m_lines.back().second.get();
        }
    }
    // Each line keeps its own lock; the objects stay as long as this one.
    return line->admit();
}

void RepeatLimits::flush()
{
    // This lock is held while each limit takes its own. admit() releases it before it takes a
    // limit's lock, so the two cannot block each other.
    QMutexLocker lock(&m_mutex);
    for (const auto& [text, limit] : m_lines)
        limit->flush();
}

// The handler Qt calls knows its budget through this pointer, set while a
// LineBudget lives.
struct LineBudget::State {
    struct Window {
        qint64 start = 0;
        int written = 0;
        qint64 held = 0;
    };
    Options options;
    QtMessageHandler previous = nullptr;
    QMutex mutex;
    QHash<QByteArray, Window> windows; // by category

    static inline std::atomic<State*> active{nullptr};

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        State* state = active.load();
        if (!state)
            return;
        // Fatal messages bypass the budget, so the reason for the process's end is not dropped.
        if (type == QtFatalMsg)
            return state->previous(type, context, message);
        const QByteArray name(context.category ? context.category : "default");
        qint64 held = 0;
        bool pass = false;
        {
            QMutexLocker lock(&state->mutex);
            const qint64 now = state->options.nowMs();
            auto it = state->windows.find(name);
            // A window opens with a category's first line, or with its first line once the
            // interval is over. No timer runs, so the count held back waits until that category
            // writes again or the budget goes. With 200 lines allowed, 203 lines in one window
            // leave 3 held.
            if (it == state->windows.end() || now - it->start >= state->options.intervalMs) {
                held = it == state->windows.end() ? 0 : it->held;
                it = state->windows.insert(name, Window{now, 0, 0});
            }
            pass = it->written < state->options.lines;
            if (pass)
                ++it->written;
            else
                ++it->held;
        }
        // Goes straight to the previous handler, so the summary uses up none of the new window's
        // lines, and stands before the line that opened it.
        if (held > 0)
            writeHeldBack(state->previous, name, held);
        if (pass)
            state->previous(type, context, message);
    }

    // Written in the category it counts, which the handler names.
    static void writeHeldBack(QtMessageHandler handler, const QByteArray& name, qint64 held)
    {
        const QMessageLogContext context(nullptr, 0, nullptr, name.constData());
        handler(QtWarningMsg, context,
                QStringLiteral("%1 more %2 held back (too many in a short time)")
                    .arg(held)
                    .arg(held == 1 ? "line" : "lines"));
    }
};

LineBudget::LineBudget(Options options) : m_state(std::make_unique<State>())
{
    if (!options.nowMs)
        options.nowMs = steadyMs;
    m_state->options = std::move(options);
    State* expected = nullptr;
    // One budget at a time; a second one stays inactive.
    if (State::active.compare_exchange_strong(expected, m_state.get()))
        m_state->previous = qInstallMessageHandler(&State::handle);
}

// Only the active budget has a handler to undo. It puts the previous one back and then writes the
// counts still held, which no later line would bring out.
LineBudget::~LineBudget()
{
    if (State::active.load() != m_state.get())
        return;
    qInstallMessageHandler(m_state->previous);
    State::active.store(nullptr);
    QMutexLocker lock(&m_state->mutex);
    for (auto it = m_state->windows.cbegin(); it != m_state->windows.cend(); ++it)
        if (it->held > 0)
            State::writeHeldBack(m_state->previous, it.key(), it->held);
}

} // namespace kovi::log

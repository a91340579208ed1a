#pragma once
// A small cancellation signal shared between a caller and the work it started.
// Handlers run once, outside any lock, on the thread that cancels; a handler
// added after cancellation runs at once on the adding thread.
#include <QtGlobal>
#include <functional>
#include <memory>

namespace kovi::media {

class CancelToken {
public:
    CancelToken() = default; // never cancelled

    bool isCancelled() const;
    // Runs fn once when cancelled. Returns an id for removeHandler (0 when the
    // token can never be cancelled or fn already ran).
    quint64 onCancel(std::function<void()> fn) const;
    void removeHandler(quint64 id) const;

private:
    friend class CancelSource;
    struct State;
    explicit CancelToken(std::shared_ptr<State> s) : m_state(std::move(s)) {}
    std::shared_ptr<State> m_state;
};

class CancelSource {
public:
    CancelSource();
    void cancel() const;
    bool isCancelled() const;
    CancelToken token() const { return CancelToken(m_state); }

private:
    std::shared_ptr<CancelToken::State> m_state;
};

} // namespace kovi::media

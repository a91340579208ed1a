#pragma once
// Errors as values: an Error carries a domain, a code and the message shown to
// the user; Result<T> is a value or an Error. Operations that can fail return
// these instead of throwing.
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace kovi {

struct Error {
    QString domain;
    int code = 0;
    QString message;

    QString description() const { return message.isEmpty() ? domain + QStringLiteral(" error ") + QString::number(code) : message; }
    bool operator==(const Error&) const = default;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(Error error) : m_v(std::move(error)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    // By value, so that a temporary result can be used in a range-for loop.
    T value() && { return std::get<0>(std::move(m_v)); }
    const Error& error() const { return std::get<1>(m_v); }
    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> m_v;
};

// The result of an operation that yields nothing: empty on success.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error)) {}
    static Status success() { return {}; }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace kovi

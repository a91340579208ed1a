#pragma once
// Errors as values: an Error carries a domain, a code and the message shown to
// the user; Result<T> is a value or an Error. Operations that can fail return
// these instead of throwing.
//
// A domain's own codes are an enum beside the code that makes them, with
//     constexpr const char* errorDomain(TheCodes) { return "Domain"; }
// in the enum's namespace. Error{TheCodes::name, message} fills in the domain,
// and error.is(TheCodes::name) compares domain and code, so that no caller
// compares numbers. Codes a domain takes from elsewhere (errno, SQLite, HTTP)
// are read through named predicates beside the domain.
#include <QString>
#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kovi {

template <typename Codes>
concept ErrorCodes = std::is_enum_v<Codes> && requires(Codes c) {
    { errorDomain(c) } -> std::convertible_to<const char*>;
};

struct Error {
    QString domain;
    int code = 0;
    QString message;

    Error() = default;
    Error(QString domain, int code, QString message = {})
        : domain(std::move(domain)), code(code), message(std::move(message))
    {
    }
    template <ErrorCodes Codes>
    Error(Codes code, QString message = {}) : Error(QString::fromLatin1(errorDomain(code)), int(code), std::move(message))
    {
    }

    // Whether this is the error of the named code in its domain.
    template <ErrorCodes Codes>
    bool is(Codes c) const { return code == int(c) && domain == QLatin1String(errorDomain(c)); }
    // The code as one of the domain's first..last; nothing for other errors.
    template <ErrorCodes Codes>
    std::optional<Codes> codeIn(Codes first, Codes last) const
    {
        if (domain != QLatin1String(errorDomain(first)) || code < int(first) || code > int(last))
            return std::nullopt;
        return Codes(code);
    }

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

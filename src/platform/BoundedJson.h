#pragma once
// Parses JSON from outside (a request body, a stored query from another
// machine) only when its nesting stays within a small depth. The depth is
// checked by a first pass over the text that builds nothing, so a document
// nested thousands deep never becomes a tree whose copies and destruction
// recurse that deep.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace kovi {

inline constexpr int kMaxJsonDepth = 64;

namespace detail {

// Counts open objects and arrays; stops the parse past the limit.
class JsonDepthCheck {
public:
    explicit JsonDepthCheck(int maxDepth) : m_max(maxDepth) {}
    bool exceeded() const { return m_exceeded; }

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t) { return true; }
    bool number_unsigned(std::uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    template <typename Binary>
    bool binary(Binary&)
    {
        return true;
    }
    bool start_object(std::size_t) { return enter(); }
    bool key(std::string&) { return true; }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() { return leave(); }
    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&)
    {
        return false;
    }

private:
    bool enter()
    {
        if (++m_depth <= m_max)
            return true;
        m_exceeded = true;
        return false;
    }
    bool leave()
    {
        --m_depth;
        return true;
    }
    int m_max;
    int m_depth = 0;
    bool m_exceeded = false;
};

} // namespace detail

// The parsed document; a discarded value (is_discarded()) when the text is
// not JSON or nests deeper than maxDepth.
template <typename Json = nlohmann::json, typename Iterator>
Json parseBoundedJson(Iterator first, Iterator last, int maxDepth = kMaxJsonDepth)
{
    detail::JsonDepthCheck check(maxDepth);
    if (!Json::sax_parse(first, last, &check, nlohmann::json::input_format_t::json, true) || check.exceeded())
        return Json(Json::value_t::discarded);
    return Json::parse(first, last, nullptr, false);
}

template <typename Json = nlohmann::json, typename Text>
Json parseBoundedJson(const Text& text, int maxDepth = kMaxJsonDepth)
{
    return parseBoundedJson<Json>(text.begin(), text.end(), maxDepth);
}

} // namespace kovi

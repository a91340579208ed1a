#pragma once
// The hosts of posts whose text is the point of the link: the X site (by
// its names) and Instagram. Their link previews keep the post's text as the
// clip's note; the X site also has one icon for all its names.
#include <QLatin1StringView>
#include <QString>

namespace kovi::web {

inline constexpr const char* kXSiteHosts[] = {"x.com", "twitter.com", "mobile.twitter.com"};
inline constexpr const char* kInstagramDomain = "instagram.com";

// The host lower-cased, without a leading "www.".
inline QString hostWithoutWww(const QString& host)
{
    const QString h = host.toLower();
    return h.startsWith(QLatin1String("www.")) ? h.mid(4) : h;
}

inline bool isXSiteHost(const QString& host)
{
    const QString h = hostWithoutWww(host);
    for (const char* x : kXSiteHosts)
        if (h == QLatin1String(x))
            return true;
    return false;
}

// Whether a link preview of this host keeps its description as the note.
inline bool isNoteHost(const QString& host)
{
    return isXSiteHost(host) || hostWithoutWww(host) == QLatin1String(kInstagramDomain);
}

} // namespace kovi::web

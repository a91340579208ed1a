#pragma once
// A stretch of a test run as an unprivileged user when the tests run as
// root, for whom permission bits stop no read: the given folders are handed
// to that user first, and the effective ids (of every thread) go back when
// this object goes. As any other user nothing changes.
#include <QFile>
#include <QStringList>
#include <ftw.h>
#include <unistd.h>

namespace kovi::test {

class Unprivileged {
public:
    static constexpr uid_t kNobody = 65534;

    explicit Unprivileged(const QStringList& folders)
    {
        if (::geteuid() != 0)
            return;
        for (const QString& folder : folders)
            if (::nftw(QFile::encodeName(folder).constData(), &Unprivileged::handOver, 16, FTW_PHYS) != 0)
                m_ok = false;
        m_dropped = m_ok && ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        m_ok = m_ok && m_dropped;
    }
    ~Unprivileged()
    {
        if (m_dropped) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

    bool ok() const { return m_ok; }

private:
    static int handOver(const char* path, const struct stat*, int, FTW*)
    {
        return ::lchown(path, kNobody, kNobody);
    }

    bool m_ok = true;
    bool m_dropped = false;
};

} // namespace kovi::test

/*
 * Turns inotify events into two signals. watch opens the descriptor and a notifier on it; when it
 * becomes readable, readEvents drains the queue and sorts the events, then emits filesFinished
 * before changed, at most once each per drain.
 */
#include "FolderEvents.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace kovi::platform {

FolderEvents::FolderEvents(QObject* parent) : QObject(parent) {}

FolderEvents::~FolderEvents()
{
    // The notifier goes first, so that it doesn't outlive the descriptor it listens on.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FolderEvents::watch(const QString& folder)
{
    // One folder per object: a second call fails and leaves the first watch running.
    if (m_fd >= 0)
        return false;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB
        | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
    if (::inotify_add_watch(fd, QFile::encodeName(folder).constData(), mask) < 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

void FolderEvents::readEvents()
{
    QStringList finished;
    bool other = false;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // The descriptor doesn't block, so an emptied queue ends the loop with an error from read.
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(struct inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += ssize_t(sizeof(struct inotify_event)) + event->len;
            // Folders moved in, events without a name and a queue overflow fall through to
            // changed.
            if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && event->len > 0
                && !(event->mask & IN_ISDIR)) {
                // The name is padded with zero bytes up to len, hence strnlen.
                const QString name = QFile::decodeName(QByteArray(event->name, int(::strnlen(event->name, event->len))));
                finished << name;
            } else {
                other = true;
            }
        }
    }
    if (!finished.isEmpty())
        emit filesFinished(finished);
    if (other)
        emit changed();
}

} // namespace kovi::platform

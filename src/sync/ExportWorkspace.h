#pragma once
// The private folder (0700, in the temporary folder) an export, a drag out
// of the window or a sample import works in.
// While it lives it holds a lock on a file inside, so that a later start can
// tell the folders of exports whose process died (killed during a backup)
// from those of a running export, and remove only the former.
#include <QString>
#include <QTemporaryDir>

namespace kovi::sync {

class ExportWorkspace {
public:
    ExportWorkspace();
    ~ExportWorkspace();
    ExportWorkspace(const ExportWorkspace&) = delete;
    ExportWorkspace& operator=(const ExportWorkspace&) = delete;

    bool isValid() const { return m_dir.isValid() && m_lock >= 0; }
    QString path() const { return m_dir.path(); }

    // Removes the export folders in tempFolder that no live export holds,
    // in whichever process or library (a folder without the lock file only
    // once it is a day old), and the empty "Kovi-XXXXXX" folders of older
    // versions once a day old. Returns how many went.
    // Blocking: run it on a worker.
    static int removeAbandoned(const QString& tempFolder);

private:
    QTemporaryDir m_dir;
    int m_lock = -1;
};

} // namespace kovi::sync

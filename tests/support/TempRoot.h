#pragma once
// A private temporary folder for one test, removed when the test ends.
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace kovi::test {

class TempRoot {
public:
    TempRoot();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    // Writes bytes to a file inside the folder and returns its path.
    QString write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir m_dir;
};

} // namespace kovi::test

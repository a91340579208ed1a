/*
 * Makes a uniquely named temporary folder; write() replaces a file there, returning its path even
 * if opening fails.
 */
#include "TempRoot.h"

#include <QFile>

namespace kovi::test {

TempRoot::TempRoot() : m_dir(QDir::tempPath() + "/kovi-test-XXXXXX") {}

QString TempRoot::write(const QString& name, const QByteArray& bytes) const
{
    const QString p = file(name);
    QFile f(p);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return p;
}

} // namespace kovi::test

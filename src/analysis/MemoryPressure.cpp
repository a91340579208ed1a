/*
 * Judges memory pressure by the avg10 figure of the "some" line, and takes a file it cannot open
 * or parse as no pressure.
 */
#include "MemoryPressure.h"

#include <QFile>

namespace kovi::analysis {

ProcMemoryPressure::ProcMemoryPressure(QString path) : m_path(std::move(path)) {}

bool ProcMemoryPressure::isUnderPressure() const
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const auto avg = someAvg10(f.read(4096));
    return avg && *avg >= kSomeAvg10Floor;
}

std::optional<double> ProcMemoryPressure::someAvg10(const QByteArray& text)
{
    // "some avg10=0.00 avg60=0.00 avg300=0.00 total=0"
    for (const QByteArray& line : text.split('\n')) {
        // The trailing space makes the word match whole.
        if (!line.startsWith("some "))
            continue;
        for (const QByteArray& field : line.split(' ')) {
            if (field.startsWith("avg10=")) {
                bool ok = false;
                // Skipping the 6 characters of "avg10=" leaves the number: "avg10=1.25" gives
                // 1.25.
                const double v = field.mid(6).toDouble(&ok);
                if (ok)
                    return v;
            }
        }
    }
    return std::nullopt;
}

} // namespace kovi::analysis

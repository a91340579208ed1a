#pragma once
// How far a measured figure lies from its goal (a ceiling), as every
// benchmark with a goal prints it: "within by 12 %" or "OVER by 3 %".
#include <QByteArray>

namespace kovi::bench {

inline QByteArray goalMargin(double measured, double goal)
{
    const double percent = goal > 0 ? 100.0 * (goal - measured) / goal : 0.0;
    return measured <= goal ? QByteArray("within by ") + QByteArray::number(percent, 'f', 0) + " %"
                            : QByteArray("OVER by ") + QByteArray::number(-percent, 'f', 0) + " %";
}

} // namespace kovi::bench

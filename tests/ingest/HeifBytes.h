#pragma once
#include <QByteArray>

namespace kovi::test {

// A black HEIF picture of the size.
QByteArray heifBytes(int width, int height);

} // namespace kovi::test

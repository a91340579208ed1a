#pragma once
// Small encoded images made with libvips (kept apart from Qt's keywords).
#include <QByteArray>

namespace kovi::window::test {
// A black JPEG of w × h pixels carrying an EXIF orientation.
QByteArray jpeg(int w, int h, int orientation = 1);
} // namespace kovi::window::test

#pragma once
// Photos with text, made here: signs, labels and menus rendered in DejaVu
// fonts on plates laid in perspective onto generated scenes, lit unevenly,
// blurred and with sensor noise; phone photos as the analysis reads them
// (1900 x 1300) and, every third one, a smaller picture from the web
// (800 x 600) with smaller text.
#include <QImage>
#include <QRandomGenerator>
#include <QString>

namespace kovi::test {

struct TextPhoto {
    QImage image;
    QString text; // what the plate says, its lines split by '\n'
};

// The same photos, in the same order, for the same seed.
class TextPhotoSeries {
public:
    explicit TextPhotoSeries(quint32 seed);
    TextPhoto next();

private:
    QRandomGenerator m_rng;
    int m_index = 0;
};

} // namespace kovi::test

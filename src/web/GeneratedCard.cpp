#include "GeneratedCard.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>

namespace kovi::web::LinkPreview {

namespace {
constexpr qreal kMargin = 80;
constexpr qreal kTitleWidth = 1040;
constexpr qreal kTitleTop = 140; // 630 - (210 + 280): the title box's top edge
constexpr qreal kHostBottom = 510; // 630 - 120: the host line box's bottom edge
} // namespace

QFont cardTitleFont()
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(64);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont cardHostFont()
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(36);
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor cardBackground(const QString& host)
{
    // qHash is seeded per process, so a host keeps its colour within one run.
    const size_t hash = qHash(host, QHashSeed::globalSeed());
    const int degrees = int(hash % 360);
    return QColor::fromHsvF(float(degrees) / 360.0f, 0.35f, 0.26f);
}

QString cardTitleLine(const QString& title)
{
    QString line = title;
    // One line: line breaks are drawn as spaces, never wrapped.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QFontMetricsF(cardTitleFont()).elidedText(line, Qt::ElideRight, kTitleWidth);
}

QByteArray generatedCard(const QString& title, const QString& host)
{
    // Text can only be drawn in a process with a GUI application object (fonts).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QImage image(kCardWidth, kCardHeight, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(cardBackground(host));
    {
        QPainter painter(&image);
        if (!painter.isActive())
            return {};
        painter.setRenderHint(QPainter::TextAntialiasing);

        const QFont titleFont = cardTitleFont();
        painter.setFont(titleFont);
        painter.setPen(Qt::white);
        const QFontMetricsF titleMetrics(titleFont);
        painter.drawText(QPointF(kMargin, kTitleTop + titleMetrics.ascent()), cardTitleLine(title));

        const QFont hostFont = cardHostFont();
        painter.setFont(hostFont);
        // White like the title: shrunk onto a small tile, a fainter line no longer reads.
        painter.setPen(Qt::white);
        const QFontMetricsF hostMetrics(hostFont);
        // Not truncated: a long host may run past the right edge.
        QString hostLine = host;
        hostLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter.drawText(QPointF(kMargin, kHostBottom - hostMetrics.descent()), hostLine);
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace kovi::web::LinkPreview

#pragma once
// The card drawn for a link without a usable image: a dark background tinted
// by a colour derived from the host, the title in large white type and the
// host beneath it, as a 1200 × 630 PNG.
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>

namespace kovi::web::LinkPreview {

inline constexpr int kCardWidth = 1200;
inline constexpr int kCardHeight = 630;

// The PNG bytes of the card; empty when drawing or encoding fails.
QByteArray generatedCard(const QString& title, const QString& host);

// The background colour for a host: stable within one run of the application.
QColor cardBackground(const QString& host);

// The title as drawn: one line, cut with an ellipsis to the title width.
QString cardTitleLine(const QString& title);

QFont cardTitleFont();
QFont cardHostFont();

} // namespace kovi::web::LinkPreview

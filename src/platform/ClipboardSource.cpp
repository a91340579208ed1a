/*
 * Forwards reads to Qt's application clipboard and counts its dataChanged signals, so a
 * QGuiApplication must exist before a SystemClipboard is built.
 */
#include "ClipboardSource.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kovi {

SystemClipboard::SystemClipboard(QObject* parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++m_count; });
}

const QMimeData* SystemClipboard::mimeData() const
{
    return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
}

} // namespace kovi

#pragma once
// A note's text as its paper draws it, for QML (NoteBody): the styled text
// of noteMarkup.
#include "NoteBlockList.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kovi::window {

class NoteText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString markup(const QString& text) const { return noteMarkup(text); }
};

} // namespace kovi::window

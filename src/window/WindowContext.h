#pragma once
// What the parts of one library window share: its services (none for a
// window without a library), what the window made of them (the live lists,
// the search, the toast, the reflow gate, the clock, the settings) and the
// parts themselves. The window fills it in whenever its services change;
// a part reads it when it acts, so it never holds on to a replaced list.
#include "WindowServices.h"

#include <QPointer>

namespace kovi::window {

class CollectionPane;
class DetailNavigator;
class ReflowAnimationGate;
class StatusToast;
class WindowGrid;
class WindowImports;
class WindowSelection;

struct WindowContext {
    QPointer<WindowServices> services;
    LibraryData* data = nullptr;
    search::ContentViewModel* search = nullptr;
    StatusToast* toast = nullptr;
    ReflowAnimationGate* gate = nullptr;
    Clock* clock = nullptr;
    Defaults* defaults = nullptr;

    WindowGrid* grid = nullptr;
    WindowSelection* selection = nullptr;
    DetailNavigator* navigator = nullptr;
    CollectionPane* collections = nullptr;
    WindowImports* imports = nullptr;

    bool hasServices() const { return !services.isNull(); }
    // The services' parts; empty ones without services.
    const WindowServices::Parts& parts() const { return services ? services->parts() : m_noParts; }

private:
    WindowServices::Parts m_noParts;
};

} // namespace kovi::window

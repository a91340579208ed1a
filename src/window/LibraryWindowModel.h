#pragma once
// One library window: it makes the window's parts from its services and
// hands them to QML. The grid lists and lays out the clips, the selection
// holds what the person picked, the detail navigator shows a clip over the
// grid, the imports add clips, the collection pane keeps the collections.
// What they share (the live lists, the search, the toast, the reflow gate)
// is made here too, as are the open requests of other doors.
#include "CollectionPane.h"
#include "DetailNavigator.h"
#include "HoverPlayback.h"
#include "ReflowAnimationGate.h"
#include "SearchFieldModel.h"
#include "StatusToast.h"
#include "WindowContext.h"
#include "WindowGrid.h"
#include "WindowImports.h"
#include "WindowSelection.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace kovi::window {

class LibraryWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kovi::window::WindowServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::WindowGrid* grid READ grid CONSTANT)
    Q_PROPERTY(kovi::window::WindowSelection* selection READ selection CONSTANT)
    Q_PROPERTY(kovi::window::DetailNavigator* navigator READ navigator CONSTANT)
    Q_PROPERTY(kovi::window::WindowImports* imports READ imports CONSTANT)
    Q_PROPERTY(kovi::window::CollectionPane* collections READ collections CONSTANT)
    Q_PROPERTY(kovi::window::SearchFieldModel* search READ search NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::StatusToast* toast READ toast NOTIFY servicesChanged)
    Q_PROPERTY(kovi::window::HoverPlayback* hoverPlayback READ hoverPlayback NOTIFY servicesChanged)
    Q_PROPERTY(bool browserExtensionOffered READ browserExtensionOffered NOTIFY servicesChanged)
public:
    explicit LibraryWindowModel(QObject* parent = nullptr);
    ~LibraryWindowModel() override;

    WindowServices* services() const { return m_ctx.services; }
    void setServices(WindowServices* services);

    WindowGrid* grid() const { return m_grid.get(); }
    WindowSelection* selection() const { return m_selection.get(); }
    DetailNavigator* navigator() const { return m_navigator.get(); }
    WindowImports* imports() const { return m_imports.get(); }
    CollectionPane* collections() const { return m_collections.get(); }

    SearchFieldModel* search() const { return m_searchField.get(); }
    StatusToast* toast() const { return m_toast.get(); }
    HoverPlayback* hoverPlayback() const { return m_hover.get(); }
    bool browserExtensionOffered() const { return m_ctx.parts().browserExtensionOffered; }
    search::ContentViewModel* searchModel() const { return m_search.get(); }
    LibraryData* data() const { return m_data.get(); }

    // Takes the pending open requests (links, intents, search results).
    Q_INVOKABLE void handleOpenRequest();

    // A note's rows as its paper draws them (see noteBlockList).
    Q_INVOKABLE QVariantList noteBlocks(const QString& text) const;
    // Symbols and images for QML.
    Q_INVOKABLE QString glyph(const QString& symbol) const;
    Q_INVOKABLE QString imageSource(const QString& uri, const QString& size = QStringLiteral("grid")) const;
    // The picture of the clip in memory (ClipMemoryProvider), loaded on the
    // frame it is asked for; empty where the window's engine has no such provider.
    Q_INVOKABLE QString memoryImageSource(const QString& uri) const;
    // A card pressed (true) or let go: a press most often begins the click
    // that opens the card, so background results wait from the press, and
    // the flight's first frames find the processors free.
    Q_INVOKABLE void cardPressed(bool pressed);
    // An opaque picture of the size, from memory, for the layers drawn ahead of the first flight.
    Q_INVOKABLE QString warmingImageSource(int width, int height) const;
    // A small black video frame in the VideoOutput's sink, for the same layers.
    Q_INVOKABLE void showWarmingVideoFrame(QObject* videoSink, bool semiPlanar) const;

    // Background results wait while a card is pressed or a flight is on
    // screen, and for the fades that end it: this long after it lands.
    static constexpr int kMotionSettleMs = 250;

signals:
    void servicesChanged();

private:
    void build();
    void holdBackgroundResults(bool held);
    // Whether pictures in memory can be asked for in this window.
    bool picturesInMemoryAnswered() const;
    quint64 m_motions = 0;

    WindowContext m_ctx;
    std::unique_ptr<LibraryData> m_data;
    std::unique_ptr<search::ContentViewModel> m_search;
    std::unique_ptr<SearchFieldModel> m_searchField;
    std::unique_ptr<StatusToast> m_toast;
    std::unique_ptr<HoverPlayback> m_hover;
    std::unique_ptr<ReflowAnimationGate> m_gate;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Defaults> m_ownDefaults;

    std::unique_ptr<WindowSelection> m_selection;
    std::unique_ptr<WindowGrid> m_grid;
    std::unique_ptr<DetailNavigator> m_navigator;
    std::unique_ptr<CollectionPane> m_collections;
    std::unique_ptr<WindowImports> m_imports;
};

} // namespace kovi::window

#pragma once
// A library window over a fake library of 12 clips (every third a video,
// clip 4 a note) and two collections: "Moods" holds clips 0-5, "Type" the rest.
#include "FakeLibraryData.h"
#include "window/LibraryWindowModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace kovi::window::test {

struct WindowFixture : ::testing::Test {
    ManualClock clock;
    std::unique_ptr<Defaults> defaults = Defaults::inMemory();
    FakeLibraryData* data = nullptr;
    std::unique_ptr<WindowServices> services;
    std::unique_ptr<LibraryWindowModel> model;

    static QString collectionURI(const char* name) { return QStringLiteral("x-coredata://S/ClipCollection/") + name; }

    virtual void adjust(WindowServices::Parts&) {}

    void SetUp() override
    {
        WindowServices::Parts parts;
        parts.clock = &clock;
        parts.defaults = defaults.get();
        parts.makeData = [this] {
            auto d = std::make_unique<FakeLibraryData>();
            for (int i = 0; i < 12; ++i)
                d->clipList.push_back(clip(i, i == 4 ? "note" : i % 3 == 0 ? "video" : "image"));
            d->clipList[4].title = QStringLiteral("Shopping");
            d->clipList[4].note = QStringLiteral("- [ ] milk");
            for (const char* name : {"Moods", "Type"}) {
                CollectionInfo c;
                c.objectURI = collectionURI(name);
                c.title = QString::fromLatin1(name);
                d->collectionList.push_back(c);
            }
            for (int i = 0; i < 12; ++i)
                d->collectionClips[collectionURI(i < 6 ? "Moods" : "Type")].insert(d->clipList[size_t(i)].objectURI);
            data = d.get();
            return d;
        };
        adjust(parts);
        services = std::make_unique<WindowServices>(parts);
        model = std::make_unique<LibraryWindowModel>();
        model->setServices(services.get());
        model->grid()->setGridGeometry(1000, 800, 0);
    }

    QString uri(int row) const { return data->clipList[size_t(row)].objectURI; }
    // The URIs of the cards the grid placed, in no particular order.
    QSet<QString> placed() const
    {
        QSet<QString> out;
        for (const auto& column : model->grid()->layout().columnsData)
            for (int position : column)
                out.insert(data->clipList[size_t(position)].objectURI);
        return out;
    }
};

// The library view as the application shows it, over the given services, in
// a window of its own (not shown yet); its engine asks `pictures` for the
// clips' pictures. `root` is null when the view did not load, and `error`
// says why. The window goes before the view, as in the application.
struct ShownLibraryView {
    QQmlEngine engine;
    QQmlComponent component{&engine};
    std::unique_ptr<QObject> root;
    QQuickWindow window;
    QQuickItem* item = nullptr;
    QString error;

    ShownLibraryView(WindowServices* services, QQmlImageProviderBase* pictures, QSize size)
    {
        engine.addImageProvider(QStringLiteral("kovi-clip"), pictures);
        component.loadUrl(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Window/qml/LibraryView.qml")));
        root.reset(component.createWithInitialProperties(
            {{QStringLiteral("services"), QVariant::fromValue<QObject*>(services)}}));
        item = qobject_cast<QQuickItem*>(root.get());
        if (!item) {
            error = component.errorString();
            root.reset();
            return;
        }
        item->setParentItem(window.contentItem());
        window.resize(size);
        item->setSize(size);
    }
    LibraryWindowModel* model() const { return root ? root->property("model").value<LibraryWindowModel*>() : nullptr; }
};

} // namespace kovi::window::test

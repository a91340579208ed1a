#pragma once
// A library window over a fake library of 12 clips (every third a video,
// clip 4 a note) and two collections: "Moods" holds clips 0-5, "Type" the rest.
#include "FakeLibraryData.h"
#include "window/LibraryWindowModel.h"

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

} // namespace kovi::window::test

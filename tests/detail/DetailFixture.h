/*
 * Builds a fresh model and its services for each test on top of the store fixture. The services
 * get pointers to the fixture's own store, progress and chooser, so a test steers them through the
 * members and reads the results there.
 */
#pragma once
// A library with a detail model over it, a chrome, a fake save chooser and
// recorded toasts and analysis requests.
#include "store/StoreFixture.h"

#include "detail/ClipDetailModel.h"
#include "detail/DetailServices.h"
#include "analysis/IngestProgress.h"
#include "store/Persistence.h"

#include <QFile>
#include <deque>

namespace kovi::detail::test {

class FakeChooser final : public SaveTargetChooser {
public:
    // Calls back before returning, so a test can check the outcome straight after saveOriginal. An
    // unset answer stands for a cancelled dialog.
    void chooseSaveTarget(const QString& suggestedName, std::function<void(std::optional<QString>)> done) override
    {
        suggested << suggestedName;
        done(answer);
    }
    std::optional<QString> answer;
    QStringList suggested;
};

class DetailTest : public kovi::test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        DetailServices::Parts parts;
        parts.store = &controller->container();
        parts.defaults = defaults.get();
        parts.storageRoot = root.path();
        parts.progress = &progress;
        // Requests are only counted; no analysis runs.
        parts.regenerate = [this](const os::ObjectID&) { ++regenerations; };
        parts.analyzeNote = [this](const os::ObjectID&) { ++noteAnalyses; };
        parts.saveChooser = &chooser;
        services = std::make_unique<DetailServices>(std::move(parts));
        model = std::make_unique<ClipDetailModel>();
        model->setServices(services.get());
        model->setChrome(&chrome);
        // Keeps the text and drops the second argument. The lambda writes to this fixture, and the
        // connection ends with the model in TearDown.
        QObject::connect(model.get(), &ClipDetailModel::toast, [this](const QString& text, const QString&) {
            toasts << text;
        });
    }

    void TearDown() override
    {
        // The model goes first, as it was given a bare pointer to the services, and the services
        // one to the store that the base class tears down last.
        model.reset();
        services.reset();
        StoreTest::TearDown();
    }

    QString uriOf(store::Clip* clip) { return clip->objectID().uriString(); }
    void show(store::Clip* clip) { model->setURI(uriOf(clip)); }
    QString fileInRoot(const QString& name, const QByteArray& bytes = "bytes") { return root.write(name, bytes); }

    window::DetailChrome chrome;
    analysis::IngestProgress progress;
    FakeChooser chooser;
    std::unique_ptr<DetailServices> services;
    std::unique_ptr<ClipDetailModel> model;
    QStringList toasts;
    int regenerations = 0;
    int noteAnalyses = 0;
};

} // namespace kovi::detail::test

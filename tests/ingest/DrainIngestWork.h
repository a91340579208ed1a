#pragma once
// A test's own ingest pipeline over its library, made on first use and
// drained and destroyed before the library goes.
#include "ingest/IngestPipeline.h"
#include "platform/objectstore/PersistentStore.h"

#include <QCoreApplication>
#include <memory>

namespace kovi::test {

class TestPipeline {
public:
    // The pipeline over this store (a new one when the store was reopened).
    ingest::IngestPipeline& over(os::PersistentStore& store, const QString& root, Clock& clock, Defaults& defaults,
                                 const ingest::IngestServices& services, const ingest::AnalyzeHook& analyze)
    {
        if (!m_pipeline || &m_pipeline->store() != &store) {
            reset();
            m_pipeline = std::make_unique<ingest::IngestPipeline>(store, root, clock, defaults, services, analyze);
        }
        return *m_pipeline;
    }
    // Lets imports still running finish (their steps posted to the GUI
    // thread run too), then destroys the pipeline.
    void reset()
    {
        if (!m_pipeline)
            return;
        m_pipeline->drain();
        QCoreApplication::processEvents();
        m_pipeline.reset();
    }
    ~TestPipeline() { reset(); }

private:
    std::unique_ptr<ingest::IngestPipeline> m_pipeline;
};

} // namespace kovi::test

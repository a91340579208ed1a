#pragma once
#include "ingest/DropPipeline.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace kovi::test {

// Lets imports that are still running (follow-ups, clean-ups, results queued
// for the GUI thread) finish while the library they use still exists.
inline void drainIngestWork()
{
    for (int round = 0; round < 3; ++round) {
        ingest::DropPipeline::waitForRunningWork();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

} // namespace kovi::test

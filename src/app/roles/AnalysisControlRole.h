#pragma once
// What launch and the feedback mail ask of on-device analysis.

namespace kovi::app {

class AnalysisControlRole {
public:
    virtual ~AnalysisControlRole() = default;

    // Queues up to `limit` clips that still wait for analysis (background).
    virtual void resumeUnfinishedAnalysis(int limit) = 0;
    // Whether a downloaded vision-language model is installed and preferred.
    virtual bool taggerModelInstalled() = 0;
};

} // namespace kovi::app

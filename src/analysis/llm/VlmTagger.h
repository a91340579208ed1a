#pragma once
// Runs the downloaded vision-language model through the local runtime: a
// clip's title, summary and tags, and an image-generator prompt for a picture.
// It starts the runtime for the installed model once its files are verified,
// keeps it between requests, lets one generation run at a time, and stops it
// after three idle minutes, under memory pressure while idle, or on request.
//
// insights and imagePrompt block and run on worker threads; the timers and
// unload(reason) run on the thread the tagger lives on (the GUI thread).
#include "ChatClient.h"
#include "LlamaServer.h"
#include "ModelCatalogue.h"
#include "RuntimeRecords.h"
#include "analysis/LanguageTaggers.h"

#include <QObject>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>

namespace kovi {
class Clock;
}

namespace kovi::analysis {

class MemoryPressureSource;

class VlmTagger : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kIdleUnloadMs = 180'000;
    static constexpr qint64 kPressurePollMs = 5'000;
    static constexpr int kImageSide = 896;

    struct Services {
        Clock* clock = nullptr;
        MemoryPressureSource* memoryPressure = nullptr; // null: never under pressure
        QString modelsDir;
        LlamaServerOptions runtime;
        // Where the runtimes started are recorded (a private folder); the
        // ones an earlier run left behind are ended when the tagger is made.
        QString runtimeRecordsFolder;
        // The model to use, or none (none installed, or the system model preferred).
        std::function<std::optional<ModelSpec>()> installedSpec;
        // Makes sure the model's folder is complete and unchanged.
        std::function<Status(const ModelSpec&)> verify;
    };

    explicit VlmTagger(Services services, QObject* parent = nullptr);
    ~VlmTagger() override; // cancels a running generation and stops the runtime

    // Whether the runtime can be started at all (llama-server was found).
    bool runtimeAvailable() const { return !m_services.runtime.executable.isEmpty(); }

    // cancelled: the caller's own flag; raised, the request ends with nothing,
    // also while it waits for the generation before it.
    std::optional<ClipInsights> insights(const TaggingEvidence& evidence, const std::optional<ModelSpec>& spec,
                                         const std::function<void()>& onModelLoaded,
                                         const std::atomic<bool>* cancelled = nullptr);
    std::optional<QString> imagePrompt(const QString& imagePath);

    // Stops the runtime once no generation runs (at once when none does).
    // Any thread; never blocks.
    void unload();
    // Unloads when nothing is in use and a model is loaded. Tagger's thread.
    void unload(const QString& reason);
    // Ends the running generation, if any, as failed.
    void cancelRunning() { m_cancel = true; }

    // For tests and the log: the loaded model and the requests in progress.
    std::optional<QString> loadedSpecID() const;
    int activeUses() const;
    bool isIdleUnloadPending() const;

private:
    struct Generation {
        QString prompt;
        QString imagePath;
        int maxTokens = 0;
        double temperature = 0;
    };

    void beginUse();
    void endUse();
    void acquireGate();
    void releaseGate();
    Result<ChatClient> ensureLoaded(const ModelSpec& spec, CancelFlags cancelled);
    Result<ChatReply> generate(const ChatClient& client, const Generation& generation, CancelFlags cancelled);
    void dropServerLocked(std::unique_lock<std::mutex>& lock);
    void scheduleOnThread(std::function<void()> fn);
    void startIdleTimer();
    void startPressurePoll();

    Services m_services;
    mutable std::mutex m_mutex;
    std::condition_variable m_gateFree;
    std::unique_ptr<LlamaServer> m_server;
    QString m_loadedSpecID;
    int m_activeUses = 0;
    bool m_gateHeld = false;
    quint64 m_nextTicket = 0;
    quint64 m_servingTicket = 0;
    bool m_unloadAfterGeneration = false;
    quint64 m_idleTimer = 0;
    quint64 m_pressureTimer = 0;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<RuntimeRecords> m_records;
    QThreadPool m_reaper; // stops runtimes off the caller's thread
};

// "prefill 412 tok 1.2s, decode 88 tok 3.4s (25.9 tok/s)", or "no stats".
QString generationStatsText(const std::optional<ChatTimings>& timings);
// The image scaled to the model's input size as a JPEG data URI; empty when
// the file cannot be decoded.
QString imageDataUri(const QString& imagePath, int side);

} // namespace kovi::analysis

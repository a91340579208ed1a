#pragma once
// One load of the local vision-language runtime: a llama-server child
// process on the loopback address, on a free port, with a fresh random API
// key handed over in a 0600 file inside a private folder. Ready once
// "/health" answers 200; stopped by terminating the process, killed after a
// grace period.
#include "ChatClient.h"

#include <QString>
#include <atomic>
#include <memory>
#include <sys/types.h>

namespace kovi::analysis {

class RuntimeRecords;

struct LlamaServerOptions {
    QString executable;  // empty: the runtime is unavailable
    int threads = 4;
    int healthPollMs = 250;
    int loadTimeoutMs = 180'000;
    int stopGraceMs = 3'000;
    ChatClientOptions chat;
    RuntimeRecords* records = nullptr; // each process started is recorded here until it ended
};

// The llama-server to run: $KOVI_LLAMA_SERVER when it names an executable
// file, else "llama-server" on $PATH; empty when there is none.
QString findLlamaServer();

class LlamaServer {
public:
    // Starts the process and waits until it is ready. Blocking.
    static Result<std::unique_ptr<LlamaServer>> start(const LlamaServerOptions& options, const QString& weights,
                                                      const QString& projector, CancelFlags cancelled);
    ~LlamaServer(); // stops the process

    // The process is still alive.
    bool isRunning();
    // Whether the process has exited, or does within ms (polled). A server
    // that dropped a connection as it died may not have exited yet.
    bool exitsWithin(int ms);
    // A client for the running server's OpenAI-compatible routes.
    ChatClient client() const;
    // Terminates, waits up to the grace period, then kills. Blocking.
    void stop();
    pid_t pid() const { return m_pid; }

    LlamaServer(const LlamaServer&) = delete;
    LlamaServer& operator=(const LlamaServer&) = delete;

private:
    LlamaServer(const LlamaServerOptions& options, int port, QString apiKey, QString keyFolder);
    Status spawn(const QString& weights, const QString& projector, const QString& keyFile);
    Status waitUntilReady(CancelFlags cancelled);
    void removeKeyFolder();

    LlamaServerOptions m_options;
    int m_port = 0;
    QString m_apiKey;
    QString m_keyFolder;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

} // namespace kovi::analysis

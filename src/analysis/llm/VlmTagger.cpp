/*
 * Runs requests against one local model process that is kept alive between them. A request counts
 * itself as a use, waits its turn at a first-come gate, loads the model if needed, sends prompt
 * and image, then gives up the gate and the use in that order. The mutex guards the server,
 * counters and timer ids for short moments, while the gate is held through loading and generating.
 * Timers are handled on the tagger's own thread, so workers post that work there. Stopping a
 * process is left to a single reaper thread, so that dropping a server does not block.
 */
#include "VlmTagger.h"

#include "VlmPrompts.h"
#include "analysis/MemoryPressure.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>

namespace kovi::analysis {

namespace {

constexpr int kInsightsMaxTokens = 300;
constexpr double kInsightsTemperature = 0.3;
constexpr int kImagePromptMaxTokens = 220;
constexpr double kImagePromptTemperature = 0.4;
// How long a runtime whose generation failed has to show that it is exiting.
constexpr int kDyingRuntimeGraceMs = 500;

// Log lines get the redacted file name without its folder.
QString fileName(const QString& path) { return log::redact(QFileInfo(path).fileName()); }

QString seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); }

} // namespace

QString generationStatsText(const std::optional<ChatTimings>& t)
{
    if (!t)
        return QStringLiteral("no stats");
    const double promptSeconds = t->promptMs / 1000.0;
    const double decodeSeconds = t->predictedMs / 1000.0;
    // A decode time of zero gives a rate of 0 instead of a division by zero. The rate is printed
    // without decimals: 88 tokens in 3400 ms come out as 26 tok/s.
    const double rate = decodeSeconds > 0 ? double(t->predictedTokens) / decodeSeconds : 0.0;
    return QStringLiteral("prefill %1 tok %2s, decode %3 tok %4s (%5 tok/s)")
        .arg(t->promptTokens)
        .arg(promptSeconds, 0, 'f', 1)
        .arg(t->predictedTokens)
        .arg(decodeSeconds, 0, 'f', 1)
        .arg(rate, 0, 'f', 0);
}

QString imageDataUri(const QString& imagePath, int side)
{
    QImageReader reader(imagePath);
    // Applies the orientation stored in the file, so a photo taken sideways reaches the model
    // upright.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // JPEG has no alpha channel, hence the conversion to RGB first. The aspect ratio is given up:
    // with side 896, a 1600x900 picture is squeezed to 896x896.
    const QImage scaled = image.convertToFormat(QImage::Format_RGB888)
                              .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    scaled.save(&buffer, "JPEG", 90);
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

VlmTagger::VlmTagger(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    // With one thread, stops run one after another in the order they were queued.
    m_reaper.setMaxThreadCount(1);
    if (m_services.runtimeRecordsFolder.isEmpty())
        return;
    m_records = std::make_unique<RuntimeRecords>(m_services.runtimeRecordsFolder);
    // Must be set before the first load, because ensureLoaded passes these options to
    // LlamaServer::start.
    m_services.runtime.records = m_records.get();
    // Taken now, before this run starts a runtime of its own; ended off this thread.
    const QList<ProcessIdentity> leftovers = m_records->takeLeftovers();
    // Copied, so that the task on the reaper does not reach into the tagger.
    const int grace = m_services.runtime.stopGraceMs;
    if (!leftovers.isEmpty())
        m_reaper.start([leftovers, grace] { RuntimeRecords::endLeftovers(leftovers, grace); });
}

VlmTagger::~VlmTagger()
{
    // Raised before waiting for the gate: the generation that holds it watches this flag, and the
    // wait below lasts until it lets go.
    m_cancel = true;
    {
        std::unique_lock lock(m_mutex);
        // The wait gives up the mutex while it sleeps, which releaseGate needs in order to free
        // the gate.
        m_gateFree.wait(lock, [this] { return !m_gateHeld; });
        if (m_services.clock) {
            if (m_idleTimer)
                m_services.clock->cancel(m_idleTimer);
            if (m_pressureTimer)
                m_services.clock->cancel(m_pressureTimer);
        }
        m_idleTimer = m_pressureTimer = 0;
        dropServerLocked(lock);
    }
    // The stop queued just above, and any before it, finish before the members are destroyed.
    m_reaper.waitForDone();
}

std::optional<QString> VlmTagger::loadedSpecID() const
{
    std::lock_guard lock(m_mutex);
    // The id means something only together with a server, so it is not returned without one.
    return m_server ? std::optional<QString>(m_loadedSpecID) : std::nullopt;
}

int VlmTagger::activeUses() const
{
    std::lock_guard lock(m_mutex);
    return m_activeUses;
}

bool VlmTagger::isIdleUnloadPending() const
{
    std::lock_guard lock(m_mutex);
    return m_idleTimer != 0;
}

void VlmTagger::scheduleOnThread(std::function<void()> fn)
{
    // Queued even when called on the tagger's own thread. Callers post while holding m_mutex and
    // the posted work locks it again, so a direct call would deadlock.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void VlmTagger::beginUse()
{
    std::lock_guard lock(m_mutex);
    // The count rises at once, while the timer is cancelled later on the tagger's thread. If the
    // timer fires in between, unload(reason) sees the use and does nothing.
    ++m_activeUses;
    scheduleOnThread([this] {
        std::lock_guard lock(m_mutex);
        if (m_idleTimer && m_services.clock)
            m_services.clock->cancel(m_idleTimer);
        m_idleTimer = 0;
    });
}

void VlmTagger::endUse()
{
    std::lock_guard lock(m_mutex);
    --m_activeUses;
    // Just the last use to end starts the idle countdown, and without a server there is nothing to
    // unload.
    if (m_activeUses == 0 && m_server)
        scheduleOnThread([this] { startIdleTimer(); });
}

void VlmTagger::startIdleTimer()
{
    std::lock_guard lock(m_mutex);
    // Checked again, because a new use may have begun or the server may have gone since endUse
    // posted this.
    if (!m_services.clock || m_activeUses != 0 || !m_server)
        return;
    // Restarts the countdown, so the idle time is measured from the latest end of use.
    if (m_idleTimer)
        m_services.clock->cancel(m_idleTimer);
    m_idleTimer = m_services.clock->singleShot(kIdleUnloadMs, this, [this] {
        {
            // The id is cleared because this timer has fired. The lock is confined to the inner
            // block, since unload takes the same mutex.
            std::lock_guard lock(m_mutex);
            m_idleTimer = 0;
        }
        unload(QStringLiteral("idle"));
    });
}

void VlmTagger::startPressurePoll()
{
    std::lock_guard lock(m_mutex);
    // A timer id that is set means a poll is already running, so repeated loads do not start a
    // second one. Without a server the chain of polls ends here; ensureLoaded starts it again
    // after the next load.
    if (!m_services.clock || !m_services.memoryPressure || m_pressureTimer || !m_server)
        return;
    m_pressureTimer = m_services.clock->singleShot(kPressurePollMs, this, [this] {
        {
            std::lock_guard lock(m_mutex);
            m_pressureTimer = 0;
        }
        // During a use the unload does nothing, and the poll tries again five seconds later.
        if (m_services.memoryPressure->isUnderPressure())
            unload(QStringLiteral("memory pressure"));
        startPressurePoll();
    });
}

void VlmTagger::acquireGate()
{
    std::unique_lock lock(m_mutex);
    // Tickets keep the order of arrival, which a condition variable alone does not promise. With
    // tickets 0, 1 and 2 handed out, holder 0 has moved m_servingTicket to 1, so ticket 2 goes on
    // waiting even if it wakes first.
    const quint64 ticket = m_nextTicket++;
    m_gateFree.wait(lock, [this, ticket] { return !m_gateHeld && m_servingTicket == ticket; });
    ++m_servingTicket;
    m_gateHeld = true;
    // Lowered for the new holder, so a cancel meant for the generation before does not end this
    // one.
    m_cancel = false;
}

void VlmTagger::releaseGate()
{
    std::unique_lock lock(m_mutex);
    m_gateHeld = false;
    // Carries out an unload asked for during the generation. It happens under the same lock that
    // frees the gate, so the next holder finds no server and loads afresh.
    if (m_unloadAfterGeneration) {
        m_unloadAfterGeneration = false;
        dropServerLocked(lock);
        KOVI_LOG_INFO("vlm") << "model unloaded (removal or explicit request)";
    }
    lock.unlock();
    // All waiters are woken, because a single wake could reach one whose ticket is not yet due and
    // leave the right one asleep.
    m_gateFree.notify_all();
}

// The lock is not used; it is a parameter to remind callers that m_mutex must be held.
void VlmTagger::dropServerLocked(std::unique_lock<std::mutex>&)
{
    m_loadedSpecID.clear();
    if (!m_server)
        return;
    // Shared, because a std::function must be copyable and a captured unique_ptr would not be. The
    // member is empty from here on, so a new server can be loaded while the old one is still
    // stopping.
    std::shared_ptr<LlamaServer> server(m_server.release());
    m_reaper.start([server] { server->stop(); });
}

void VlmTagger::unload()
{
    std::unique_lock lock(m_mutex);
    // The running generation still talks to the server, so the request is left as a flag for
    // releaseGate.
    if (m_gateHeld) {
        m_unloadAfterGeneration = true;
        return;
    }
    dropServerLocked(lock);
    KOVI_LOG_INFO("vlm") << "model unloaded (removal or explicit request)";
}

void VlmTagger::unload(const QString& reason)
{
    std::unique_lock lock(m_mutex);
    // Uses include requests still waiting at the gate, so the model stays loaded between queued
    // requests.
    if (m_activeUses != 0 || !m_server)
        return;
    if (m_idleTimer && m_services.clock)
        m_services.clock->cancel(m_idleTimer);
    m_idleTimer = 0;
    dropServerLocked(lock);
    KOVI_LOG_INFO("vlm").noquote() << "model unloaded (" << reason << ")";
}

// Called with the gate held.
Result<ChatClient> VlmTagger::ensureLoaded(const ModelSpec& spec, CancelFlags cancelled)
{
    {
        // The mutex is held for this check and again to store the new server, but not during
        // verifying and starting, which may take long. The gate keeps a second load from starting
        // meanwhile.
        std::unique_lock lock(m_mutex);
        if (m_server && m_loadedSpecID == spec.id && m_server->isRunning())
            return m_server->client();
        // An older model, or a runtime that died, leaves before the next load.
        dropServerLocked(lock);
    }
    if (m_services.verify) {
        // Runs before a start and not when a loaded server is reused. A failure leaves no server
        // loaded, since the old one was dropped above.
        if (Status verified = m_services.verify(spec); !verified.ok())
            return verified.error();
    }
    const QString folder = m_services.modelsDir + QLatin1Char('/') + spec.id + QLatin1Char('/');
    auto started = LlamaServer::start(m_services.runtime, folder + spec.weightsFile(), folder + spec.projectorFile(),
                                      cancelled);
    if (!started.ok())
        return started.error();
    std::unique_lock lock(m_mutex);
    m_server = std::move(started).value();
    m_loadedSpecID = spec.id;
    // Copied under the lock, so the caller does not read m_server later without it.
    ChatClient client = m_server->client();
    lock.unlock();
    // The poll uses the clock's timers and so is started on the tagger's thread.
    scheduleOnThread([this] { startPressurePoll(); });
    return client;
}

Result<ChatReply> VlmTagger::generate(const ChatClient& client, const Generation& generation,
                                      CancelFlags cancelled)
{
    const QString image = imageDataUri(generation.imagePath, kImageSide);
    if (image.isEmpty())
        return Error{ChatError::BadReply, QStringLiteral("The image could not be read.")};
    // One user message with two parts, the instructions and then the picture as a data URI, so the
    // runtime needs no access to the file.
    const QJsonArray content{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), generation.prompt}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                    {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), image}}}}};
    // Thinking is switched off through the chat template. The reply is still passed through the
    // stripping rules, as a template may ignore the setting.
    const QJsonObject body{
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}}}},
        {QStringLiteral("max_tokens"), generation.maxTokens},
        {QStringLiteral("temperature"), generation.temperature},
        {QStringLiteral("top_p"), 1.0},
        {QStringLiteral("chat_template_kwargs"), QJsonObject{{QStringLiteral("enable_thinking"), false}}}};
    Result<ChatReply> reply = client.streamChat(body, cancelled);
    // A cancelled request fails too, but that says nothing about the runtime's health, so the
    // server is kept.
    if (!reply.ok() && !cancelled.raised()) {
        // A runtime that died mid-generation is started afresh next time. One
        // that dropped the connection as it died may take a moment to exit;
        // the wait runs unlocked (this generation's use keeps the server).
        LlamaServer* server = nullptr;
        {
            std::unique_lock lock(m_mutex);
            server = m_server.get();
        }
        if (server && server->exitsWithin(kDyingRuntimeGraceMs)) {
            std::unique_lock lock(m_mutex);
            // The mutex was free during the wait, so the server is dropped only if it is still the
            // one that was watched.
            if (m_server.get() == server)
                dropServerLocked(lock);
        }
    }
    return reply;
}

std::optional<ClipInsights> VlmTagger::insights(const TaggingEvidence& evidence, const std::optional<ModelSpec>& given,
                                                const std::function<void()>& onModelLoaded,
                                                const std::atomic<bool>* cancelled)
{
    // The caller's model wins; the installed one is asked for when none was given.
    const std::optional<ModelSpec> spec = given ? given : (m_services.installedSpec ? m_services.installedSpec()
                                                                                    : std::nullopt);
    if (!spec || !runtimeAvailable())
        return std::nullopt;
    // Counted before waiting at the gate, so an idle or pressure unload cannot remove the model
    // while this request queues. Every path from here must call releaseGate and then endUse.
    beginUse();
    acquireGate();
    const CancelFlags stop(&m_cancel, cancelled);
    std::optional<ClipInsights> result;
    if (stop.raised()) { // skipped while it waited for the generation before it
        releaseGate();
        endUse();
        return result;
    }
    QElapsedTimer loading;
    loading.start();
    Result<ChatClient> client = ensureLoaded(*spec, stop);
    if (client.ok()) {
        KOVI_LOG_INFO("vlm").noquote() << "model ready in" << seconds(loading.elapsed()) + QStringLiteral("s,")
                                       << "generating for" << fileName(evidence.imagePath);
        // Runs on this worker with the gate held but the mutex free. Starting another request from
        // it on the same thread would wait forever.
        if (onModelLoaded)
            onModelLoaded();
        QElapsedTimer generating;
        generating.start();
        const Generation generation{vlmInsightsPrompt(evidence.title, evidence.recognizedText, evidence.labelNames,
                                                      evidence.vocabulary),
                                    evidence.imagePath, kInsightsMaxTokens, kInsightsTemperature};
        const Result<ChatReply> reply = generate(client.value(), generation, stop);
        if (reply.ok()) {
            // A reply that arrived but cannot be decoded gives nullopt, and is logged with 0 tags.
            result = parseRawInsights(stripThinkingSection(reply.value().text));
            KOVI_LOG_INFO("vlm").noquote() << "tagged" << fileName(evidence.imagePath) << "in"
                                           << seconds(generating.elapsed()) + QStringLiteral("s")
                                           << QStringLiteral("(%1 tags)").arg(result ? result->tags.size() : 0)
                                           << QLatin1Char('[') + generationStatsText(reply.value().timings)
                                                  + QLatin1Char(']');
        } else {
            KOVI_LOG_ERROR("vlm").noquote() << "inference failed:" << log::redact(reply.error().description());
        }
    } else {
        KOVI_LOG_ERROR("vlm").noquote() << "inference failed:" << log::redact(client.error().description());
    }
    // The gate goes first: if that drops the server, endUse finds none and starts no idle timer.
    releaseGate();
    endUse();
    return result;
}

std::optional<QString> VlmTagger::imagePrompt(const QString& imagePath)
{
    const std::optional<ModelSpec> spec = m_services.installedSpec ? m_services.installedSpec() : std::nullopt;
    if (!spec || !runtimeAvailable())
        return std::nullopt;
    beginUse();
    acquireGate();
    std::optional<QString> result;
    Result<ChatClient> client = ensureLoaded(*spec, &m_cancel);
    // A failed load is turned into a failed reply, so both kinds of failure share one log line
    // below.
    Result<ChatReply> reply = client.ok()
        ? generate(client.value(),
                   Generation{vlmImagePromptText(), imagePath, kImagePromptMaxTokens, kImagePromptTemperature},
                   &m_cancel)
        : Result<ChatReply>(client.error());
    if (reply.ok()) {
        const QString cleaned = cleanImagePromptReply(reply.value().text);
        KOVI_LOG_INFO("vlm").noquote() << "image prompt for" << fileName(imagePath) + QLatin1Char(':')
                                       << cleaned.size() << "chars";
        // A reply that is empty after cleaning counts as no result.
        if (!cleaned.isEmpty())
            result = cleaned;
    } else {
        KOVI_LOG_ERROR("vlm").noquote() << "image prompt failed:" << log::redact(reply.error().description());
    }
    releaseGate();
    endUse();
    return result;
}

} // namespace kovi::analysis

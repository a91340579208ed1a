// save_link, save_image and save_note.
#include "McpRecords.h"
#include "McpTools.h"
#include "platform/Clock.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"
#include "store/ClipOperations.h"
#include "store/NoteBlock.h"
#include "store/StoreHooks.h"
#include "web/AddressRules.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace kovi::servers {

using namespace mcp;

namespace {

const QString kCollectionNameTooLong = QStringLiteral("Collection name is too long");

// False when "collection" is text of more than 200 bytes.
bool collectionNameFits(const Json& arguments)
{
    const auto name = text(member(arguments, "collection"));
    // The limit counts UTF-8 bytes, not characters: 100 two-byte letters make 200 and pass, one
    // more is refused. A missing name passes too. The save tools ask this up front because the
    // clip is filed only after it has been saved.
    return !name || utf8Size(*name) <= 200;
}

// The length is checked before parsing, and StrictMode makes malformed text an invalid URL instead
// of letting Qt repair it into a different address.
std::optional<QUrl> webURL(const std::optional<QString>& value)
{
    if (!value || !web::fitsWebAddressLimit(*value))
        return std::nullopt;
    const QUrl url(*value, QUrl::StrictMode);
    if (!web::isWebAddress(url))
        return std::nullopt;
    return url;
}

// Text of nothing but whitespace counts as absent, so "  " gives nothing and " Cat " gives "Cat".
std::optional<QString> nonEmpty(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    const QString t = trimmed(*value);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

// Only the checks run here. The sink gets a callback from awaitSave, which answers done when the
// save ends or after kLinkWaitMs (20 seconds), whichever is first.
void McpTools::saveLink(const Json& arguments, Done done)
{
    const auto url = webURL(text(member(arguments, "url")));
    if (!url)
        return done(errorResult(
            QStringLiteral("Provide a valid http(s) URL no longer than %1 UTF-8 bytes").arg(web::kMaxWebAddressBytes)));
    if (!collectionNameFits(arguments))
        return done(errorResult(kCollectionNameTooLong));
    const QString failure = QStringLiteral("Couldn't save the link (page unreachable or preview failed)");
    m_parts.sink.saveLink(*url, QUuid::createUuid(), awaitSave(kLinkWaitMs, arguments, failure, std::move(done)));
}

// Checks the text limits before any costly work, then reduces both kinds of source to one function
// that yields bytes, which storeImage runs on a worker. Non-empty image_data wins, and url is then
// not read.
void McpTools::saveImage(const Json& arguments, Done done)
{
    const QString ext = text(member(arguments, "ext")).value_or(QStringLiteral("png"));
    if (utf8Size(ext) > 16)
        return done(errorResult(QStringLiteral("File extension is too long")));
    const auto sourceURL = text(member(arguments, "source_url"));
    const auto title = text(member(arguments, "title"));
    const auto note = text(member(arguments, "note"));
    if (title && utf8Size(*title) > 500)
        return done(errorResult(QStringLiteral("Title is too long")));
    if (note && utf8Size(*note) > 100'000)
        return done(errorResult(QStringLiteral("Note is too long")));
    if (sourceURL && !web::fitsWebAddressLimit(*sourceURL))
        return done(errorResult(QStringLiteral("source_url is too long")));
    if (!collectionNameFits(arguments))
        return done(errorResult(kCollectionNameTooLong));

    ImageCapture capture;
    capture.title = nonEmpty(title);
    capture.note = nonEmpty(note);
    capture.sourceURL = nonEmpty(sourceURL);
    const auto imageData = text(member(arguments, "image_data"));
    if (imageData && !imageData->isEmpty()) {
        // 36,700,160 is 35 MiB of base64 text. Four characters carry three bytes, so a 25 MiB
        // picture needs about 34,952,536 characters, which leaves room for a data URL prefix and
        // line breaks.
        if (utf8Size(*imageData) > 36'700'160)
            return done(errorResult(QStringLiteral("image_data is too large")));
        // Decoding, checking and writing a picture of up to 25 MiB runs on a
        // worker; only the save's answer comes back to this thread.
        const QString data = *imageData;
        return storeImage(
            [data]() -> std::optional<QByteArray> {
                // Accepts a whole data URL as well as bare base64. In "data:image/png;base64,iVBO"
                // the marker is found at 15, so decoding starts at 22, just after the comma.
                QByteArray encoded = data.toLatin1();
                if (const auto marker = encoded.indexOf("base64,"); marker >= 0)
                    encoded = encoded.mid(marker + 7);
                // fromBase64 skips characters outside its alphabet rather than failing, so broken
                // text still yields some bytes and it is left to validateImage in storeImage to
                // refuse them.
                return QByteArray::fromBase64(encoded);
            },
            std::move(capture), arguments, std::move(done));
    }
    const auto urlText = text(member(arguments, "url"));
    // An address over 4096 bytes becomes an empty QUrl, which is invalid and so meets the same
    // refusal as a missing one. The scheme test catches relative text such as "cat.png", which
    // QUrl accepts as valid.
    const QUrl url = urlText && utf8Size(*urlText) <= 4096 ? QUrl(*urlText, QUrl::StrictMode) : QUrl();
    if (!url.isValid() || url.scheme().isEmpty())
        return done(errorResult(QStringLiteral("Provide image_data (base64) or url")));
    // Without a source_url of its own, the clip records the address the picture came from.
    if (!capture.sourceURL)
        capture.sourceURL = nonEmpty(urlText);
    // The download blocks on the network: it runs on the worker too.
    auto download = m_parts.hooks.downloadImage;
    storeImage(
        [download, url]() -> std::optional<QByteArray> {
            // Without a download hook the result is empty, which storeImage reports as a failed
            // download.
            auto bytes = download ? download(url) : std::nullopt;
            return bytes ? std::optional<QByteArray>(bytes->data) : std::nullopt;
        },
        std::move(capture), arguments, std::move(done));
}

// Work passes through two threads: fetching, checking and writing happen on a worker, then a
// queued call brings the finished capture back to this object's thread to save the clip. The
// worker has its own copies of the capture, the arguments and done, as this call returns before it
// finishes.
void McpTools::storeImage(std::function<std::optional<QByteArray>()> fetchBytes, ImageCapture capture,
                          const Json& arguments, Done done)
{
    QPointer<McpTools> self(this);
    CaptureSink* sink = &m_parts.sink;
    m_workers.start([self, sink, fetchBytes = std::move(fetchBytes), capture, arguments, done]() mutable {
        // Replies are queued to this object, so done never runs on the worker. Qt drops the queued
        // call if the object is destroyed first.
        const auto answer = [&](Json reply) {
            QMetaObject::invokeMethod(self, [done, reply = std::move(reply)] { done(reply); }, Qt::QueuedConnection);
        };
        const std::optional<QByteArray> bytes = fetchBytes();
        if (!bytes)
            return answer(errorResult(
                QStringLiteral("Couldn't download an image from that URL (unsafe host, too large, or not an image)")));
        // The extension for the file name is the one validateImage returns for the bytes, so it
        // must run before writeImageFile.
        const auto extension = sink->validateImage(*bytes);
        if (!extension.ok())
            return answer(errorResult(extension.error().description()));
        const auto path = sink->writeImageFile(*bytes, extension.value());
        if (!path.ok())
            return answer(errorResult(QStringLiteral("Couldn't save the image")));
        capture.filePath = path.value();
        capture.fileName = QFileInfo(path.value()).fileName();
        // awaitSave starts its timer here, so the 10 seconds of kImageWaitMs cover the pipeline's
        // save but not the download or the file write.
        QMetaObject::invokeMethod(self, [self, sink, capture, arguments, done] {
            const QString failure = QStringLiteral("Couldn't save the image");
            // A save that fails leaves no file behind.
            auto removeFile = [file = capture.filePath] { QFile::remove(file); };
            // Running out of time does not remove the file, since the save may still succeed. Only
            // a save that reports failure does, even when the client has already been answered.
            sink->saveImage(capture, self->awaitSave(kImageWaitMs, arguments, failure, done, removeFile));
        }, Qt::QueuedConnection);
    });
}

McpTools::Json McpTools::saveNote(const Json& arguments)
{
    // Trimming comes before the size checks, so surrounding whitespace neither counts towards the
    // limit nor makes a blank note acceptable.
    const QString body = trimmed(text(member(arguments, "body")).value_or(QString()));
    if (body.isEmpty())
        return errorResult(QStringLiteral("Missing note body"));
    if (utf8Size(body) > 100'000)
        return errorResult(QStringLiteral("Note is too long"));
    const QString title = trimmed(text(member(arguments, "title")).value_or(QString()));
    if (utf8Size(title) > 500)
        return errorResult(QStringLiteral("Title is too long"));
    if (!collectionNameFits(arguments))
        return errorResult(kCollectionNameTooLong);

    // The note is inserted with its text and saved once: a failure leaves nothing.
    os::Context& context = m_parts.context;
    auto* clip = context.insert<store::Clip>();
    clip->setId(QUuid::createUuid());
    clip->setKind(store::ClipKind::Note);
    clip->setCreatedAt(m_parts.clock.now());
    clip->setNote(body);
    if (!title.isEmpty())
        clip->setTitle(title);
    if (!context.save().ok()) {
        // Drops the inserted clip from the shared context, so that a later save does not write it
        // after the client was told it failed.
        context.rollback();
        return errorResult(QStringLiteral("Couldn't save the note"));
    }
    const os::ObjectID noteID = clip->objectID();
    const QUuid id = *clip->id();
    // Passing no missing-target message makes a collection optional: a note without one is simply
    // not filed.
    if (auto refused = fileIntoRequestedCollection(clip, arguments, std::nullopt))
        return std::move(*refused);
    // Later, on this thread: the smart collections the note matches, then
    // its tags and summary.
    const bool analyse = !store::NoteBlock::structure(clip->note()).isEmpty();
    QPointer<McpTools> self(this);
    // Queued so that the client's answer does not wait for this work. It carries the note's object
    // id rather than the clip pointer, because the clip may be gone by the time it runs.
    QMetaObject::invokeMethod(this, [self, noteID, analyse] {
        if (!self)
            return;
        if (const auto& autoAdd = store::hooksOf(self->m_parts.context).smartAutoAdd)
            autoAdd(noteID, self->m_parts.context);
        if (analyse && self->m_parts.hooks.analyzeNote)
            self->m_parts.hooks.analyzeNote(noteID);
    }, Qt::QueuedConnection);
    // The clip is looked up again after filing, and the answer describes what the library then
    // holds.
    store::Clip* saved = store::fetchClip(id, context);
    return saved ? textResult(Json{{"saved", true}, {"clip", clipRecord(*saved)}})
                 : errorResult(QStringLiteral("Couldn't save the note"));
}

} // namespace kovi::servers

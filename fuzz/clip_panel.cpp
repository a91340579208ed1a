// The bodies a browser extension posts to "/clip/state" and "/clip/update":
// the clip id and the edit read on the server thread, then the edit applied
// to a clip of a small library and the clip's state described, as the GUI
// thread does. The library is made again every few hundred inputs, so that
// what the edits add does not pile up.
#include "FuzzLibrary.h"
#include "FuzzSupport.h"
#include "platform/BoundedJson.h"
#include "servers/ClipPanel.h"
#include "store/ClipOperations.h"

using namespace kovi;
using namespace kovi::servers;

namespace {

std::unique_ptr<fuzz::FuzzLibrary> library;
int runs = 0;

qsizetype utf8Size(const QString& text) { return text.toUtf8().size(); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!library || ++runs % 256 == 0)
        library = std::make_unique<fuzz::FuzzLibrary>(QStringLiteral("here"));
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    // Without a GUI object the panel answers nothing past the reading.
    ClipPanel panel(library->store->mainContext(), library->clock, nullptr);
    panel.handleClipPanel(body, false, ReplyChannel{});
    panel.handleClipPanel(body, true, ReplyChannel{});

    const auto json = parseBoundedJson(body);
    if (!json.is_object())
        return 0;
    const auto edit = ClipEdit::fromJson(json);
    if (!edit)
        return 0;
    for (const QStringList* titles : {&edit->addTags, &edit->removeTags}) {
        KOVI_FUZZ_CHECK(titles->size() <= ClipEdits::kMaxListEntries);
        for (const QString& title : *titles)
            KOVI_FUZZ_CHECK(!title.trimmed().isEmpty() && utf8Size(title) <= ClipEdits::kMaxTitleBytes);
    }
    for (const QList<CollectionRef>* refs : {&edit->addCollections, &edit->removeCollections}) {
        KOVI_FUZZ_CHECK(refs->size() <= ClipEdits::kMaxListEntries);
        for (const CollectionRef& ref : *refs)
            KOVI_FUZZ_CHECK(!ref.title.isEmpty() && utf8Size(ref.title) <= ClipEdits::kMaxTitleBytes);
    }
    KOVI_FUZZ_CHECK(!edit->note || utf8Size(*edit->note) <= ClipEdits::kMaxNoteBytes * 3);

    os::Context& context = library->store->mainContext();
    auto* clip = dynamic_cast<store::Clip*>(context.existingObject(library->clips.first()));
    KOVI_FUZZ_CHECK(clip);
    (void)ClipEdits::apply(*edit, clip, context);
    const std::string state = ClipEdits::clipState(clip).dump();
    KOVI_FUZZ_CHECK(!state.empty());
    return 0;
}

// Web pages read for link previews: meta tags, title, icon links, embed
// images, a post's first paragraph, and addresses resolved against the page.
#include "FuzzSupport.h"
#include "web/PageMetadata.h"

using namespace kovi::web;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    kovi::fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The input is raw bytes with no promise of valid text, so the same body goes to readers that
    // take bytes and, once decoded, to those that take text.
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const PageMetadata metadata = LinkPreview::parseMetadata(body);
    // A title that holds no text has to come back as no value; an empty string here counts as a
    // failure.
    if (metadata.title)
        KOVI_FUZZ_CHECK(!metadata.title->isEmpty());
    if (metadata.description)
        KOVI_FUZZ_CHECK(!metadata.description->isEmpty());
    const QString text = decodeBody(body);
    (void)LinkPreview::iconHref(text);
    const LinkPreview::DeclaredIcons icons = LinkPreview::declaredIcons(text);
    // One limit holds for both sources of icons, the page's own markup and the body read as a
    // manifest.
    KOVI_FUZZ_CHECK(icons.icons.size() <= size_t(LinkPreview::kMaxDeclaredIcons));
    KOVI_FUZZ_CHECK(LinkPreview::manifestIconSources(body).size() <= size_t(LinkPreview::kMaxDeclaredIcons));
    (void)LinkPreview::embeddedMediaImage(text);
    (void)LinkPreview::firstParagraphText(text);
    (void)LinkPreview::metaName(text, QStringLiteral("description"));
    (void)truncateGraphemes(text, 40);
    if (metadata.image)
        (void)LinkPreview::resolveURL(*metadata.image, QUrl(QStringLiteral("https://example.com/a/b.html")));
    return 0;
}

#include "LibrarySearch.h"

#include "TextTokens.h"
#include "analysis/clip/ClipModel.h"
#include "store/ClipPrefetch.h"

namespace kovi::search {

namespace {

QStringList collectionTitles(const store::Clip& clip)
{
    QStringList titles;
    for (store::ClipCollection* c : clip.clipCollections())
        if (auto t = c->title())
            titles << *t;
    return titles;
}

} // namespace

LibrarySearch::LibrarySearch(SearchIndex& index, analysis::ClipModel* clipModel, QObject* parent)
    : QObject(parent), m_index(index), m_clipModel(clipModel)
{
    m_worker.setMaxThreadCount(1);
}

LibrarySearch::~LibrarySearch()
{
    m_worker.waitForDone();
}

const ScoredDoc& LibrarySearch::documentOf(store::Clip& clip)
{
    const QString title = clip.title().value_or(QString());
    const QString ocr = clip.ocrText().value_or(QString());
    const QStringList tags = clip.tagTitles();
    const QStringList collections = collectionTitles(clip);
    const size_t signature = qHashMulti(0, title, ocr, tags, collections);
    CachedDoc& cached = m_docs[clip.objectID()];
    if (cached.signature != signature || cached.doc.tokens.isEmpty()) {
        const QString text = QStringList{title, ocr, tags.join(QLatin1Char(' ')), collections.join(QLatin1Char(' '))}
                                 .join(QLatin1Char(' '));
        // The index's vocabulary, so that its document frequencies apply.
        TokenVocabulary& vocabulary = m_index.vocabulary();
        cached.signature = signature;
        cached.doc.tokens = TokenBag::from(lemmaTokens(m_index.analyzer(), text), vocabulary);
        cached.doc.titleLower = title.toLower();
        cached.doc.collectionTitlesLower.clear();
        for (const QString& t : collections)
            cached.doc.collectionTitlesLower << t.toLower();
    }
    return cached.doc;
}

void LibrarySearch::searchClips(const QString& query, int limit, const std::optional<os::ObjectID>& collection,
                                bool includeSubcollections, os::Context& context,
                                std::function<void(Result<QList<Row>>)> done)
{
    const QString q = query.trimmed();
    if (q.isEmpty() || limit < 1) {
        done(QList<Row>{});
        return;
    }
    analysis::ClipModel* model = m_clipModel && m_clipModel->isAvailable() ? m_clipModel : nullptr;
    m_worker.start([this, q, limit, collection, includeSubcollections, &context, model, done = std::move(done)]() mutable {
        std::optional<std::vector<float>> vector = model ? model->encodeText(q) : std::nullopt;
        QMetaObject::invokeMethod(this, [=, &context, vector = std::move(vector)] {
            // The clips are read on the GUI thread after the wait, as they are now.
            QList<store::Clip*> clips;
            if (collection) {
                auto* c = dynamic_cast<store::ClipCollection*>(context.existingObject(*collection));
                const QSet<store::Clip*> scope = !c ? QSet<store::Clip*>{} : includeSubcollections ? c->allClips() : c->clipSet();
                for (store::Clip* clip : scope)
                    clips << clip;
                std::sort(clips.begin(), clips.end(),
                          [](store::Clip* a, store::Clip* b) { return a->objectID().rowId() < b->objectID().rowId(); });
            } else {
                auto all = context.fetch<store::Clip>();
                if (!all.ok()) {
                    done(all.error());
                    return;
                }
                clips = all.value();
            }
            // Documents read every clip's tags and collection titles.
            store::prefetchClipRelations(context, clips, store::ClipRelation::Tags | store::ClipRelation::Collections);
            done(rank(q, limit, clips, vector));
        });
    });
}

QList<LibrarySearch::Row> LibrarySearch::rank(const QString& query, int limit, const QList<store::Clip*>& clips,
                                              const std::optional<std::vector<float>>& vector)
{
    // Fill the document cache first: inserting into it moves its entries, so
    // pointers are taken only once no clip is left to add.
    for (store::Clip* clip : clips)
        documentOf(*clip);
    std::vector<const ScoredDoc*> docs;
    docs.reserve(size_t(clips.size()));
    for (store::Clip* clip : clips)
        docs.push_back(&m_docs.constFind(clip->objectID())->doc);
    QList<Row> rows;
    m_index.read([&](const SearchIndex::Data& data) {
        QList<os::ObjectID> ids;
        for (store::Clip* clip : clips)
            ids << clip->objectID();
        const std::vector<float> similarities = similaritiesBySlot(data, vector);
        const PreparedQuery prepared(query, lemmaTokens(m_index.analyzer(), query), data.vocabulary);
        for (qsizetype i = 0; i < clips.size(); ++i) {
            const double kw = prepared.keywordScore(*docs[size_t(i)], data.stats);
            if (auto score = hybridScore(kw, similarityOf(data, similarities, ids[i])))
                rows.append({ids[i], *score});
        }
    });
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.score > b.score; });
    return rows.mid(0, limit);
}

} // namespace kovi::search

/*
 * Turns a search into a new smart collection, or replaces the query of an existing one. The search
 * arrives through openCreate or openUpdate and becomes a list of chips, while text still in the
 * field is parsed into readings the user can pick. Edits restart a delayed count of matching
 * clips, and generation numbers drop answers that a later edit has overtaken. Saving commits the
 * field text and builds one query from the chips; it then either inserts a collection with its
 * first clips, or stores the query and asks for a refill. Clips are kept between callbacks as
 * object IDs, not pointers.
 */
#include "SmartCollectionSheet.h"

#include "CollectionColors.h"
#include "CollectionIcon.h"
#include "platform/Calendar.h"
#include "platform/objectstore/PersistentStore.h"
#include "search/StoredQueryRules.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "store/DeepLink.h"

#include <QPointer>

namespace kovi::collections {

namespace {

enum class SheetError { collectionGone = 1 };
constexpr const char* errorDomain(SheetError) { return "kovi"; }

const QString kDefaultColor = QStringLiteral("#0A84FF");
// The icon a fresh sheet starts with. It is separate from CollectionIcon::kDefaultIcon, the name
// that pickIcon turns into "no icon".
const QString kDefaultIcon = QStringLiteral("bolt");

QString chipKindLabel(const search::SmartDraftChip& chip)
{
    // A chip without a token is labelled as text whatever its case says, which also lets the
    // switch below dereference the token.
    if (chip.chipCase() == search::SmartDraftChip::Case::Text || !chip.searchToken())
        return QStringLiteral("Text");
    // There is no default label, so a compiler that warns about enum switches can point out a
    // newly added kind. Until it is handled here, such a kind gets the empty label at the end.
    switch (chip.searchToken()->kindOfToken()) {
    case search::SearchToken::Case::Tag:
        return QStringLiteral("Tag");
    case search::SearchToken::Case::Collection:
        return QStringLiteral("Collection");
    case search::SearchToken::Case::Source:
        return QStringLiteral("Source");
    case search::SearchToken::Case::DateRange:
        return QStringLiteral("Date");
    case search::SearchToken::Case::Kind:
        return QStringLiteral("Type");
    }
    return {};
}

bool isTagChip(const search::SmartDraftChip& chip)
{
    return chip.searchToken() && chip.searchToken()->is(search::SearchToken::Case::Tag);
}

// Builds the one row shape that both the chips and the readings use. The id is the key that
// removeChip and appendChip compare, so it has to reach the view unchanged.
QVariantMap chipRow(const search::SmartDraftChip& chip)
{
    const QString icon = chip.iconName([](const QString& host) { return CollectionIcon::iconNameForHost(host); });
    return QVariantMap{{"id", chip.id()},
                       {"text", chip.displayText()},
                       {"name", chip.label()},
                       {"icon", icon},
                       // Collection icons (site brands included) draw from the
                       // icon table; other symbols are the window's.
                       {"glyph", CollectionIcon::isAvailable(icon) ? CollectionIcon::glyph(icon) : QString()},
                       {"kindLabel", chipKindLabel(chip)},
                       {"isTag", isTagChip(chip)}};
}

// Reduces clips to IDs that can be kept after the callback returns. finishSave looks them up again
// and drops those deleted since.
QList<os::ObjectID> objectIDs(const QList<store::Clip*>& clips)
{
    QList<os::ObjectID> ids;
    ids.reserve(clips.size());
    for (const store::Clip* clip : clips)
        ids << clip->objectID();
    return ids;
}

} // namespace

// Wraps the engine in plain functions, so the sheet itself does not depend on it. The engine is
// held through a QPointer, and a call made after its destruction does nothing. The context is
// captured by reference and must outlive the returned functions.
SmartCollectionSheet::Services SmartCollectionSheet::Services::of(search::SmartCollections& engine, os::Context& context)
{
    Services s;
    QPointer<search::SmartCollections> guarded(&engine);
    s.candidates = [guarded](const store::StoredSearchQuery& query, const QSet<os::ObjectID>& excluding,
                             bool includeDisplay, std::function<void(search::SmartCollections::Candidates)> done) {
        if (guarded)
            guarded->candidates(query, excluding, includeDisplay, std::move(done));
    };
    s.refill = [guarded, &context](const os::ObjectID& id, std::function<void(Status)> done) {
        if (guarded)
            guarded->refill(id, context, std::move(done));
    };
    return s;
}

SmartCollectionSheet::SmartCollectionSheet(os::Context& context, Clock& clock, const search::LanguageAnalyzer& analyzer,
                                           Services services, QObject* parent)
    : QObject(parent), m_context(context), m_clock(clock), m_tags(analyzer), m_hosts(clock),
      m_services(std::move(services))
{
    // The row models follow these two signals and nothing else, so code that changes m_chips or
    // m_readings has to emit the matching one or the view keeps the old rows.
    connect(this, &SmartCollectionSheet::conditionChanged, this, [this] { m_chipRows.setEntries(chipRows()); });
    connect(this, &SmartCollectionSheet::readingsChanged, this, [this] { m_readingRows.setEntries(readingRows()); });
    resetFields();
    // resetFields emits nothing, so the models are filled by hand this first time.
    m_chipRows.setEntries(chipRows());
    m_readingRows.setEntries(readingRows());
}

// Looks the collection up afresh on every call instead of keeping a pointer, because it can be
// deleted while the sheet is open. Null therefore means either that a new collection is being made
// or that the edited one is gone; finishSave tells the two apart with isUpdating.
store::ClipCollection* SmartCollectionSheet::updatingCollection() const
{
    if (m_updatingURI.isEmpty())
        return nullptr;
    auto* c = store::collectionForEntityID(m_updatingURI, m_context);
    return c && !c->isDeleted() ? c : nullptr;
}

// Puts the fields back to those of an unused sheet without emitting. The openers add their own
// values afterwards, and seed then sends the signals once everything is in place.
void SmartCollectionSheet::resetFields()
{
    m_updatingURI.clear();
    m_scopeNotice.reset();
    m_title.clear();
    m_colorHex = kDefaultColor;
    m_iconName = kDefaultIcon;
    m_iconFilter.clear();
    m_working = false;
    m_errorText.reset();
    m_chips.clear();
    m_fieldText.clear();
    m_readings.clear();
    m_matchCount.reset();
    m_additionsCount.reset();
    m_matchedClips.clear();
    m_countedQuery.reset();
    m_counting = false;
    // The generations keep growing so that answers for an earlier opening
    // are dropped.
    ++m_countGeneration;
    ++m_readingsGeneration;
}

void SmartCollectionSheet::openCreate(const QString& text, const QList<search::SearchToken>& tokens,
                                      const std::optional<QString>& scopeNotice)
{
    // Has to come first, because it also clears the scope notice set on the next line.
    resetFields();
    m_scopeNotice = scopeNotice;
    seed(text, tokens);
}

void SmartCollectionSheet::openUpdate(const QString& collectionURI)
{
    auto* c = store::collectionForEntityID(collectionURI, m_context);
    // The checks run before anything is reset, so a collection that is missing, deleted or without
    // a readable query leaves the sheet as it was.
    const auto query = c && !c->isDeleted() ? c->storedQuery() : std::nullopt;
    if (!query)
        return;
    resetFields();
    // Set before seed, whose signals and count already depend on whether the sheet is updating.
    m_updatingURI = collectionURI;
    seed(query->text, search::searchTokens(*query, m_context));
}

// The last step of both openers. The chips and m_open are set before the first signal, so that
// listeners see one consistent state.
void SmartCollectionSheet::seed(const QString& text, const QList<search::SearchToken>& tokens)
{
    m_chips = search::draftChips(text, tokens);
    m_open = true;
    emit openChanged();
    emit fieldsChanged();
    emit iconFilterChanged();
    emit conditionChanged();
    // Needed here because resetFields cleared the readings silently. With an empty field and no
    // readings, refreshReadings sends nothing, and rows from an earlier opening would stay.
    emit readingsChanged();
    refreshReadings();
    refreshCount();
}

QString SmartCollectionSheet::sheetTitle() const
{
    if (m_updatingURI.isEmpty())
        return QStringLiteral("New Smart Collection");
    const store::ClipCollection* c = updatingCollection();
    const auto title = c ? c->title() : std::nullopt;
    return QStringLiteral("Update ") + (title && !title->isEmpty() ? *title : QStringLiteral("Smart Collection"));
}

QString SmartCollectionSheet::saveTitle() const
{
    return isUpdating() ? QStringLiteral("Update") : QStringLiteral("Create");
}

void SmartCollectionSheet::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit fieldsChanged();
    emit conditionChanged(); // canSave
}

void SmartCollectionSheet::setColorHex(const QString& hex)
{
    if (hex == m_colorHex)
        return;
    m_colorHex = hex;
    emit fieldsChanged();
}

// The default icon is stored as no icon at all, the same as an empty name; the glyph and shown
// name are then worked out from the empty optional.
void SmartCollectionSheet::pickIcon(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(CollectionIcon::kDefaultIcon))
        m_iconName.reset();
    else
        m_iconName = name;
    emit fieldsChanged();
}

QString SmartCollectionSheet::iconGlyph() const { return CollectionIcon::glyph(m_iconName); }

QString SmartCollectionSheet::shownIconName() const { return CollectionIcon::resolvedName(m_iconName); }

QStringList SmartCollectionSheet::palette() const { return collectionColorPalette(); }

void SmartCollectionSheet::setIconFilter(const QString& filter)
{
    if (filter == m_iconFilter)
        return;
    m_iconFilter = filter;
    emit iconFilterChanged();
}

QVariantList SmartCollectionSheet::iconSections() const
{ return CollectionIcon::pickerSections(m_iconFilter); }

// The condition.

QStringList SmartCollectionSheet::knownHosts() { return m_hosts.hosts(m_context); }

// Made anew for each parse so that it carries the clock's current time. The hosts are passed in
// because the delayed count uses the list gathered when it was scheduled.
search::DraftContext SmartCollectionSheet::draftContext(const QStringList& hosts)
{
    return search::DraftContext{m_context, m_tags, hosts, m_clock.now(), Calendar::current()};
}

QVariantList SmartCollectionSheet::chipRows() const
{
    QVariantList rows;
    for (const auto& chip : m_chips)
        rows << chipRow(chip);
    return rows;
}

QVariantList SmartCollectionSheet::readingRows() const
{
    QVariantList rows;
    for (const auto& reading : m_readings)
        rows << chipRow(reading.chip);
    return rows;
}

QList<search::SearchToken> SmartCollectionSheet::chipTokens() const
{
    QList<search::SearchToken> tokens;
    for (const auto& chip : m_chips) {
        if (chip.searchToken())
            tokens << *chip.searchToken();
    }
    return tokens;
}

// Chips are identified by id: a second one with the same id is refused, and the first keeps its
// place. Nothing is emitted, so the caller must send conditionChanged.
bool SmartCollectionSheet::appendChip(const search::SmartDraftChip& chip)
{
    const QString id = chip.id();
    for (const auto& c : std::as_const(m_chips)) {
        if (c.id() == id)
            return false;
    }
    m_chips << chip;
    return true;
}

// Parses the text and adds whatever chips are new. It does not restart the count; its callers do
// that through the change of field text that follows.
void SmartCollectionSheet::commitText(const QString& text)
{
    auto draft = draftContext(knownHosts());
    for (const auto& chip : search::draftChipsParsing(text, draft))
        appendChip(chip);
    emit conditionChanged();
}

void SmartCollectionSheet::applyReading(const search::SmartDraftCandidate& reading)
{
    // The remaining text and the chip are both taken before setFieldText runs. The reading may be
    // an element of m_readings, which a change of field text can clear, so it must not be used
    // after that.
    const QString rest = search::textRemovingMatchedPhrase(m_fieldText, reading);
    appendChip(reading.chip);
    setFieldText(rest);
    refreshCount();
}

void SmartCollectionSheet::applyReading(int index)
{
    // An index that no longer fits is ignored, as the list may have been replaced since the view
    // drew it.
    if (index >= 0 && index < m_readings.size())
        applyReading(m_readings.at(index));
}

void SmartCollectionSheet::submitField()
{
    // Parses the field now instead of using m_readings, which lag behind typing by
    // kReadingsDelayMs. The first candidate wins; if there is none, the text stays in the field.
    auto draft = draftContext(knownHosts());
    const auto candidates = search::draftCandidates(m_fieldText, draft);
    if (!candidates.isEmpty())
        applyReading(candidates.first());
}

void SmartCollectionSheet::setFieldText(const QString& text)
{
    if (text == m_fieldText)
        return;
    fieldTextChanged(text);
}

// A comma ends a condition: "red, blue" commits "red" and leaves " blue" in the field, while
// "red," leaves it empty. The last part has no comma, so the call to itself goes one level deep.
void SmartCollectionSheet::fieldTextChanged(const QString& text)
{
    if (text.contains(QLatin1Char(','))) {
        const QStringList parts = text.split(QLatin1Char(','));
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            commitText(parts.at(i));
        m_fieldText = text; // so that the last part below counts as a change
        fieldTextChanged(parts.last());
        return;
    }
    m_fieldText = text;
    emit conditionChanged();
    refreshReadings();
    refreshCount();
}

void SmartCollectionSheet::removeChip(const QString& chipID)
{
    m_chips.removeIf([&](const search::SmartDraftChip& c) { return c.id() == chipID; });
    emit conditionChanged();
    refreshCount();
}

// Answers which chips there would be if the pending text were committed, without touching m_chips.
// It has to agree with commitText, because finishSave reuses a count made from this list when the
// saved query is equal to it.
QList<search::SmartDraftChip> SmartCollectionSheet::effectiveChips(const QString& pendingText, const QStringList& hosts)
{
    if (pendingText.trimmed().isEmpty())
        return m_chips;
    QList<search::SmartDraftChip> out = m_chips;
    auto draft = draftContext(hosts);
    for (const auto& chip : search::draftChipsParsing(pendingText, draft)) {
        const QString id = chip.id();
        const bool present = std::any_of(m_chips.cbegin(), m_chips.cend(), [&](const auto& c) { return c.id() == id; });
        if (!present)
            out << chip;
    }
    return out;
}

void SmartCollectionSheet::refreshReadings()
{
    // Raised before the check for an empty field, so that clearing the text also cancels a parse
    // still waiting on the timer.
    const int generation = ++m_readingsGeneration;
    if (m_fieldText.trimmed().isEmpty()) {
        if (!m_readings.isEmpty()) {
            m_readings.clear();
            emit readingsChanged();
        }
        return;
    }
    // The text is copied for the delayed parse. Until that runs, the earlier readings stay
    // visible.
    const QString text = m_fieldText;
    m_clock.singleShot(kReadingsDelayMs, this, [this, generation, text] {
        if (generation != m_readingsGeneration)
            return;
        auto draft = draftContext(knownHosts());
        m_readings = search::draftCandidates(text, draft);
        emit readingsChanged();
    });
}

// Starts a count after a pause in editing. The previous numbers are kept while m_counting is true,
// so the line shows "Counting matches" only when there is no earlier result.
void SmartCollectionSheet::refreshCount()
{
    const int generation = ++m_countGeneration;
    m_counting = true;
    emit countChanged();
    const QString text = m_fieldText;
    const QStringList hosts = knownHosts();
    m_clock.singleShot(kCountDelayMs, this, [this, generation, text, hosts] {
        if (generation != m_countGeneration)
            return;
        const auto query = search::draftQuery(effectiveChips(text, hosts));
        // An empty query is not sent to the engine. The old results are cleared, so that no number
        // from an earlier condition remains.
        if (search::isEmpty(query)) {
            m_matchCount.reset();
            m_additionsCount.reset();
            m_matchedClips.clear();
            m_countedQuery = query;
            m_counting = false;
            emit countChanged();
            return;
        }
        // The generation is checked a second time because the engine may answer long after the
        // timer fired. Capturing this is enough here, since countMatches checks that the sheet
        // still exists before it passes on an engine answer.
        countMatches(query, [this, generation, query](Counted counted) {
            if (generation != m_countGeneration)
                return;
            m_matchedClips = objectIDs(counted.clips);
            // The two numbers have different sources: this one counts the display clips that could
            // still be found, the other the clips the engine would add automatically. countNumber
            // shows the first when creating and the second when updating.
            m_matchCount = int(counted.clips.size());
            m_additionsCount = counted.additions;
            m_countedQuery = query;
            m_counting = false;
            emit countChanged();
        });
    });
}

void SmartCollectionSheet::countMatches(const store::StoredSearchQuery& query, std::function<void(Counted)> done)
{
    // When updating, clips already in the collection and those excluded from it are left out, so
    // the count covers only what would be new. For a new collection the set stays empty.
    QSet<os::ObjectID> excluded;
    if (store::ClipCollection* c = updatingCollection()) {
        for (const store::Clip* clip : c->clips())
            excluded.insert(clip->objectID());
        for (const store::Clip* clip : c->excludedClips())
            excluded.insert(clip->objectID());
    }
    // Without an engine, done is called at once with no clips and zero additions, so callers must
    // cope with an answer that arrives before this method returns.
    if (!m_services.candidates) {
        done({});
        return;
    }
    QPointer<SmartCollectionSheet> self(this);
    // Display clips are requested for a new collection alone; an update shows just the number of
    // additions.
    m_services.candidates(query, excluded, !isUpdating(),
                          [self, done = std::move(done)](search::SmartCollections::Candidates found) {
                              if (!self)
                                  return;
                              Counted counted;
                              for (const os::ObjectID& id : found.display) {
                                  auto* clip = dynamic_cast<store::Clip*>(self->m_context.existingObject(id));
                                  // An ID that no longer resolves gives a null pointer, and the
                                  // cast passes that on, so missing and deleted clips are both
                                  // skipped.
                                  if (clip && !clip->isDeleted())
                                      counted.clips << clip;
                              }
                              counted.additions = int(found.autoAdd.size());
                              done(std::move(counted));
                          });
}

// True when a chip refers to a collection. Such a condition cannot be saved: hasCondition then
// returns false and showCount hides the count.
bool SmartCollectionSheet::collectionNotice() const
{
    const auto tokens = chipTokens();
    return std::any_of(tokens.cbegin(), tokens.cend(),
                       [](const search::SearchToken& t) { return t.is(search::SearchToken::Case::Collection); });
}

bool SmartCollectionSheet::showCount() const
{
    return !collectionNotice() && !(m_chips.isEmpty() && m_fieldText.trimmed().isEmpty());
}

QString SmartCollectionSheet::scopeText() const
{
    // The notice belongs to creation from a scoped search. With a scope called Recipes the text
    // warns that items outside “Recipes” match too.
    if (!m_scopeNotice || isUpdating())
        return {};
    return QStringLiteral("Saving the search only \u2014 items outside \u201C") + *m_scopeNotice +
           QStringLiteral("\u201D match too.");
}

// Lead, number and tail form one line. A new collection with 3 matches reads "Starts with", "3",
// "items"; an update with 1 addition reads "Adds", "1", "more item now". With no additions the
// lead carries the whole message and the other two are empty, so the three methods must keep the
// same conditions.
QString SmartCollectionSheet::countLead() const
{
    if (m_counting && !m_matchCount)
        return QStringLiteral("Counting matches");
    if (isUpdating())
        return m_additionsCount.value_or(0) >= 1 ? QStringLiteral("Adds") : QStringLiteral("No new items to add right now");
    return QStringLiteral("Starts with");
}

QString SmartCollectionSheet::countNumber() const
{
    if (m_counting && !m_matchCount)
        return {};
    if (isUpdating())
        return m_additionsCount.value_or(0) >= 1 ? QString::number(*m_additionsCount) : QString();
    return QString::number(m_matchCount.value_or(0));
}

QString SmartCollectionSheet::countTail() const
{
    if (m_counting && !m_matchCount)
        return {};
    if (isUpdating()) {
        const int n = m_additionsCount.value_or(0);
        return n < 1 ? QString() : n == 1 ? QStringLiteral("more item now") : QStringLiteral("more items now");
    }
    return m_matchCount.value_or(0) == 1 ? QStringLiteral("item") : QStringLiteral("items");
}

// Saving.

bool SmartCollectionSheet::hasCondition() const
{
    if (collectionNotice())
        return false;
    if (!search::isEmpty(search::draftQuery(m_chips)))
        return true;
    // Pending text counts as a condition without being parsed. It may still yield no chips, which
    // is why finishSave checks the query again.
    return !m_fieldText.trimmed().isEmpty();
}

bool SmartCollectionSheet::canSave() const
{
    // A name is required only for a new collection; an update changes the query and leaves the
    // title alone.
    return hasCondition() && (isUpdating() || !m_title.trimmed().isEmpty());
}

void SmartCollectionSheet::save()
{
    if (!m_open || m_working || !canSave())
        return;
    // Stays set until fail, succeed or an empty query clears it, which keeps a second save out
    // while a count or refill is running.
    m_working = true;
    m_errorText.reset();
    emit fieldsChanged();
    // The chips must include the pending text before the query is built. Emptying the field also
    // outdates any running count, so m_countedQuery cannot change under the comparison in
    // finishSave.
    if (!m_fieldText.trimmed().isEmpty()) {
        commitText(m_fieldText);
        setFieldText(QString());
    }
    store::StoredSearchQuery query = search::draftQuery(m_chips);
    // The stored query has to be read here, before saveUpdate overwrites it.
    if (store::ClipCollection* c = updatingCollection()) {
        if (const auto previous = c->storedQuery())
            query = search::carryingUnresolvedTags(query, *previous, m_context);
    }
    finishSave(query);
}

void SmartCollectionSheet::finishSave(const store::StoredSearchQuery& query)
{
    // Reached when the pending text parsed to nothing: the sheet stays open, shows no error and
    // can be saved again.
    if (search::isEmpty(query)) {
        m_working = false;
        emit fieldsChanged();
        return;
    }
    if (isUpdating()) {
        if (store::ClipCollection* c = updatingCollection())
            saveUpdate(c, query);
        else
            fail(Error{SheetError::collectionGone, QStringLiteral("The collection no longer exists.")});
        return;
    }
    // If the last count was for this very query, its clips are used and no new search is needed.
    // Otherwise the matches are fetched first, and m_working stays true until they arrive.
    if (m_countedQuery && *m_countedQuery == query) {
        QList<store::Clip*> clips;
        for (const os::ObjectID& id : std::as_const(m_matchedClips)) {
            auto* clip = dynamic_cast<store::Clip*>(m_context.existingObject(id));
            if (clip && !clip->isDeleted())
                clips << clip;
        }
        saveNew(query, clips);
        return;
    }
    countMatches(query, [this, query](Counted counted) { saveNew(query, counted.clips); });
}

// Stores the query first, since the refill is given only the collection's ID and works from what
// is stored. The sheet closes when the refill has answered without an error.
void SmartCollectionSheet::saveUpdate(store::ClipCollection* collection, const store::StoredSearchQuery& query)
{
    if (const Status s = store::saveSmartQuery(query, collection, m_context); !s) {
        fail(s.error());
        return;
    }
    // Copied so that the later answer reports the collection this save was for.
    const QString uri = m_updatingURI;
    if (!m_services.refill) {
        succeed(uri);
        return;
    }
    QPointer<SmartCollectionSheet> self(this);
    m_services.refill(collection->objectID(), [self, uri](Status s) {
        if (!self)
            return;
        if (s)
            self->succeed(uri);
        else
            self->fail(s.error());
    });
}

void SmartCollectionSheet::saveNew(const store::StoredSearchQuery& query, const QList<store::Clip*>& clips)
{
    auto* c = m_context.insert<store::ClipCollection>();
    c->setTitle(m_title.trimmed());
    c->setColorHex(m_colorHex);
    c->setIconName(m_iconName);
    c->setCreatedAt(m_clock.now());
    c->setSortIndex(store::nextCollectionSortIndex(m_context));
    c->setParent(nullptr);
    c->setSmartQuery(query.toJson());
    // With no clips to add, the new collection is saved directly. Otherwise addClips files them,
    // and the next step saves whatever changes are still pending in the context.
    Status s = clips.isEmpty() ? m_context.save() : store::addClips(clips, {c}, m_context);
    if (s && m_context.hasChanges())
        s = m_context.save();
    if (!s) {
        fail(s.error());
        return;
    }
    succeed(c->objectID().uriString());
}

// Leaves the sheet open with its fields intact and clears m_working, so the user can try again;
// the next save removes the message.
void SmartCollectionSheet::fail(const Error& error)
{
    m_errorText = QStringLiteral("Couldn't save. ") + error.description();
    m_working = false;
    emit fieldsChanged();
}

// The state changes before any signal goes out, and saved comes last, so its listeners find the
// sheet already closed.
void SmartCollectionSheet::succeed(const QString& uri)
{
    m_working = false;
    m_open = false;
    emit fieldsChanged();
    emit openChanged();
    emit saved(uri);
}

void SmartCollectionSheet::cancel()
{
    // Closing a closed sheet emits nothing. The fields are left as they are, because the next
    // opening resets them.
    if (!m_open)
        return;
    m_open = false;
    emit openChanged();
}

} // namespace kovi::collections

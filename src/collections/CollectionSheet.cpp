/*
 * Holds the state of the one sheet that creates, edits and nests collections and files cards into
 * them. The mode is not stored: it follows from which of m_editingURI, m_parentURI and m_clipURIs
 * is filled. Each opener therefore calls reset() first, then sets its own fields and ends with
 * show(). The setters change the fields and emit fieldsChanged, which also rebuilds the rows of
 * existing collections. save() writes through saveEdit() or saveNew(), then closes the sheet or
 * rolls the context back.
 */
#include "CollectionSheet.h"

#include "CollectionColors.h"
#include "CollectionIcon.h"
#include "platform/Clock.h"
#include "store/ClipOperations.h"
#include "store/CollectionOperations.h"
#include "platform/objectstore/PersistentStore.h"
#include "store/DeepLink.h"

#include <QDateTime>

namespace kovi::collections {

CollectionSheet::CollectionSheet(os::Context& context, Hooks hooks, QObject* parent)
    : QObject(parent), m_context(context), m_hooks(std::move(hooks))
{
    // Connected in the constructor, ahead of any outside listener. Qt calls slots in the order of
    // connection, so a directly connected view finds the rows already rebuilt.
    const auto refresh = [this] { m_existingRows.setEntries(existingRows()); };
    connect(this, &CollectionSheet::openChanged, this, refresh);
    connect(this, &CollectionSheet::fieldsChanged, this, refresh);
}

// Collections are kept as URIs and looked up at each use, because one may be deleted while the
// sheet is open. An object marked deleted but not yet saved counts as gone, so callers must expect
// null.
store::ClipCollection* CollectionSheet::collectionAt(const QString& uri) const
{
    if (uri.isEmpty())
        return nullptr;
    auto* c = store::collectionForEntityID(uri, m_context);
    return c && !c->isDeleted() ? c : nullptr;
}

store::ClipCollection* CollectionSheet::editing() const { return collectionAt(m_editingURI); }

// The colour is not cleared, so each opener has to set it; show() then derives the hex text from
// it. The kept drafts survive as well, since openFiling() reads them.
void CollectionSheet::reset()
{
    m_editingURI.clear();
    m_parentURI.clear();
    m_clipURIs.clear();
    m_draft.clear();
    m_title.clear();
    m_iconName.reset();
    m_selectedExisting.clear();
    m_excludedCount = 0;
    m_iconFilter.clear();
}

void CollectionSheet::show()
{
    m_hexText = m_colorHex;
    m_open = true;
    emit openChanged();
    emit fieldsChanged();
    emit iconFilterChanged();
}

// Runs after a save as well as a cancel. Only a sheet opened with a draft key leaves a draft, and
// it replaces the earlier one under that key.
void CollectionSheet::close()
{
    if (!m_draft.isEmpty())
        m_drafts.insert(m_draft, Draft{m_title, m_colorHex, m_clipURIs});
    m_open = false;
    emit openChanged();
}

void CollectionSheet::openCreate(const QString& colorHex)
{
    reset();
    m_colorHex = colorHex;
    show();
}

void CollectionSheet::openEdit(const QString& collectionURI)
{
    // Looked up before reset(), so an unknown or deleted collection leaves the sheet as it was.
    store::ClipCollection* c = collectionAt(collectionURI);
    if (!c)
        return;
    reset();
    m_editingURI = collectionURI;
    m_title = c->title().value_or(QString());
    m_colorHex = c->colorHex().value_or(QStringLiteral("#0A84FF"));
    m_iconName = c->iconName();
    // A count taken at opening; exclusions made elsewhere while the sheet is open do not change
    // it.
    m_excludedCount = int(c->excludedClips().size());
    show();
}

void CollectionSheet::openSubCollection(const QString& parentURI)
{
    store::ClipCollection* parent = collectionAt(parentURI);
    if (!parent)
        return;
    reset();
    m_parentURI = parentURI;
    // A new sub-collection starts in its parent's colour.
    m_colorHex = parent->colorHex().value_or(QStringLiteral("#FF3B30"));
    show();
}

void CollectionSheet::openFiling(const QStringList& clipURIs, const QString& draft)
{
    // An unknown key gives a default Draft. The empty key is never stored by close(), so it gives
    // one too.
    const Draft kept = m_drafts.value(draft);
    reset();
    m_draft = draft;
    m_clipURIs = clipURIs;
    // A name typed for other cards is not offered for these; the colour is.
    if (kept.clipURIs == clipURIs)
        m_title = kept.title;
    m_colorHex = kept.colorHex;
    show();
}

QString CollectionSheet::sheetTitle() const
{
    // Editing is tested first, then the parent, then the cards; saveTitle() and parentLine() also
    // let editing win.
    if (!m_editingURI.isEmpty())
        return QStringLiteral("Edit Collection");
    if (!m_parentURI.isEmpty())
        return QStringLiteral("New Sub-collection");
    if (m_clipURIs.isEmpty())
        return QStringLiteral("New Collection");
    if (m_clipURIs.size() == 1)
        return QStringLiteral("Add to a collection");
    return QStringLiteral("Add %1 cards to a collection").arg(m_clipURIs.size());
}

QString CollectionSheet::parentLine() const
{
    if (m_parentURI.isEmpty() || !m_editingURI.isEmpty())
        return {};
    // A parent that has been deleted or has no title reads "in collection".
    const store::ClipCollection* parent = collectionAt(m_parentURI);
    return QStringLiteral("in ") + (parent && parent->title() ? *parent->title() : QStringLiteral("collection"));
}

QString CollectionSheet::saveTitle() const
{
    if (!m_editingURI.isEmpty())
        return QStringLiteral("Save");
    return m_clipURIs.isEmpty() ? QStringLiteral("Create") : QStringLiteral("Add");
}

void CollectionSheet::setTitle(const QString& title)
{
    // An unchanged value emits nothing, which spares the row rebuild and ends any loop with a text
    // field bound both ways.
    if (title == m_title)
        return;
    m_title = title;
    emit fieldsChanged();
}

void CollectionSheet::setColorHex(const QString& hex)
{
    // Both values are compared because the hex field may hold half-typed text. With "#FF3B30" set
    // and "#12" typed, picking the same swatch again must still put the field right.
    if (hex == m_colorHex && m_hexText == hex)
        return;
    m_colorHex = hex;
    m_hexText = hex;
    emit fieldsChanged();
}

void CollectionSheet::setHexText(const QString& text)
{
    if (text == m_hexText)
        return;
    m_hexText = text;
    // A new valid colour is taken, and the field then shows it.
    if (const auto hex = normalizedHex(text); hex && *hex != m_colorHex) {
        m_colorHex = *hex;
        m_hexText = *hex;
    }
    emit fieldsChanged();
}

void CollectionSheet::submitHex()
{
    // A valid entry was already taken by setHexText(), so this only replaces leftover text with
    // the colour in force.
    m_hexText = m_colorHex;
    emit fieldsChanged();
}

void CollectionSheet::pickPanelColor(const QColor& color)
{
    if (const auto hex = colorHexString(color))
        setColorHex(*hex);
}

void CollectionSheet::pickIcon(const QString& name)
{
    // The default icon is stored as no icon; resolvedName() turns that back into "folder" for
    // drawing.
    if (name.isEmpty() || name == QLatin1String(CollectionIcon::kDefaultIcon))
        m_iconName.reset();
    else
        m_iconName = name;
    emit fieldsChanged();
}

QString CollectionSheet::iconGlyph() const { return CollectionIcon::glyph(m_iconName); }

QString CollectionSheet::shownIconName() const { return CollectionIcon::resolvedName(m_iconName); }

QString CollectionSheet::glyphFor(const QString& name) const { return CollectionIcon::glyph(name); }

// The qualified name is needed, as the plain one would find this member.
bool CollectionSheet::isCustomColor() const { return collections::isCustomColor(m_colorHex); }

bool CollectionSheet::canSave() const
{
    // A title of blanks is no name. When filing, a ticked collection is enough without a name; a
    // name and ticks together file the cards into all of them.
    const bool named = !m_title.trimmed().isEmpty();
    if (!m_editingURI.isEmpty())
        return named;
    return named || (!m_clipURIs.isEmpty() && !m_selectedExisting.isEmpty());
}

QStringList CollectionSheet::palette() const { return collectionColorPalette(); }

bool CollectionSheet::isSmart() const
{
    const store::ClipCollection* c = editing();
    return c && c->isSmart();
}

bool CollectionSheet::queryReadable() const
{
    // Can be false while isSmart() is true, so the two are asked separately.
    const store::ClipCollection* c = editing();
    return c && c->storedQuery().has_value();
}

QString CollectionSheet::summary() const
{
    const store::ClipCollection* c = editing();
    // Without a query or without the hook there is no text to show.
    if (!c || !c->storedQuery() || !m_hooks.smartSummary)
        return {};
    return m_hooks.smartSummary(*c);
}

QString CollectionSheet::excludedText() const
{
    return QStringLiteral("%1 removed item%2 kept out").arg(m_excludedCount).arg(m_excludedCount == 1 ? "" : "s");
}

QVariantList CollectionSheet::existingRows() const
{
    // The list belongs to filing only; in the other modes no fetch is made.
    if (m_clipURIs.isEmpty())
        return {};
    auto fetched = m_context.fetch<store::ClipCollection>(
        {}, {{QStringLiteral("sortIndex"), true}, {QStringLiteral("createdAt"), true}});
    if (!fetched.ok())
        return {};
    QVariantList rows;
    // Remembers rows by object address, which relies on the fetch and sortedChildren() giving the
    // same object for the same collection.
    QSet<const store::ClipCollection*> listed;
    auto add = [&](const store::ClipCollection* c, bool isChild) {
        listed.insert(c);
        const QString uri = c->objectID().uriString();
        rows.append(QVariantMap{{"uri", uri},
                                {"title", c->title().value_or(QString())},
                                {"glyph", CollectionIcon::glyph(c->iconName())},
                                {"color", c->colorHex().value_or(QString())},
                                {"isChild", isChild},
                                {"selected", m_selectedExisting.contains(uri)}});
    };
    // Each top-level collection is followed at once by its children, in the order sortedChildren()
    // gives.
    for (const store::ClipCollection* c : fetched.value()) {
        if (c->parent())
            continue;
        add(c, false);
        for (const store::ClipCollection* child : c->sortedChildren())
            add(child, true);
    }
    // Picks up what the first pass did not reach, such as a child of a child, so that it can still
    // be chosen. It is shown without the child mark.
    for (const store::ClipCollection* c : fetched.value()) {
        if (!listed.contains(c))
            add(c, false);
    }
    return rows;
}

void CollectionSheet::toggleExisting(const QString& uri)
{
    // remove() returns false when the URI was not in the set, and only then is it added.
    if (!m_selectedExisting.remove(uri))
        m_selectedExisting.insert(uri);
    emit fieldsChanged();
}

void CollectionSheet::setIconFilter(const QString& filter)
{
    if (filter == m_iconFilter)
        return;
    m_iconFilter = filter;
    emit iconFilterChanged();
}

QVariantList CollectionSheet::iconSections() const
{ return CollectionIcon::pickerSections(m_iconFilter); }

bool CollectionSheet::saveEdit(store::ClipCollection* c)
{
    // A blank name keeps the old title. A failed save leaves the changes pending here, and save()
    // rolls them back.
    const QString name = m_title.trimmed();
    if (!name.isEmpty())
        c->setTitle(name);
    c->setColorHex(m_colorHex);
    c->setIconName(m_iconName);
    if (m_context.hasChanges() && !m_context.save())
        return false;
    return true;
}

bool CollectionSheet::saveNew()
{
    QList<store::ClipCollection*> targets;
    // A collection deleted since it was ticked is skipped without failing the save.
    for (const QString& uri : std::as_const(m_selectedExisting)) {
        if (auto* c = collectionAt(uri))
            targets << c;
    }
    const QString name = m_title.trimmed();
    if (!name.isEmpty()) {
        auto* c = m_context.insert<store::ClipCollection>();
        c->setTitle(name);
        c->setColorHex(m_colorHex);
        c->setIconName(m_iconName);
        c->setCreatedAt(QDateTime::currentDateTimeUtc());
        c->setSortIndex(store::nextCollectionSortIndex(m_context));
        // Keeps the nesting to one level below the top: under a parent B that itself lies in A,
        // the new collection goes into A. The smart test comes after this step so that it judges
        // the final parent; under a smart one the new collection goes to the top level.
        store::ClipCollection* parent = collectionAt(m_parentURI);
        if (parent && parent->parent())
            parent = parent->parent();
        if (parent && parent->isSmart())
            parent = nullptr;
        c->setParent(parent);
        // Saved before any card is added, because a collection with a temporary ID cannot be filed
        // into.
        if (!m_context.save())
            return false;
        targets << c;
    }
    QList<store::Clip*> clips;
    for (const QString& uri : std::as_const(m_clipURIs)) {
        // The entity name must be checked before the static_cast below, since a URI can name an
        // object of another type. Cards that no longer exist are passed over. In a plain creation
        // the list stays empty, and addClips() still decides the result.
        const auto id = m_context.store().objectIDForURI(uri);
        if (!id || id->entityName() != QLatin1String(store::Clip::entityName))
            continue;
        if (auto* clip = static_cast<store::Clip*>(m_context.existingObject(*id)); clip && !clip->isDeleted())
            clips << clip;
    }
    // Many cards are filed with one save.
    return store::addClips(clips, targets, m_context).ok();
}

bool CollectionSheet::save()
{
    if (!m_open || !canSave())
        return false;
    bool saved = false;
    if (!m_editingURI.isEmpty()) {
        // A collection deleted during editing gives null here, so the save fails and the sheet
        // stays open.
        store::ClipCollection* c = editing();
        saved = c && saveEdit(c);
    } else {
        saved = saveNew();
        if (saved) {
            // Cleared before close(), which would otherwise keep the saved name in the draft and
            // offer it again for the same cards.
            m_title.clear();
            m_iconName.reset();
            m_selectedExisting.clear();
        }
    }
    if (saved)
        close();
    else
        // A save that failed leaves nothing pending: a collection inserted
        // but never saved would show in the sidebar under a temporary ID that
        // nothing can be filed into, and the next unrelated save would make it
        // after all. The sheet stays open with what was typed.
        m_context.rollback();
    return saved;
}

// For a filing sheet the typed title and colour are kept as a draft, so cancelling does not lose
// them.
void CollectionSheet::cancel() { close(); }

// Acts on the store at once, not with the sheet's save, so a later cancel does not bring the
// exclusions back.
void CollectionSheet::clearExclusions()
{
    if (store::ClipCollection* c = editing())
        (void)store::clearExclusionsAndSave(c, m_context);
    m_excludedCount = 0;
    emit fieldsChanged();
}

void CollectionSheet::convertToNormal()
{
    // Storing no query is what makes the collection a normal one. Title, colour and icon changes
    // typed in the sheet are not written by this.
    if (store::ClipCollection* c = editing())
        (void)store::saveSmartQuery(std::nullopt, c, m_context);
    close();
}

void CollectionSheet::editQuery()
{
    // Only asks for the query editor by signal; the sheet itself stays open.
    if (!m_editingURI.isEmpty())
        emit editQueryRequested(m_editingURI);
}

} // namespace kovi::collections

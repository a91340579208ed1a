#pragma once
// The smart-collection sheet: turns a search into a new smart collection, or
// replaces the query of an existing one. The condition is a row of chips
// (search tokens and words) plus the text still typed in the condition
// field; after a pause the sheet counts the clips the condition matches
// (creating) or would add (updating). Works on the main context; QML draws.
#include "platform/Clock.h"
#include "platform/EntryRows.h"
#include "platform/Result.h"
#include "platform/objectstore/Context.h"
#include "search/SmartCollections.h"
#include "search/SmartDrafts.h"
#include "store/ClipModel.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace kovi::collections {

class SmartCollectionSheet : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool updating READ isUpdating NOTIFY openChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY openChanged)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY openChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString colorHex READ colorHex WRITE setColorHex NOTIFY fieldsChanged)
    Q_PROPERTY(QString iconName READ iconName WRITE pickIcon NOTIFY fieldsChanged)
    Q_PROPERTY(QString iconGlyph READ iconGlyph NOTIFY fieldsChanged)
    Q_PROPERTY(QString shownIconName READ shownIconName NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList palette READ palette CONSTANT)
    Q_PROPERTY(QString iconFilter READ iconFilter WRITE setIconFilter NOTIFY iconFilterChanged)
    Q_PROPERTY(QVariantList iconSections READ iconSections NOTIFY iconFilterChanged)
    // The condition's chips and the field's readings, as rows that keep their
    // delegates while the person types.
    Q_PROPERTY(QObject* chips READ chipRowsModel CONSTANT)
    Q_PROPERTY(QString fieldText READ fieldText WRITE fieldTextChanged NOTIFY conditionChanged)
    Q_PROPERTY(QObject* readings READ readingRowsModel CONSTANT)
    Q_PROPERTY(bool collectionNotice READ collectionNotice NOTIFY conditionChanged)
    Q_PROPERTY(bool showCount READ showCount NOTIFY conditionChanged)
    Q_PROPERTY(QString scopeText READ scopeText NOTIFY openChanged)
    Q_PROPERTY(QString countLead READ countLead NOTIFY countChanged)
    Q_PROPERTY(QString countNumber READ countNumber NOTIFY countChanged)
    Q_PROPERTY(QString countTail READ countTail NOTIFY countChanged)
    Q_PROPERTY(bool counting READ isCounting NOTIFY countChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY fieldsChanged)
    Q_PROPERTY(bool working READ isWorking NOTIFY fieldsChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY conditionChanged)
public:
    static constexpr int kCountDelayMs = 400;
    static constexpr int kReadingsDelayMs = 150;

    // The engine calls the sheet needs; both answer on the GUI thread.
    struct Services {
        std::function<void(const store::StoredSearchQuery&, const QSet<os::ObjectID>& excluding, bool includeDisplay,
                           std::function<void(search::SmartCollections::Candidates)>)>
            candidates;
        std::function<void(const os::ObjectID& collection, std::function<void(Status)>)> refill;
        // The services of the application's smart collections engine.
        static Services of(search::SmartCollections& engine, os::Context& context);
    };

    SmartCollectionSheet(os::Context& context, Clock& clock, const search::LanguageAnalyzer& analyzer,
                         Services services, QObject* parent = nullptr);

    // A new smart collection from a search (text, tokens and the title of
    // the collection that scoped it).
    void openCreate(const QString& text, const QList<search::SearchToken>& tokens,
                    const std::optional<QString>& scopeNotice);
    // Replacing the stored query of a smart collection.
    Q_INVOKABLE void openUpdate(const QString& collectionURI);

    bool isOpen() const { return m_open; }
    bool isUpdating() const { return !m_updatingURI.isEmpty(); }
    QString sheetTitle() const;
    QString saveTitle() const;
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString colorHex() const { return m_colorHex; }
    void setColorHex(const QString& hex);
    QString iconName() const { return m_iconName.value_or(QString()); }
    void pickIcon(const QString& name);
    QString iconGlyph() const;
    // The icon the sheet draws: the chosen one when it can be drawn, else "folder".
    QString shownIconName() const;
    QStringList palette() const;
    QString iconFilter() const { return m_iconFilter; }
    void setIconFilter(const QString& filter);
    QVariantList iconSections() const;

    const QList<search::SmartDraftChip>& chips() const { return m_chips; }
    QVariantList chipRows() const;
    QObject* chipRowsModel() { return &m_chipRows; }
    QString fieldText() const { return m_fieldText; }
    // Every edit of the condition field.
    void fieldTextChanged(const QString& text);
    const QList<search::SmartDraftCandidate>& readings() const { return m_readings; }
    QVariantList readingRows() const;
    QObject* readingRowsModel() { return &m_readingRows; }
    Q_INVOKABLE void applyReading(int index);
    Q_INVOKABLE void submitField();
    Q_INVOKABLE void removeChip(const QString& chipID);

    // The condition holds a collection, which a stored query cannot keep.
    bool collectionNotice() const;
    bool showCount() const;
    QString scopeText() const;
    QString countLead() const;
    QString countNumber() const;
    QString countTail() const;
    bool isCounting() const { return m_counting; }
    std::optional<int> matchCount() const { return m_matchCount; }
    std::optional<int> additionsCount() const { return m_additionsCount; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    bool isWorking() const { return m_working; }

    bool hasCondition() const;
    bool canSave() const;
    // The save button.
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancel();

signals:
    void openChanged();
    void fieldsChanged();
    void iconFilterChanged();
    void conditionChanged();
    void readingsChanged();
    void countChanged();
    // A collection was created or its query replaced.
    void saved(const QString& collectionURI);

private:
    platform::EntryRows m_chipRows;
    platform::EntryRows m_readingRows;
    struct Counted {
        QList<store::Clip*> clips;
        int additions = 0;
    };
    void resetFields();
    void seed(const QString& text, const QList<search::SearchToken>& tokens);
    search::DraftContext draftContext(const QStringList& hosts);
    QStringList knownHosts();
    QList<search::SearchToken> chipTokens() const;
    bool appendChip(const search::SmartDraftChip& chip);
    void commitText(const QString& text);
    void applyReading(const search::SmartDraftCandidate& reading);
    void setFieldText(const QString& text);
    QList<search::SmartDraftChip> effectiveChips(const QString& pendingText, const QStringList& hosts);
    void refreshReadings();
    void refreshCount();
    void countMatches(const store::StoredSearchQuery& query, std::function<void(Counted)> done);
    void finishSave(const store::StoredSearchQuery& query);
    void saveUpdate(store::ClipCollection* collection, const store::StoredSearchQuery& query);
    void saveNew(const store::StoredSearchQuery& query, const QList<store::Clip*>& clips);
    void fail(const Error& error);
    void succeed(const QString& uri);
    store::ClipCollection* updatingCollection() const;

    os::Context& m_context;
    Clock& m_clock;
    search::TagLemmaCache m_tags;
    search::KnownSourceHosts m_hosts;
    Services m_services;

    bool m_open = false;
    QString m_updatingURI;
    std::optional<QString> m_scopeNotice;
    QString m_title;
    QString m_colorHex;
    std::optional<QString> m_iconName;
    QString m_iconFilter;
    bool m_working = false;
    std::optional<QString> m_errorText;

    QList<search::SmartDraftChip> m_chips;
    QString m_fieldText;
    QList<search::SmartDraftCandidate> m_readings;
    int m_readingsGeneration = 0;
    std::optional<int> m_matchCount;
    std::optional<int> m_additionsCount;
    QList<os::ObjectID> m_matchedClips; // the clips of the last count
    std::optional<store::StoredSearchQuery> m_countedQuery;
    bool m_counting = false;
    int m_countGeneration = 0;
};

} // namespace kovi::collections

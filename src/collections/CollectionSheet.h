#pragma once
// The collection sheet: creates a collection or a sub-collection, edits one
// (name, colour, icon and a smart collection's automatic behaviour) and files
// cards into a new and/or existing collections. Which job it does follows
// from how it was opened. Works on the main context; QML draws it.
#include "platform/EntryRows.h"
#include "platform/objectstore/Context.h"
#include "store/ClipModel.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace kovi::collections {

class CollectionSheet : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY openChanged)
    Q_PROPERTY(QString parentLine READ parentLine NOTIFY openChanged)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY openChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY fieldsChanged)
    Q_PROPERTY(QString colorHex READ colorHex WRITE setColorHex NOTIFY fieldsChanged)
    Q_PROPERTY(QString hexText READ hexText WRITE setHexText NOTIFY fieldsChanged)
    Q_PROPERTY(QString iconName READ iconName WRITE pickIcon NOTIFY fieldsChanged)
    Q_PROPERTY(QString iconGlyph READ iconGlyph NOTIFY fieldsChanged)
    Q_PROPERTY(QString shownIconName READ shownIconName NOTIFY fieldsChanged)
    Q_PROPERTY(bool isCustomColor READ isCustomColor NOTIFY fieldsChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY fieldsChanged)
    Q_PROPERTY(QStringList palette READ palette CONSTANT)
    Q_PROPERTY(bool smart READ isSmart NOTIFY openChanged)
    Q_PROPERTY(bool queryReadable READ queryReadable NOTIFY openChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY openChanged)
    Q_PROPERTY(int excludedCount READ excludedCount NOTIFY fieldsChanged)
    Q_PROPERTY(QString excludedText READ excludedText NOTIFY fieldsChanged)
    // The existing collections a card can be filed into, as rows that keep
    // their delegates while the sheet changes.
    Q_PROPERTY(QObject* existingRows READ existingRowsModel CONSTANT)
    Q_PROPERTY(QString iconFilter READ iconFilter WRITE setIconFilter NOTIFY iconFilterChanged)
    Q_PROPERTY(QVariantList iconSections READ iconSections NOTIFY iconFilterChanged)
public:
    struct Hooks {
        // The one-line summary of a smart collection's stored query; empty
        // when it cannot be read.
        std::function<QString(const store::ClipCollection&)> smartSummary;
    };

    explicit CollectionSheet(os::Context& context, Hooks hooks = {}, QObject* parent = nullptr);

    // Opening the sheet for one of its jobs; each fills the fields first.
    Q_INVOKABLE void openCreate(const QString& colorHex);
    Q_INVOKABLE void openEdit(const QString& collectionURI);
    Q_INVOKABLE void openSubCollection(const QString& parentURI);
    // Filing cards, with the name and colour the same opener's draft
    // ("detail", "selection") was left with last time, cancelled or not; a
    // save empties the name, and so do other cards (the colour stays). Red at
    // first.
    Q_INVOKABLE void openFiling(const QStringList& clipURIs, const QString& draft);

    bool isOpen() const { return m_open; }
    QString sheetTitle() const;
    QString parentLine() const;
    QString saveTitle() const;
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QString colorHex() const { return m_colorHex; }
    // A colour from a swatch or the colour panel; the hex field follows.
    void setColorHex(const QString& hex);
    QString hexText() const { return m_hexText; }
    // Typing in the hex field: a valid colour is taken at once.
    void setHexText(const QString& text);
    // Return in the hex field puts the colour's text back.
    Q_INVOKABLE void submitHex();
    // A colour picked in the colour panel.
    Q_INVOKABLE void pickPanelColor(const QColor& color);
    QString iconName() const { return m_iconName.value_or(QString()); }
    // "folder" (or an empty name) stores no icon.
    void pickIcon(const QString& name);
    QString iconGlyph() const;
    // The icon the sheet draws: the chosen one when it can be drawn, else "folder".
    QString shownIconName() const;
    Q_INVOKABLE QString glyphFor(const QString& name) const;
    bool isCustomColor() const;
    bool canSave() const;
    QStringList palette() const;
    bool isSmart() const;
    bool queryReadable() const;
    QString summary() const;
    int excludedCount() const { return m_excludedCount; }
    QString excludedText() const;

    QVariantList existingRows() const;
    QObject* existingRowsModel() { return &m_existingRows; }
    Q_INVOKABLE void toggleExisting(const QString& uri);

    QString iconFilter() const { return m_iconFilter; }
    void setIconFilter(const QString& filter);
    QVariantList iconSections() const;

    // Applies the sheet; true when it closed.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void clearExclusions();
    Q_INVOKABLE void convertToNormal();
    Q_INVOKABLE void editQuery();

    // The collection being edited, or nullptr.
    store::ClipCollection* editing() const;

signals:
    void openChanged();
    void fieldsChanged();
    void iconFilterChanged();
    // "Edit Query": the presenter closes the sheet and opens the query.
    void editQueryRequested(const QString& collectionURI);

private:
    platform::EntryRows m_existingRows;
    void reset();
    void show();
    void close();
    store::ClipCollection* collectionAt(const QString& uri) const;
    bool saveEdit(store::ClipCollection* collection);
    bool saveNew();

    os::Context& m_context;
    Hooks m_hooks;
    bool m_open = false;
    QString m_editingURI;
    QString m_parentURI;
    QStringList m_clipURIs;
    QString m_title;
    QString m_colorHex = QStringLiteral("#0A84FF");
    QString m_hexText;
    std::optional<QString> m_iconName;
    struct Draft {
        QString title;
        QString colorHex = QStringLiteral("#FF3B30");
        QStringList clipURIs; // the cards the name was typed for
    };
    QHash<QString, Draft> m_drafts;
    QString m_draft; // the draft the open filing job keeps, if any
    QSet<QString> m_selectedExisting;
    int m_excludedCount = 0;
    QString m_iconFilter;
};

} // namespace kovi::collections

#pragma once
// The model of the Add Link sheet: it completes and checks the typed address
// and, on add, asks the presenter to import the link. The presenter (the
// library window) owns the presentation flag and connects importRequested to
// the ingest pipeline's link import.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace kovi::web {

class AddLinkModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isPresented READ isPresented WRITE setPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY urlStringChanged)
    Q_PROPERTY(QUrl normalizedUrl READ normalizedUrlOrEmpty NOTIFY urlStringChanged)
    // Why the typed address cannot be added, when a reason is worth showing
    // (a link over the length limit); empty otherwise.
    Q_PROPERTY(QString problem READ problem NOTIFY urlStringChanged)

public:
    explicit AddLinkModel(QObject* parent = nullptr);

    // The web address a typed text stands for: trimmed, "https://" put in
    // front unless it starts with http:// or https:// (in any case), and
    // only when the result parses, has a host and fits the length limit.
    static std::optional<QUrl> normalizedURL(const QString& text);

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    QString urlString() const { return m_urlString; }
    void setUrlString(const QString& text);
    bool canAdd() const { return normalizedURL(m_urlString).has_value(); }
    QUrl normalizedUrlOrEmpty() const { return normalizedURL(m_urlString).value_or(QUrl()); }
    QString problem() const;

    // "Add" and Return: starts the import of the normalised address with a
    // fresh clip identifier, clears the field and closes the sheet. Does
    // nothing while the address does not normalise.
    Q_INVOKABLE bool add();
    // "Cancel" and Escape: closes the sheet; the text is not kept.
    Q_INVOKABLE void cancel();

signals:
    void isPresentedChanged();
    void urlStringChanged();
    // The presenter runs the link import with this URL and clip identifier.
    void importRequested(const QUrl& url, const QUuid& clipId);

private:
    bool m_presented = false;
    QString m_urlString;
};

} // namespace kovi::web

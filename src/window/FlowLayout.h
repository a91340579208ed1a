#pragma once
// Lays its children out left to right in rows that wrap at its width, like
// words in a paragraph; each row aligned leading, centred or trailing, the
// children of a row aligned at its top.
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace kovi::window {

struct FlowRow {
    std::vector<int> indices;
    double width = 0;
    double height = 0;
};

// Greedy row breaking at maxWidth; a child wider than maxWidth gets a row of its own.
std::vector<FlowRow> flowRows(const std::vector<QSizeF>& sizes, double maxWidth, double spacing);
// The size the rows take: the proposed width when finite, else the widest row.
QSizeF flowSize(const std::vector<FlowRow>& rows, double proposedWidth, double spacing);
// The top-left corner of each child within bounds of the given width.
std::vector<QPointF> flowPositions(const std::vector<QSizeF>& sizes, double width, double spacing,
                                   Qt::Alignment alignment);

class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)
public:
    explicit FlowLayout(QQuickItem* parent = nullptr);

    double spacing() const { return m_spacing; }
    void setSpacing(double s);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment a);

signals:
    void spacingChanged();
    void alignmentChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    double m_spacing = 8;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace kovi::window

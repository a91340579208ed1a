#include "GridViewportModel.h"

#include "ClipImageProvider.h"
#include "platform/SafePath.h"
#include "store/LinkPreviewFile.h"

#include <QFile>
#include <QUrl>
#include <algorithm>

namespace kovi::window {

GridViewportModel::GridViewportModel(QObject* parent) : QAbstractListModel(parent)
{
    m_moreAhead.setSingleShot(true);
    m_moreAhead.setInterval(kAheadIntervalMs);
    connect(&m_moreAhead, &QTimer::timeout, this, &GridViewportModel::update);
}

void GridViewportModel::setLayout(const std::vector<ClipSnapshot>* clips, const GridLayout* layout)
{
    m_clips = clips;
    m_layout = layout;
    m_indexValid = false;
    m_layoutChanged = true;
    update();
}

void GridViewportModel::setViewport(double top, double height)
{
    if (top == m_top && height == m_height)
        return;
    m_top = top;
    m_height = height;
    update();
}

std::vector<CardPlacement> GridViewportModel::placementsNear() const
{
    std::vector<CardPlacement> out;
    if (!m_layout || !m_clips)
        return out;
    const double margin = std::max(m_height, 200.0);
    const double from = m_top - margin;
    const double to = m_top + m_height + margin;
    for (const auto& column : m_layout->placed) {
        // Cards of a column are sorted by y: find the first one reaching into the band.
        auto it = std::partition_point(column.begin(), column.end(),
                                       [&](const CardPlacement& p) { return p.rect.bottom() < from; });
        for (; it != column.end() && it->rect.top() <= to; ++it)
            out.push_back(*it);
    }
    return out;
}

void GridViewportModel::update()
{
    // After a new layout, rows that left may refer to clips of the old list.
    const bool sameLayout = !std::exchange(m_layoutChanged, false);
    const std::vector<CardPlacement> near = placementsNear();
    QHash<QString, CardPlacement> wanted;
    wanted.reserve(qsizetype(near.size()));
    for (const auto& p : near)
        wanted.insert((*m_clips)[size_t(p.clip)].objectURI, p);

    // Rows that stay get a new rectangle, place in the list or face; the
    // others are free for the cards that enter.
    QVector<int> freed;
    for (int row = 0; row < m_rows.size(); ++row) {
        Row& r = m_rows[row];
        const auto it = wanted.constFind(r.uri);
        if (it == wanted.constEnd()) {
            freed.append(row);
            continue;
        }
        const CardPlacement p = *it;
        wanted.erase(it);
        Face face = Face::of((*m_clips)[size_t(p.clip)]);
        if (p.rect != r.placement.rect || p.clip != r.placement.clip || face != r.face) {
            r.placement = p;
            r.face = std::move(face);
            emit dataChanged(index(row), index(row));
        }
    }

    // The cards that enter: every card meeting the viewport at once, the
    // cards ahead of it in the band a few an update, nearest first. Each one
    // is a delegate set up on the GUI thread, so cards that nobody sees yet
    // are spread over frames (a jump of the scroll bar brings only the
    // visible ones in its frame); the rest follow on the next updates or the
    // timer.
    QVector<Row> entering;
    if (!wanted.isEmpty()) {
        std::vector<std::pair<double, Row>> ahead;
        const double bottom = m_top + m_height;
        for (const auto& p : near) {
            const ClipSnapshot& clip = (*m_clips)[size_t(p.clip)];
            if (!wanted.contains(clip.objectURI))
                continue;
            const double gap = std::max({0.0, p.rect.top() - bottom, m_top - p.rect.bottom()});
            if (p.rect.top() < bottom && p.rect.bottom() > m_top)
                entering.append({clip.objectURI, p, Face::of(clip)});
            else
                ahead.push_back({gap, {clip.objectURI, p, Face::of(clip)}});
        }
        std::stable_sort(ahead.begin(), ahead.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const size_t now = std::min(ahead.size(), size_t(kAheadCardsPerUpdate));
        for (size_t i = 0; i < now; ++i)
            entering.append(std::move(ahead[i].second));
        if (now < ahead.size())
            m_moreAhead.start();
    }

    // Entering cards take over freed rows, the farthest from the view first.
    // While the layout stays, the nearest freed rows that are left over stay
    // as they are, as spares: off screen, ready for the next cards or for
    // their own card coming back. After a new layout their clips may be gone.
    auto distance = [&](int row) {
        const QRectF& r = m_rows[row].placement.rect;
        return std::max({0.0, r.top() - (m_top + m_height), m_top - r.bottom()});
    };
    if (m_recycling)
        std::stable_sort(freed.begin(), freed.end(), [&](int a, int b) { return distance(a) > distance(b); });
    qsizetype taken = 0;
    if (m_recycling && !freed.isEmpty() && !entering.isEmpty()) {
        const QList<int> roles = roleNames().keys();
        for (; taken < freed.size() && taken < entering.size(); ++taken) {
            const int row = freed[taken];
            const QModelIndex at = index(row);
            if (!sameLayout) {
                m_rows[row] = std::move(entering[taken]);
                emit dataChanged(at, at);
                continue;
            }
            // Only the roles that differ: the delegate writes each one it
            // is told of, and every string written costs the QML heap.
            QVariantList before;
            before.reserve(roles.size());
            for (const int role : roles)
                before.append(data(at, role));
            m_rows[row] = std::move(entering[taken]);
            QList<int> changed;
            for (qsizetype i = 0; i < roles.size(); ++i) {
                if (data(at, roles[i]) != before[i])
                    changed.append(roles[i]);
            }
            emit dataChanged(at, at, changed);
        }
    }
    const qsizetype spares = m_recycling && sameLayout ? std::min<qsizetype>(kSpareRows, freed.size() - taken) : 0;
    QVector<int> gone = freed.mid(taken, freed.size() - taken - spares);
    std::sort(gone.begin(), gone.end());
    // Removes, from the back so earlier rows keep their numbers.
    for (qsizetype i = gone.size() - 1; i >= 0;) {
        qsizetype first = i;
        while (first > 0 && gone[first - 1] == gone[first] - 1)
            --first;
        beginRemoveRows({}, gone[first], gone[i]);
        m_rows.remove(gone[first], gone[i] - gone[first] + 1);
        endRemoveRows();
        i = first - 1;
    }
    // Entering cards left over are new rows at the end.
    if (taken < entering.size()) {
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + entering.size() - taken - 1));
        m_rows.append(entering.mid(taken));
        endInsertRows();
    }
}

GridViewportModel::Face GridViewportModel::Face::of(const ClipSnapshot& clip)
{
    return {clip.kind, clip.title, clip.note, clip.fileName, clip.videoFileName, clip.documentFileName};
}

void GridViewportModel::refreshState()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {SelectedRole, HiddenRole, AnalysingRole});
}

int GridViewportModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QString GridViewportModel::uriAt(int row) const { return row >= 0 && row < m_rows.size() ? m_rows[row].uri : QString(); }

std::optional<CardPlacement> GridViewportModel::placementOf(const QString& uri) const
{
    if (!m_layout)
        return std::nullopt;
    if (!m_indexValid) {
        auto& index = const_cast<QHash<QString, CardPlacement>&>(m_index);
        index.clear();
        for (const auto& column : m_layout->placed) {
            for (const auto& p : column)
                index.insert((*m_clips)[size_t(p.clip)].objectURI, p);
        }
        m_indexValid = true;
    }
    const auto it = m_index.constFind(uri);
    if (it == m_index.constEnd())
        return std::nullopt;
    return *it;
}

QString GridViewportModel::badgeSymbol(const ClipSnapshot& clip)
{
    return store::badgeSymbol(clip.kindFacts());
}

namespace {
QString existingFile(const QString& root, const std::optional<QString>& name)
{
    if (!name)
        return {};
    const auto path = joinSafe(root, *name);
    return path && QFile::exists(*path) ? *path : QString();
}
} // namespace

QVariant GridViewportModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || !m_clips)
        return {};
    const Row& r = m_rows[index.row()];
    const ClipSnapshot& clip = (*m_clips)[size_t(r.placement.clip)];
    switch (role) {
    case UriRole: return r.uri;
    case XRole: return r.placement.rect.x();
    case YRole: return r.placement.rect.y();
    case WidthRole: return r.placement.rect.width();
    case HeightRole: return r.placement.rect.height();
    case KindRole: return int(store::kindOf(clip.clipKind()));
    case BadgeRole: return badgeSymbol(clip);
    case TitleRole: return clip.title.value_or(QString());
    case NoteTextRole: return clip.note.value_or(QString());
    case VideoPathRole:
        return clip.clipKind() == store::ClipKind::Video ? existingFile(m_root, clip.videoFileName) : QString();
    case GifPathRole: {
        const bool gif =
            clip.clipKind() == store::ClipKind::Image && store::matches(store::KindFilter::Gif, clip.kindFacts());
        return gif ? existingFile(m_root, clip.fileName) : QString();
    }
    case SelectedRole: return m_state.selected && m_state.selected(r.uri);
    case HiddenRole: return m_state.hidden && m_state.hidden(r.uri);
    case AnalysingRole: return m_state.analysing && m_state.analysing(r.uri);
    case CreatedRole: return clip.createdAt.value_or(QDateTime());
    case GridSourceRole:
    case MicroSourceRole:
        // Notes draw their text; every other card its picture.
        if (clip.clipKind() == store::ClipKind::Note)
            return QUrl();
        return QUrl(clipImageSource(r.uri, role == GridSourceRole ? u"grid" : u"micro"));
    case DrawnCardRole: return store::isDrawnLinkCard(clip.clipKind(), clip.fileName);
    }
    return {};
}

QHash<int, QByteArray> GridViewportModel::roleNames() const
{
    return {{UriRole, "uri"}, {XRole, "cardX"}, {YRole, "cardY"}, {WidthRole, "cardWidth"},
            {HeightRole, "cardHeight"}, {KindRole, "kind"}, {BadgeRole, "badge"}, {TitleRole, "title"},
            {NoteTextRole, "noteText"}, {VideoPathRole, "videoPath"}, {GifPathRole, "gifPath"},
            {SelectedRole, "selected"}, {HiddenRole, "hidden"}, {AnalysingRole, "analysing"},
            {CreatedRole, "created"}, {GridSourceRole, "gridSource"}, {MicroSourceRole, "microSource"},
            {DrawnCardRole, "drawnCard"}};
}

} // namespace kovi::window

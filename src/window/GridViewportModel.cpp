#include "GridViewportModel.h"

#include "platform/SafePath.h"

#include <QFile>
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
    const std::vector<CardPlacement> near = placementsNear();
    QHash<QString, CardPlacement> wanted;
    wanted.reserve(qsizetype(near.size()));
    for (const auto& p : near)
        wanted.insert((*m_clips)[size_t(p.clip)].objectURI, p);

    // Removes, from the back so earlier rows keep their numbers.
    for (int row = int(m_rows.size()) - 1; row >= 0;) {
        if (wanted.contains(m_rows[row].uri)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !wanted.contains(m_rows[first - 1].uri))
            --first;
        beginRemoveRows({}, first, row);
        m_rows.remove(first, row - first + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Rows that stay: new rectangle, new place in the list or new face.
    for (int row = 0; row < m_rows.size(); ++row) {
        Row& r = m_rows[row];
        const CardPlacement p = wanted.take(r.uri);
        Face face = Face::of((*m_clips)[size_t(p.clip)]);
        if (p.rect != r.placement.rect || p.clip != r.placement.clip || face != r.face) {
            r.placement = p;
            r.face = std::move(face);
            emit dataChanged(index(row), index(row));
        }
    }
    // New rows at the end: every card meeting the viewport at once, the
    // cards ahead of it in the band a few an update, nearest first. Each row
    // is a card delegate made on the GUI thread, so cards that nobody sees yet
    // are spread over frames (a jump of the scroll bar makes only the visible
    // ones in its frame); the rest follow on the next updates or the timer.
    if (!wanted.isEmpty()) {
        QVector<Row> added;
        std::vector<std::pair<double, Row>> ahead;
        const double bottom = m_top + m_height;
        for (const auto& p : near) {
            const ClipSnapshot& clip = (*m_clips)[size_t(p.clip)];
            if (!wanted.contains(clip.objectURI))
                continue;
            const double gap = std::max({0.0, p.rect.top() - bottom, m_top - p.rect.bottom()});
            if (p.rect.top() < bottom && p.rect.bottom() > m_top)
                added.append({clip.objectURI, p, Face::of(clip)});
            else
                ahead.push_back({gap, {clip.objectURI, p, Face::of(clip)}});
        }
        std::stable_sort(ahead.begin(), ahead.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const size_t now = std::min(ahead.size(), size_t(kAheadCardsPerUpdate));
        for (size_t i = 0; i < now; ++i)
            added.append(ahead[i].second);
        if (!added.isEmpty()) {
            beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + added.size() - 1));
            m_rows += added;
            endInsertRows();
        }
        if (now < ahead.size())
            m_moreAhead.start();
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
    }
    return {};
}

QHash<int, QByteArray> GridViewportModel::roleNames() const
{
    return {{UriRole, "uri"}, {XRole, "cardX"}, {YRole, "cardY"}, {WidthRole, "cardWidth"},
            {HeightRole, "cardHeight"}, {KindRole, "kind"}, {BadgeRole, "badge"}, {TitleRole, "title"},
            {NoteTextRole, "noteText"}, {VideoPathRole, "videoPath"}, {GifPathRole, "gifPath"},
            {SelectedRole, "selected"}, {HiddenRole, "hidden"}, {AnalysingRole, "analysing"},
            {CreatedRole, "created"}};
}

} // namespace kovi::window

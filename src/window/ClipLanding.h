#pragma once
// The work of showing a new list of clips, split so that a large list can be
// prepared on a worker thread and put in place on the GUI thread in one
// cheap step: the URI index, the source hosts the search field's parser
// knows, the aspect-ratio cache's plan and the grid layout. Everything here is pure and
// reads only what it is given.
#include "AspectRatioCache.h"
#include "ClipSnapshot.h"
#include "MasonryLayout.h"

#include <QHash>
#include <QStringList>
#include <memory>
#include <vector>

namespace kovi::window {

// What the grid layout of a list depends on, besides the clips.
struct LayoutInput {
    std::vector<int> visible; // positions in the clips, in display order
    RatioMap ratios;
    double gridWidth = 0;
    int columnCount = 4;
    bool squareTiles = false;
};

struct ClipLanding {
    std::shared_ptr<const std::vector<ClipSnapshot>> clips;
    QHash<QString, int> index;
    QStringList sourceHosts;
    AspectRatioCache::RefreshPlan ratioPlan;
    GridLayout layout;
};

// What the worker needs: the clips, the layout's inputs and copies of the
// aspect-ratio cache's maps.
struct LandingInput {
    std::shared_ptr<const std::vector<ClipSnapshot>> clips;
    LayoutInput layout;
    QSet<QString> provisionalRatios;
    QSet<QString> measuringRatios;
    QString storageRoot;
};

// Object URI → position.
QHash<QString, int> clipIndexOf(const std::vector<ClipSnapshot>& clips);
// Normalized source hosts of the clips, most clips first (then by name).
QStringList knownSourceHostsOf(const std::vector<ClipSnapshot>& clips);
GridLayout layoutClips(const std::vector<ClipSnapshot>& clips, const LayoutInput& input);
ClipLanding prepareLanding(const LandingInput& input);

} // namespace kovi::window

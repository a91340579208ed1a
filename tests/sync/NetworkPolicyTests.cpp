// The network policy: which path reports count as a change.
#include "platform/NetworkPathMonitor.h"
#include "sync/NetworkPolicy.h"

#include <gtest/gtest.h>

namespace kovi::sync {
namespace {

TEST(NetworkPolicyTest, AnnouncesTheFirstPathAndEveryChangeOfAFlag)
{
    struct Step {
        NetworkPath path;
        bool announced;
    };
    // Each path is judged against the one before it, so the order of the steps is part of the
    // test.
    const Step steps[] = {
        {{true, false, false}, true},  // the first path, equal to the launch values
        {{true, false, false}, false}, // repeated
        {{true, false, true}, true},   // constrained alone
        {{true, true, true}, true},    // expensive
        {{false, true, true}, true},   // offline
        {{false, true, true}, false},
        {{true, true, true}, true},    // back online
    };
    ManualNetworkPathMonitor monitor;
    NetworkPolicy policy(monitor);
    int changed = 0;
    // Connected before start(), so an announcement made while starting would be counted too.
    QObject::connect(&policy, &NetworkPolicy::networkPolicyChanged, [&changed] { ++changed; });
    policy.start();
    int expected = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        monitor.report(steps[i].path);
        // The expected total runs 1, 1, 2, 3, 4, 4, 5, so a missed or an extra signal shows at the
        // step where it happens.
        expected += steps[i].announced ? 1 : 0;
        EXPECT_EQ(changed, expected) << "step " << i;
    }
}

TEST(NetworkPolicyTest, StartsTheMonitorOnce)
{
    ManualNetworkPathMonitor monitor;
    NetworkPolicy policy(monitor);
    policy.start();
    // The second call must not reach the monitor again.
    policy.start();
    EXPECT_EQ(monitor.starts(), 1);
}

TEST(NetworkPolicyTest, QtsReachabilityMapsToAPath)
{
    using R = QNetworkInformation::Reachability;
    // Unknown gives no path at all, which is different from being reported offline.
    EXPECT_FALSE(QtNetworkPathMonitor::pathFor(R::Unknown, false).has_value());
    EXPECT_EQ(QtNetworkPathMonitor::pathFor(R::Disconnected, false), (NetworkPath{false, false, false}));
    // A network that does not reach the internet still counts as connected.
    EXPECT_EQ(QtNetworkPathMonitor::pathFor(R::Local, false), (NetworkPath{true, false, false}));
    EXPECT_EQ(QtNetworkPathMonitor::pathFor(R::Site, false), (NetworkPath{true, false, false}));
    // The second argument ends up in the expensive flag, and the constrained flag stays false in
    // each mapping checked here.
    EXPECT_EQ(QtNetworkPathMonitor::pathFor(R::Online, true), (NetworkPath{true, true, false}));
}

} // namespace
} // namespace kovi::sync

#include "PowerFailureTrial.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testsupport {

std::string PowerFailurePoint::describe() const {
    std::string outcomeText;
    switch (outcome) {
        case CrashFileSystem::Outcome::AllLost:
            outcomeText = "every unsynced change lost";
            break;
        case CrashFileSystem::Outcome::AllKept:
            outcomeText = "every write kept";
            break;
        case CrashFileSystem::Outcome::Torn:
            outcomeText = "writes torn (seed " + std::to_string(seed) + ")";
            break;
    }
    return "power fails at event " + std::to_string(event) + ", " + outcomeText;
}

std::vector<PowerFailurePoint> powerFailurePoints(std::uint64_t events, std::uint64_t tornSeeds) {
    std::vector<PowerFailurePoint> points;
    for (std::uint64_t n = 1; n <= events; ++n) {
        points.push_back({n, CrashFileSystem::Outcome::AllLost, n});
        points.push_back({n, CrashFileSystem::Outcome::AllKept, n});
        for (std::uint64_t seed = 0; seed < tornSeeds; ++seed)
            points.push_back({n, CrashFileSystem::Outcome::Torn, seed * 1000 + n});
    }
    return points;
}

namespace {

void interruptOn(CrashFileSystem& fs, const PowerFailurePoint& point,
                 const std::function<void()>& work) {
    fs.crashAt(point.event);
    EXPECT_THROW(work(), CrashFileSystem::PowerFailure) << point.describe();
    fs.settle(point.outcome, point.seed);
}

}  // namespace

PowerFailureTrial::PowerFailureTrial(PowerFailurePoint point) : point_(point) {}

CrashFileSystem& PowerFailureTrial::interrupt(const std::function<void()>& work) {
    if (fs_) throw std::logic_error("PowerFailureTrial::interrupt called twice");
    CrashFileSystem& fs = fs_.emplace();
    interruptOn(fs, point_, work);
    return fs;
}

void forEachPowerFailure(std::uint64_t events, std::uint64_t tornSeeds,
                         const std::function<void(PowerFailureTrial&)>& trial) {
    for (const PowerFailurePoint& point : powerFailurePoints(events, tornSeeds)) {
        SCOPED_TRACE(point.describe());
        PowerFailureTrial one(point);
        trial(one);
        if (!one.interrupted()) ADD_FAILURE() << "the trial never interrupted its work";
    }
}

std::uint64_t eventsOf(const std::function<void()>& work) {
    CrashFileSystem fs;
    work();
    return fs.events();
}

void powerFailsAt(const PowerFailurePoint& point, const std::function<void()>& work) {
    CrashFileSystem fs;
    interruptOn(fs, point, work);
}

}  // namespace testsupport

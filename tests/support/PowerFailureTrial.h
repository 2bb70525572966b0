#pragma once
// The power failures a crash test tries, and the loop that tries them: the scenario runs
// once per point, on files made afresh, the power failing at the point's event and the
// disk then settled as the point says; the scenario then checks what the disk holds.
//
//     const std::uint64_t events = testsupport::eventsOf([&] { ...the work... });
//     testsupport::forEachPowerFailure(events, 3, [&](testsupport::PowerFailureTrial& trial) {
//         ...make the files the work finds...
//         trial.interrupt([&] { ...the work... });
//         ...run again, check the files...
//     });

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CrashFileSystem.h"

namespace testsupport {

// One power failure a test tries: at event `event`, the disk then keeping what outcome
// says (seeded by seed).
struct PowerFailurePoint {
    std::uint64_t event = 0;
    CrashFileSystem::Outcome outcome = CrashFileSystem::Outcome::AllLost;
    std::uint64_t seed = 0;
    // "power fails at event N, ...", naming the outcome (and a torn disk's seed), for a
    // test's trace.
    std::string describe() const;
};

// The one fault table of the crash tests: every event from 1 to events, each with every
// unsynced change lost, with every write kept, and torn in tornSeeds different ways
// (seeds n, 1000 + n, 2000 + n, ... at event n).
std::vector<PowerFailurePoint> powerFailurePoints(std::uint64_t events, std::uint64_t tornSeeds);

// One trial of forEachPowerFailure: the point it tries, and the interruption there.
class PowerFailureTrial {
  public:
    explicit PowerFailureTrial(PowerFailurePoint point);
    PowerFailureTrial(const PowerFailureTrial&) = delete;
    PowerFailureTrial& operator=(const PowerFailureTrial&) = delete;

    const PowerFailurePoint& point() const { return point_; }
    bool interrupted() const { return fs_.has_value(); }

    // Runs work on a CrashFileSystem (made current here, after the trial's files were
    // made) armed at the point's event, expects the power to fail there, and settles the
    // disk as the point says. The file system stays current until the trial ends, so that
    // what follows (the run that completes the work, the checks) runs on the settled disk.
    // Called once per trial.
    CrashFileSystem& interrupt(const std::function<void()>& work);

  private:
    PowerFailurePoint point_;
    std::optional<CrashFileSystem> fs_;
};

// Calls trial once for each point of powerFailurePoints(events, tornSeeds), in order,
// under a SCOPED_TRACE naming the point. Fails the test when a trial returns without
// having called interrupt.
void forEachPowerFailure(std::uint64_t events, std::uint64_t tornSeeds,
                         const std::function<void(PowerFailureTrial&)>& trial);

// The events work makes on a CrashFileSystem with nothing failing: how many points a
// forEachPowerFailure over the same work has to try.
std::uint64_t eventsOf(const std::function<void()>& work);

// Runs work on a CrashFileSystem armed at point's event, expects the power to fail there,
// and settles the disk as the point says; the file system is gone when it returns. For the
// crash a test starts from, such as the interrupted run whose completion it interrupts.
void powerFailsAt(const PowerFailurePoint& point, const std::function<void()>& work);

}  // namespace testsupport

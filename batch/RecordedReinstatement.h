#pragma once
// One reinstate from the reinstate tool, accounted for in the run record: the run (or its
// preview) and then the record of what it did with each list entry (RunRecord, outcomes
// from Reinstatement). A record that cannot be written never changes the run's outcome: it
// is told as RecordProblem(), once.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Reinstatement.h"
#include "RunRecord.h"

class RecordedReinstatement {
  public:
    // What ran, as the record names it.
    static constexpr const char* kReinstate = "除籍の取り消し";
    static constexpr const char* kReinstatePreview = "除籍の取り消しの試行";

    // The reinstate of books on the register the alias names (resolved by Run or Preview,
    // so that a run the alias refuses is recorded too); listSource: where the list came
    // from (RunRecord::ListFile()).
    RecordedReinstatement(std::string alias, std::string listSource);

    // Reinstatement::run(ids) on the alias's folder, then its record appended to the user's
    // record of the month (RunRecordFile). Returns the count reinstated, or throws what the
    // alias or the run threw, once recorded (the folder column empty when the alias did not
    // resolve).
    std::size_t Run(const Reinstatement::IdList& ids);
    // Reinstatement::preview(ids); its record (kind kReinstatePreview) is made but appended
    // nowhere. Returns the outcomes, or throws what the preview threw.
    std::vector<Reinstatement::Outcome> Preview(const Reinstatement::IdList& ids);

    // The record of the run or preview, once it returned or threw.
    const RunRecord& Record() const { return record_; }
    // Empty, or the message saying that the run record could not be written and why.
    const std::string& RecordProblem() const { return recordProblem_; }

  private:
    // Resolves the alias and runs body on the reinstatement of its folder, filling the
    // record with what they did; throws what they threw.
    void Recorded(const Reinstatement::IdList& ids,
                  const std::function<void(Reinstatement&)>& body);
    // Fills the record's end, count or error, and entries.
    void Finish(const Reinstatement::IdList& ids, const std::string* failure);
    // Appends the record to this month's file; a failure becomes RecordProblem().
    void Append();

    std::string alias_;
    std::optional<Reinstatement> reinstatement_;  // once the alias resolved
    RunRecord record_;
    std::string recordProblem_;
};

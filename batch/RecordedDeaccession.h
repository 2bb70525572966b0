#pragma once
// One deaccession from a window or the deaccession tool, accounted for in the run record:
// the module's run (or its preview) and then the record of what it did with each list
// entry (RunRecord, outcomes from TModuleVessaro::Outcomes). A record that cannot be
// written never changes the run's outcome: it is told as RecordProblem(), once.

#include <string>

#include "RunRecord.h"
#include "uModuleVessaro.h"

class RecordedDeaccession {
  public:
    // module: the run's module, used for this one run; listSource: where the list came
    // from (RunRecord::TypedList() or RunRecord::ListFile()).
    RecordedDeaccession(TModuleVessaro& module, std::string listSource);

    // module.Deaccession(ids), then its record appended to the user's record of the month
    // (RunRecordFile). Returns the moved count, or throws what the run threw, once recorded.
    int Run(const TModuleVessaro::IdList& ids);
    // module.Preview(ids); its record (kind RunRecord::kDeaccessionPreview) is made but
    // appended nowhere. Returns or throws what the preview did.
    int Preview(const TModuleVessaro::IdList& ids);

    // The record of the run or preview, once it returned or threw.
    const RunRecord& Record() const { return record_; }
    // Empty, or the message saying that the run record could not be written and why.
    const std::string& RecordProblem() const { return recordProblem_; }

  private:
    // Runs body on ids, filling the record with what it did; throws what body threw.
    int Recorded(const TModuleVessaro::IdList& ids, const std::function<int()>& body);
    // Fills the record's end, count or error, and entries.
    void Finish(const TModuleVessaro::IdList& ids, const std::optional<int>& count,
                const std::string* failure);
    // Appends the record to this month's file; a failure becomes RecordProblem().
    void Append();

    TModuleVessaro& module_;
    RunRecord record_;
    std::string recordProblem_;
};

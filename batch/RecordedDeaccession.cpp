#include "RecordedDeaccession.h"

#include "AliasResolver.h"
#include "RunHost.h"
#include "RunRecordFile.h"

RecordedDeaccession::RecordedDeaccession(TModuleVessaro& module, std::string listSource)
    : module_(module) {
    record_.listSource = std::move(listSource);
}

int RecordedDeaccession::Run(const TModuleVessaro::IdList& ids) {
    record_.kind = RunRecord::kDeaccession;
    try {
        const int moved = Recorded(ids, [&] { return module_.Deaccession(ids); });
        Append();
        return moved;
    } catch (...) {
        Append();
        throw;
    }
}

int RecordedDeaccession::Preview(const TModuleVessaro::IdList& ids) {
    record_.kind = RunRecord::kDeaccessionPreview;
    return Recorded(ids, [&] { return module_.Preview(ids); });
}

int RecordedDeaccession::Recorded(const TModuleVessaro::IdList& ids,
                                  const std::function<int()>& body) {
    record_.started = RunRecord::Clock::now();
    record_.computer = RunHost::ComputerName();
    record_.user = RunHost::UserName();
    try {
        record_.folder = db::AliasResolver::resolve(module_.qryMaster->DatabaseName);
    } catch (const std::exception&) {
        // The run itself refuses the alias, and its record says so.
    }
    int count = 0;
    try {
        count = body();
    } catch (const std::exception& e) {
        const std::string failure = e.what();
        Finish(ids, std::nullopt, &failure);
        throw;
    } catch (...) {
        const std::string failure = "不明なエラーが発生しました";
        Finish(ids, std::nullopt, &failure);
        throw;
    }
    Finish(ids, count, nullptr);
    return count;
}

void RecordedDeaccession::Finish(const TModuleVessaro::IdList& ids, const std::optional<int>& count,
                                 const std::string* failure) {
    record_.ended = RunRecord::Clock::now();
    record_.count = count;
    record_.error = failure ? *failure : std::string();
    record_.entries.clear();
    record_.entries.reserve(ids.size());
    module_.Outcomes(ids, failure, [&](ListOutcomes::Entry&& o) {
        const db::Bytes& id = ids[record_.entries.size()];
        record_.entries.push_back({id, ListOutcomes::Name(o.kind), std::move(o.masterRecords),
                                   std::move(o.josekiRecords), std::move(o.error)});
    });
}

void RecordedDeaccession::Append() {
    try {
        RunRecordFile::AppendToUserRecord(record_);
    } catch (const std::exception& e) {
        recordProblem_ = std::string("除籍の記録を書き込めませんでした: ") + e.what();
    } catch (...) {
        recordProblem_ = "除籍の記録を書き込めませんでした";
    }
}

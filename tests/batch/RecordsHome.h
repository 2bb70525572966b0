#pragma once
// Where a test puts the run records of the runs it makes: the environment variable that
// names the folder they go under (RunRecordFile::Folder), and the folder the program makes
// in it.

namespace batchtest {

#ifdef _WIN32
inline constexpr const char* kRecordsHomeVariable = "APPDATA";
inline constexpr const char* kRecordsHomeFolder = "Vessaro";
#else
inline constexpr const char* kRecordsHomeVariable = "XDG_DATA_HOME";
inline constexpr const char* kRecordsHomeFolder = "vessaro";
#endif

}  // namespace batchtest

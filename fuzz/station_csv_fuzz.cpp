// The station list file reader, on the input as a ".csv" file imported over a
// filled list. A taken line without a separator refuses the file and leaves
// the list as it was; otherwise it never takes more than 256 lines, stores each line's name in
// the station of the line's position and leaves the others as they were,
// reads the file from disk as from memory, and a list it leaves valid is
// exported and imported again to the same names.
#include <string>

#include "app/station_list.h"
#include "fuzz/fuzz_support.h"

namespace {

kv::clsInstrument Sample() {
  kv::clsInstrument r;
  for (int i = 0; i < kv::app::kStationCount; ++i) r.setStationList(i, "STATION " + std::to_string(i + 1));
  r.setStationList(1, "   LEFT");
  r.setStationList(2, "");
  return r;
}

}  // namespace

KV_FUZZ_TARGET(station_csv) {
  static const kv::clsInstrument kSample = Sample();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const kv::app::StationFile file = kv::app::ParseStationFile(input);
  KV_FUZZ_CHECK(file.names.size() <= static_cast<std::size_t>(kv::app::kStationCount));
  KV_FUZZ_CHECK(file.ignoredLines == 0 || file.names.size() == static_cast<std::size_t>(kv::app::kStationCount));
  for (const std::string& name : file.names) KV_FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos);

  kv::app::StationList list(kSample);
  const auto path = kvfuzz::ScratchFolder::path() / "Station.csv";
  kvfuzz::WriteBytes(path, input);
  const auto result = list.ImportFile(path);
  // A taken line without "," or TAB refuses the whole file and changes nothing.
  KV_FUZZ_CHECK(result.error.empty() == file.unseparated.empty());
  if (!result.error.empty()) {
    for (int i = 0; i < kv::app::kStationCount; ++i) {
      KV_FUZZ_CHECK(!list.Imported(i));
      KV_FUZZ_CHECK(list.Name(i) == kSample.StationList(i));
    }
    return 0;
  }
  KV_FUZZ_CHECK(result.stations == static_cast<int>(file.names.size()));
  KV_FUZZ_CHECK(result.ignoredLines == file.ignoredLines);
  for (int i = 0; i < kv::app::kStationCount; ++i) {
    const bool taken = i < result.stations;
    KV_FUZZ_CHECK(list.Imported(i) == taken);
    KV_FUZZ_CHECK(list.Name(i) == (taken ? file.names[static_cast<std::size_t>(i)] : kSample.StationList(i)));
    KV_FUZZ_CHECK(list.Invalid(i) == !kv::app::IsStationName(list.Name(i)));
  }
  if (!list.Valid()) return 0;

  const kv::app::StationFile again = kv::app::ParseStationFile(list.ExportText());
  KV_FUZZ_CHECK(again.names.size() == static_cast<std::size_t>(kv::app::kStationCount));
  KV_FUZZ_CHECK(again.ignoredLines == 0);
  for (int i = 0; i < kv::app::kStationCount; ++i) KV_FUZZ_CHECK(again.names[static_cast<std::size_t>(i)] == list.Name(i));
  return 0;
}

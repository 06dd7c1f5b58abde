// The station list file reader, on the input as a ".csv" file imported over a
// filled list. A line that places no name refuses the file and leaves the
// list as it was; otherwise each number places one name, the stations not in
// the file stay as they were, the file reads from disk as from memory, and a
// list it leaves valid is exported and imported again to the same names.
#include <array>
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
  KV_FUZZ_CHECK(file.entries.size() <= static_cast<std::size_t>(kv::app::kStationCount));
  std::array<const std::string*, kv::app::kStationCount> placed{};
  for (const auto& e : file.entries) {
    KV_FUZZ_CHECK(e.station >= 0 && e.station < kv::app::kStationCount);
    KV_FUZZ_CHECK(placed[static_cast<std::size_t>(e.station)] == nullptr);  // each number once
    placed[static_cast<std::size_t>(e.station)] = &e.name;
    KV_FUZZ_CHECK(e.name.find_first_of("\r\n") == std::string::npos);
  }

  kv::app::StationList list(kSample);
  const auto path = kvfuzz::ScratchFolder::path() / "Station.csv";
  kvfuzz::WriteBytes(path, input);
  const auto result = list.ImportFile(path);
  // A line that places no name refuses the whole file and changes nothing.
  KV_FUZZ_CHECK(result.error.empty() == (file.problems.empty() && !file.entries.empty()));
  if (!result.error.empty()) {
    for (int i = 0; i < kv::app::kStationCount; ++i) {
      KV_FUZZ_CHECK(!list.Imported(i));
      KV_FUZZ_CHECK(list.Name(i) == kSample.StationList(i));
    }
    return 0;
  }
  KV_FUZZ_CHECK(result.stations == static_cast<int>(file.entries.size()));
  for (int i = 0; i < kv::app::kStationCount; ++i) {
    const std::string* name = placed[static_cast<std::size_t>(i)];
    KV_FUZZ_CHECK(list.Imported(i) == (name != nullptr));
    KV_FUZZ_CHECK(list.Name(i) == (name ? *name : kSample.StationList(i)));
    KV_FUZZ_CHECK(list.Invalid(i) == !kv::app::IsStationName(list.Name(i)));
    KV_FUZZ_CHECK(list.Invalid(i) == !kv::app::StationNameProblem(list.Name(i)).empty());
  }
  if (!list.Valid()) return 0;

  const kv::app::StationFile again = kv::app::ParseStationFile(list.ExportText());
  KV_FUZZ_CHECK(again.problems.empty());
  KV_FUZZ_CHECK(again.entries.size() == static_cast<std::size_t>(kv::app::kStationCount));
  for (std::size_t i = 0; i < again.entries.size(); ++i) {
    KV_FUZZ_CHECK(again.entries[i].station == static_cast<int>(i));
    KV_FUZZ_CHECK(again.entries[i].name == list.Name(static_cast<int>(i)));
  }
  return 0;
}

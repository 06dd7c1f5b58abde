// Records events into a fleet register as fast as it can, for the tests that
// run several writers at once or kill one mid-event:
//   kv7300-register-writer FOLDER URL COUNT TAG
// Each event holds 295 settings and a fresh id; its serial is TAG-0..TAG-9.
// Prints the number of each event stored, one a line.
#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "platform/sql_register.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: kv7300-register-writer FOLDER URL COUNT TAG\n");
    return 2;
  }
  std::string error;
  auto reg = kv::OpenRegister(argv[2], argv[1], error);
  if (!reg) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const long count = std::stol(argv[3]);
  const std::string tag = argv[4];
  for (long i = 0; i < count; ++i) {
    kv::app::FleetEvent e;
    e.id = kv::app::NewEventId();
    e.serial = tag + "-" + std::to_string(i % 10);
    e.kind = kv::app::EventKind::Read;
    e.pcTime = kv::KvDate(46000.0 + static_cast<double>(i) / 1000.0);
    e.user = "writer";
    e.host = tag;
    e.stationId = "S" + std::to_string(i);
    e.calLimit = 30;
    for (int s = 0; s < 295; ++s) e.settings.emplace_back("Setting " + std::to_string(s), std::to_string(i * 1000 + s));
    if (const std::string problem = reg->Record(e); !problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return 1;
    }
    std::printf("%ld\n", i + 1);
    std::fflush(stdout);
  }
  for (const auto& note : reg->Notes()) std::fprintf(stderr, "%s\n", note.c_str());
  return 0;
}

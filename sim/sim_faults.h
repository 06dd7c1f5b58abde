#pragma once
// Faults the virtual monitor can inject into its replies. Every random choice
// comes from a generator seeded with `seed`, so a run is repeatable.
#include <cstdint>
#include <string>

namespace kv::sim {

struct Faults {
  int dropEveryNth = 0;       // drop every Nth reply frame; 0 = never
  double dropShare = 0.0;     // share of reply frames dropped (0..1)
  double corruptShare = 0.0;  // share of reply frames broken so the host must reject them
  bool splitRandomly = false; // deliver each reply in pieces; poll() returns one piece per call
  int lateMs = 0;             // a reply becomes available lateMs after its request
  int writeLateMs = 0;        // and a reply to a write command this much later still
  int blockSize = 0;          // >0: payloads longer than this go out as ETB blocks of at most blockSize chars
  double noiseShare = 0.0;    // share of reply frames preceded by a few noise bytes
  bool silent = false;        // ignore everything, never answer
  bool crFields = false;      // separate reply fields with CR instead of a comma
  bool crlf = false;          // end every reply frame with CR LF
  std::string silentFrom;     // fall silent for good at the first request with this key ("A2,R")
  std::string prefix;         // bytes put before every reply frame (text left from another frame)
  std::string keptOnWrite;    // answer a write of this setting ("A2") as taken, but keep the value held before
  bool storeLost = false;     // acknowledge "DW,W," but keep nothing: the settings fall back to the stored ones
  int corruptFrame = 0;       // damage the reply frame with this number (1 = the first); 0 = none
  uint32_t seed = 1;
};

}  // namespace kv::sim

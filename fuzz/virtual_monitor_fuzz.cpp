// The virtual monitor's request handling. Input: one byte choosing faults,
// then lines separated by LF, 100 ms apart. A line is a request body that is
// framed with its checksum and EOT, unless it starts with
//   0x01  the rest is sent as raw bytes,
//   0x17  the rest is framed with ETB (a block acknowledgement),
//   0x10  6 s pass first (a power-off ends), then the rest is framed.
// Fault byte: bit 0 split replies, bits 1-2 block size (none, 8, 16, 40),
// bit 3 late replies, bit 4 noise bytes, bit 5 CR LF after every reply, bit 6
// corrupted replies, bit 7 drop every third reply.
// Whatever the monitor sends without noise or damage is a run of whole frames
// with good checksums; and a fresh monitor's answers to read requests are all
// taken by the host's reply parser.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/kv_date.h"
#include "fuzz/fuzz_support.h"
#include "link/frame.h"
#include "link/tqif.h"
#include "record/cls_instrument.h"
#include "sim/virtual_monitor.h"

namespace {

kv::sim::Faults FaultsFrom(uint8_t b) {
  kv::sim::Faults f;
  f.splitRandomly = (b & 0x01) != 0;
  static constexpr int kBlockSizes[] = {0, 8, 16, 40};
  f.blockSize = kBlockSizes[(b >> 1) & 3];
  f.lateMs = (b & 0x08) ? 250 : 0;
  f.noiseShare = (b & 0x10) ? 0.3 : 0.0;
  f.crlf = (b & 0x20) != 0;
  f.corruptShare = (b & 0x40) ? 0.3 : 0.0;
  f.dropEveryNth = (b & 0x80) ? 3 : 0;
  f.seed = 7;
  return f;
}

bool IsReadBody(std::string_view body) {
  return body.size() >= 5 && body[2] == ',' && body[3] == 'R' && body[4] == ',';
}

std::string Drain(kv::sim::VirtualMonitor& monitor, int64_t nowMs) {
  std::string out;
  for (;;) {
    std::string piece = monitor.poll(nowMs);
    if (piece.empty()) return out;
    out += piece;
  }
}

// Cuts the monitor's output into frames; each must be whole and check out,
// and be followed by CR LF when the monitor ends its lines so.
std::vector<std::string> Frames(const std::string& out, bool crlf) {
  std::vector<std::string> frames;
  std::size_t pos = 0;
  while (pos < out.size()) {
    KV_FUZZ_CHECK(out[pos] == kv::STX);
    const std::size_t end = kv::FindFrameEnd(std::string_view(out).substr(pos));
    KV_FUZZ_CHECK(end != std::string::npos);
    const std::string frame = out.substr(pos, end + 1);
    pos += end + 1;
    if (crlf) {
      KV_FUZZ_CHECK(out.compare(pos, 2, "\r\n") == 0);
      pos += 2;
    }
    const std::size_t n = frame.size();
    KV_FUZZ_CHECK(n >= 14);
    KV_FUZZ_CHECK(frame.compare(1, 4, "0001") == 0);
    KV_FUZZ_CHECK(frame[7] == ',' && frame[9] == ',');
    KV_FUZZ_CHECK(frame[n - 4] == kv::ETX);
    KV_FUZZ_CHECK(kv::Checksum(std::string_view(frame).substr(0, n - 3)) == frame.substr(n - 3, 2));
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace

KV_FUZZ_TARGET(virtual_monitor) {
  if (size < 1) return 0;
  const kv::sim::Faults faults = FaultsFrom(data[0]);
  kv::sim::VirtualMonitor monitor(faults);
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  int64_t nowMs = 0;
  bool onlyReads = true;  // the model still holds its sample data
  std::string out;
  std::size_t from = 0;
  while (from <= input.size()) {
    std::size_t lf = input.find('\n', from);
    if (lf == std::string_view::npos) lf = input.size();
    std::string_view line = input.substr(from, lf - from);
    from = lf + 1;
    if (line.empty()) {
      nowMs += 100;
      continue;
    }

    char terminator = kv::EOT;
    bool raw = false;
    if (!line.empty() && line[0] == 0x01) {
      raw = true;
      line.remove_prefix(1);
    } else if (!line.empty() && line[0] == kv::ETB) {
      terminator = kv::ETB;
      line.remove_prefix(1);
    } else if (!line.empty() && line[0] == 0x10) {
      nowMs += 6000;
      line.remove_prefix(1);
    }
    if (raw || terminator != kv::EOT || !IsReadBody(line)) onlyReads = false;
    monitor.receive(raw ? std::string(line) : kv::BuildFrame(line, terminator), nowMs);
    nowMs += 100;
    out += Drain(monitor, nowMs);
  }
  out += Drain(monitor, nowMs + 3600 * 1000);

  if (faults.noiseShare > 0 || faults.corruptShare > 0) return 0;
  const std::vector<std::string> frames = Frames(out, faults.crlf);
  if (!onlyReads || faults.blockSize > 0) return 0;

  kv::uclTqif host;
  host.setClock([] { return kv::KvDate::fromPartsOrThrow(2024, 1, 1, 0, 0, 0); });
  kv::clsInstrument record;
  host.setInstrument(&record);
  for (const std::string& frame : frames) KV_FUZZ_CHECK(host.ParseReply(frame));
  return 0;
}

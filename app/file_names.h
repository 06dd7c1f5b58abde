#pragma once
// Names the program proposes for the files a user stores.
#include <string>

#include "base/kv_date.h"
#include "record/cls_instrument.h"

namespace kv::app {

// "<serial number>_<yyyymmdd>.seq": the monitor's serial number with every
// character a file name does not take well replaced by "_", or "KV7300" when
// the record has none.
std::string ProposedSettingsFileName(const clsInstrument& record, KvDate day);

}  // namespace kv::app

#pragma once
// The gas channel most tests start from: H2S, ppm, full scale 100,
// resolution 0.5, one decimal, enabled, a rising alarm.
#include "record/cls_instrument.h"

namespace kvtest {

struct AlarmPoints {
  float warning = 10.0f, alarm = 30.0f, stel = 15.0f, twa = 10.0f, autoCal = 25.0f;
};

inline void SetH2SChannel(kv::clsInstrument& r, AlarmPoints p = {}) {
  r.setGasName(0, "H2S");
  r.setGasUnit(0, "ppm");
  r.setGasPoint(0, 1);
  r.setGasDesit(0, 0.5f);
  r.setGasFullScale(0, 100.0f);
  r.setGasEnabled(0, true);
  r.setWarning(0, p.warning);
  r.setAlarm(0, p.alarm);
  r.setStel(0, p.stel);
  r.setTwa(0, p.twa);
  r.setAutoCalib(0, p.autoCal);
  r.setAlarmO2(0);
}

}  // namespace kvtest

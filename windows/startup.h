#pragma once
// The program's start before its main window: one instance per user, the
// start-up picture, then the password.
#include "files/program_values.h"

namespace kv {

class SingleInstance;

struct StartupOptions {
  int splashMs = 2500;
  bool splash = true;
};

// Refuses a second instance with box 99, shows the start-up picture with the
// busy cursor, sets the entry's password and asks for it. True when the
// password was accepted and the main window may open; false when the program
// ends.
bool RunStartup(ProgramValues& values, SingleInstance& instance, const StartupOptions& options = {});

}  // namespace kv

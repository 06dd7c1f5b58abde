#pragma once
// Small routines every window uses.
#include "files/program_values.h"

class QWidget;

namespace kv {

// Gives a window the program font; its controls inherit it. An empty name
// keeps the platform's family.
void ApplyProgramFont(QWidget& window, const FontData& font);

// Centres a window on the screen it is on.
void CentreOnScreen(QWidget& window);

}  // namespace kv

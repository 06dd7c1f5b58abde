#pragma once
// One QCoreApplication for a test binary, made on first use.
#include <QCoreApplication>

namespace kvtest {

inline void EnsureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "integration_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

}  // namespace kvtest

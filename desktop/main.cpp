// kv7300: the desktop program. One instance per user; the start-up picture,
// the password, then the main window on the application folder.
#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/session.h"
#include "base/texts.h"
#include "platform/app_folder.h"
#include "platform/folder_lock.h"
#include "platform/port_factory.h"
#include "platform/qt_link_host.h"
#include "platform/qt_text.h"
#include "platform/session_adapter.h"
#include "platform/single_instance.h"
#include "windows/frm_main.h"
#include "windows/message_box.h"
#include "windows/startup.h"

namespace {

// Bad command-line use prints one line to stderr and ends the program with exit code 2, apart from
// the code 1 used for folder and lock failures.
int Usage(const QString& text) {
  std::fprintf(stderr, "kv7300: %s\n", qPrintable(text));
  return 2;
}

}  // namespace

// Start-up runs in order: options, language, port choice, start-up screen, application folder,
// folder lock, main window. Each step can end the program before the next one begins.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("kv7300");
  QApplication::setApplicationVersion(KV_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription("KV-7300 setup program: read, edit and write the monitor's settings.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOptions({
      {"folder", "Application folder (configuration, logs, update log); default: the user's data folder.", "dir"},
      {"port", "Serial port name or device path, in place of the USB converter lookup.", "name"},
      {"demo", "Run the built-in virtual monitor and connect to it."},
      {"lang", "Language of the texts: en or ja (default: the system's).", "lang"},
      {"register", "Fleet register: postgresql://user@host:port/database (default: the configuration's, else "
                   "kv7300.db in the application folder).", "url"},
  });
  if (!parser.parse(QApplication::arguments())) return Usage(parser.errorText() + " See --help.");
  // showHelp and showVersion print their text and end the process themselves.
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();
  if (!parser.positionalArguments().isEmpty()) return Usage("unexpected argument " + parser.positionalArguments().first());
  // Both options choose the connection, so the program refuses to start when both are given.
  if (parser.isSet("port") && parser.isSet("demo")) return Usage("--port and --demo exclude each other");

  // The system locale sets the language first, and a valid --lang overrides it; any other --lang
  // value stops start-up.
  kv::SetLanguage(kv::LanguageForLocale(QLocale::system().name().toStdString()));
  if (parser.isSet("lang")) {
    const QString lang = parser.value("lang").toLower();
    if (lang != "en" && lang != "ja") return Usage("--lang wants en or ja");
    kv::SetLanguage(lang == "ja" ? kv::Language::Japanese : kv::Language::English);
  }

  // Stays empty when neither --port nor --demo is given, and frmMain then receives no port
  // request.
  std::optional<kv::app::PortRequest> port;
  if (parser.isSet("demo")) port = kv::app::PortRequest{kv::app::PortRequest::Kind::Simulated, {}};
  if (parser.isSet("port")) port = kv::app::PortRequest{kv::app::PortRequest::Kind::Serial, parser.value("port").toStdString()};

  kv::QtPortFactory ports;
  kv::app::Session session(ports, &kv::QtLinkHost::PumpOnce);
  kv::SingleInstance instance;
  // A false result ends the program quietly with exit code 0, before the folder is resolved or
  // locked.
  if (!kv::RunStartup(session.Values(), instance)) return 0;

  std::string error;
  const std::filesystem::path folder = kv::ResolveAppFolder(parser.value("folder").toStdString(), error);
  // ResolveAppFolder signals failure with an empty path and puts the reason in `error`.
  if (folder.empty()) {
    kv::MessageBox::critical(nullptr, kv::Q(error));
    return 1;
  }
  // The serial logs and the configuration belong to one program at a time.
  kv::FolderLock lock(folder);
  // Take returns an empty text when the lock is held; any other text is the refusal, shown before
  // the program quits.
  if (const std::string taken = lock.Take(); !taken.empty()) {
    kv::MessageBox::critical(nullptr, kv::Q(taken));
    return 1;
  }

  kv::SessionAdapter adapter(session);
  kv::frmMain::Options options{folder.string(), port, {}};
  if (parser.isSet("register")) options.registerUrl = parser.value("register").toStdString();
  auto window = std::make_unique<kv::frmMain>(adapter, options);
  window->show();
  const int code = app.exec();
  // The window is destroyed first, while the adapter and the session it was built on still exist;
  // only then is the session closed.
  window.reset();
  session.Close();
  return code;
}

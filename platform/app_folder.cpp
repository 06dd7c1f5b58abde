/*
 * Picks the application folder: the given option, else a "kv7300" folder under the user's writable
 * data location, or under home when that is empty. A missing folder is made with its parents; when
 * that fails, or the path is not a folder, the loaded message goes to `error` and an empty path is
 * returned.
 */
#include "platform/app_folder.h"

#include <QStandardPaths>
#include <system_error>

#include "base/texts.h"

namespace kv {

std::filesystem::path DefaultAppFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
  return std::filesystem::path(folder.toStdString()) / "kv7300";
}

std::filesystem::path ResolveAppFolder(const std::string& option, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path folder = option.empty() ? DefaultAppFolder() : fs::path(option);
  std::error_code ec;
  if (fs::exists(folder, ec)) {
    if (!fs::is_directory(folder, ec)) {
      error = LoadText(5462, {folder.string(), std::make_error_code(std::errc::not_a_directory).message()});
      return {};
    }
    return folder;
  }
  // create_directories returns false with no error when the folder already exists, for example
  // when another process made it meanwhile; only a set `ec` counts as failure.
  if (!fs::create_directories(folder, ec) && ec) {
    error = LoadText(5462, {folder.string(), ec.message()});
    return {};
  }
  return folder;
}

}  // namespace kv

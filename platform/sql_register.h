#pragma once
// The fleet register on Qt SQL: SQLite in the application folder
// ("kv7300.db"), or PostgreSQL shared by a team with the local file as the
// queue for events the server could not take.
#include <filesystem>
#include <memory>
#include <string>

#include "app/fleet_register.h"

namespace kv {

inline constexpr int kRegisterSchemaVersion = 1;
inline constexpr const char* kRegisterFileName = "kv7300.db";

std::filesystem::path RegisterFilePath(const std::filesystem::path& appFolder);

// Whether `url` names a PostgreSQL register ("postgresql://" or "postgres://").
bool IsServerRegisterUrl(const std::string& url);

// Opens the register: `url` empty for the file in `appFolder`, otherwise a
// PostgreSQL address, postgresql://user[:password]@host[:port]/database
// (?host=/socket/folder for a local socket). Null with `error` set when it
// cannot be used; a server that cannot be reached is not an error: events
// then wait in the local file. No message ever holds the password.
std::unique_ptr<app::FleetRegister> OpenRegister(const std::string& url, const std::filesystem::path& appFolder,
                                                 std::string& error);

}  // namespace kv

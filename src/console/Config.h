// config.json: reading with byte-order marks honoured, and the atomic write of an operator's
// changes.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

enum class TConfigRead { Absent, Loaded, Unreadable };

// The file's bytes as UTF-8 text. A UTF-8 byte-order mark is dropped and UTF-16 with a
// little- or big-endian mark is converted (a lone surrogate or odd last byte gives U+FFFD);
// without a mark the bytes are UTF-8, and bytes that are not read as Latin-1.
std::string ConfigTextFromBytes(std::string_view ABytes);

// Reads APath into AConfig. Absent: AConfig untouched. Unreadable (cannot be read, not JSON,
// or not one object): AConfig untouched and AError says why.
TConfigRead ReadConfigFile(const std::string& APath, nlohmann::ordered_json& AConfig,
                           std::string& AError);

// Writes AConfig as indented UTF-8 without a byte-order mark. The text goes to a temporary
// file in the same folder that then replaces APath, so a failure (throws std::system_error)
// leaves the old file whole. An existing file's mode and owner are kept.
void WriteConfigFile(const std::string& APath, const nlohmann::ordered_json& AConfig);

// Removes the temporaries "<APath>.tmp<pid>" that a writer killed before its rename left
// behind: those whose process has ended, and those whose pid now belongs to a process of
// another program. Call it before this process writes APath. Gives the names removed.
std::vector<std::string> RemoveStaleConfigTemps(const std::string& APath);

// Late-bound reads of a config key as the console applies it: absent or null gives 0 and ""
// respectively; numbers and numeric text convert.
int32_t ConfigInt(const nlohmann::ordered_json& AConfig, const char* AKey);
std::string ConfigText(const nlohmann::ordered_json& AConfig, const char* AKey);

} // namespace tarvo

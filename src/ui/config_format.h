#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The byte form of the preference file, kept free of Qt so that it can be fuzzed on its own.
namespace zavlo {

// One JSON object whose members keep the order in which they were read; new members go last.
using ConfigObject = nlohmann::ordered_json;

// The file holds two device names. Anything bigger or deeper than this is not ours: reading it
// would cost time on the GUI thread (member lookup is linear) or stack (writing recurses).
inline constexpr std::size_t MAX_CONFIG_BYTES = 64 * 1024;
inline constexpr int MAX_CONFIG_DEPTH = 128;

#ifdef _WIN32
inline constexpr std::string_view NATIVE_LINE_BREAK = "\r\n";
#else
inline constexpr std::string_view NATIVE_LINE_BREAK = "\n";
#endif

// The object held in `bytes`, or an empty object when they are not one JSON object in UTF-8:
// invalid UTF-8, invalid JSON, a byte-order mark, a top-level value of another kind, more than
// MAX_CONFIG_BYTES or nesting deeper than MAX_CONFIG_DEPTH. A repeated member name keeps its
// first position and its last value.
ConfigObject parse_config_bytes(std::string_view bytes);
// The same, but nothing where parse_config_bytes() would fall back to an empty object: tells a
// file that holds "{}" from one that does not parse.
std::optional<ConfigObject> read_config_object(std::string_view bytes);

// The written form: 2-space indent, "name": value, non-ASCII as itself in UTF-8, the given line
// break between lines and none after the closing brace; "{}" for an empty object. A value that
// is not an object is written as "{}", so the file always reads back as an object.
std::string write_config_bytes(const ConfigObject& object,
                               std::string_view line_break = NATIVE_LINE_BREAK);

}  // namespace zavlo

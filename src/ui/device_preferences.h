#pragma once

#include <QString>

#include "service/json.h"

// The preference file "config.json" beside the executable: the last chosen device names and any
// members of its own that it already held. Failures never surface: a file that cannot be read
// counts as an empty object, and a save that cannot be made is dropped.
namespace zavlo {

// Full path of "config.json" in the directory that holds the running executable.
QString get_config_path();

// The file's object, or an empty object when it is missing, unreadable or not one JSON object.
Json load_config();
Json load_config(const QString& path);

// Replaces the whole file with `object` in the written form. Atomic: the bytes go to a temporary
// file in the same directory that is then renamed over the old file, so a crash or a full disk
// leaves the old content or the new one, never a part. An object whose written form would be
// too big to read back is not written.
void save_config(const Json& object);
void save_config(const Json& object, const QString& path);

}  // namespace zavlo

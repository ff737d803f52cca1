#pragma once

#include <QString>

#include "service/json.h"

// The preference file "config.json": the last chosen device names and any members of its own that
// it already held. Failures never surface: a file that cannot be read counts as an empty object,
// and a save that cannot be made is dropped.
//
// Where it lives: beside the executable where a file can be made there, so that portable copies
// and existing files keep working; otherwise (an installed program under Program Files or
// /usr/bin), and also when only the per-user place holds a file, in the per-user place.
namespace zavlo {

// Where one main window reads and writes its preferences, decided once for the window.
struct ConfigPlace {
    QString path;  // read, and replaced by every save
    // Read instead while `path` holds no file: a file beside an executable whose directory
    // cannot be written, so that its devices carry over to the per-user place at the first save.
    QString fallback;
};

// The rule for given directories. `beside_dir` counts as writable when a new file can be made
// in it; the per-user directory need not exist yet.
ConfigPlace choose_config_place(const QString& beside_dir, const QString& per_user_dir);
// The rule for this program: the executable's directory and per_user_config_dir().
ConfigPlace choose_config_place();

// The platform's per-user configuration directory for this program (Zavlo below
// %LOCALAPPDATA% on Windows, below $XDG_CONFIG_HOME or ~/.config on Linux): device names belong
// to this machine, so they do not roam.
QString per_user_config_dir();

// Full path of "config.json" where the rule places it now.
QString get_config_path();

// The file's object, or an empty object when it is missing, unreadable or not one JSON object.
Json load_config();
Json load_config(const QString& path);
Json load_config(const ConfigPlace& place);

// Replaces the whole file with `object` in the written form. Atomic: the bytes go to a temporary
// file in the same directory that is then renamed over the old file, so a crash or a full disk
// leaves the old content or the new one, never a part. An object whose written form would be
// too big to read back is not written. A file there that does not parse is never overwritten:
// it is kept as "config.json.bad" first, and while that name holds other bytes the save is
// dropped instead.
void save_config(const Json& object);
void save_config(const Json& object, const QString& path);
// The same in the place's file; makes the per-user directory first when it is missing.
void save_config(const Json& object, const ConfigPlace& place);

}  // namespace zavlo

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reading and replacing a file of the program's own in a folder that anything may have changed
// meanwhile: only ever a plain file, only ever of a bounded size, never through a link.
namespace zavlo {

// The bytes of the regular file at `path` when it holds at most `max_bytes`. Nothing for a
// missing file, a symbolic link (not followed), a directory, a device, a FIFO or a bigger file.
// Never blocks: a FIFO is opened without waiting for a writer and then refused.
std::optional<QByteArray> read_regular_file(const QString& path, qint64 max_bytes);

// Replaces `path` with `bytes`: they go to a new temporary file in the same folder, which is then
// renamed over `path`. A link at `path` is itself replaced and its target left alone; a failure
// leaves the old file as it was. False when it could not be done.
bool replace_regular_file(const QString& path, const QByteArray& bytes);

}  // namespace zavlo

#pragma once
#include "util/bytes.h"

namespace billing {

enum class BackupShape {
    valid,   // one strict JSON text: an object whose "settings" is an object and "items" and "invoices" arrays
    unsure,  // anything else, and whatever this scan does not decide itself
};

// A single pass over a backup that settles the common case without building
// a JSON value or allocating: building a value for a 25 MB backup takes
// seconds. It accepts only what the JSON library accepts in strict mode
// (well-formed UTF-8, no lone surrogate escapes, finite numbers, no comments)
// and answers "unsure" for the rest, including a byte order mark, escaped
// top-level keys and numbers near the edge of the double range, and nesting
// deeper than the JSON parser's bound; the parser decides those.
// As in the library, the last of repeated top-level keys counts.
BackupShape scanBackupShape(ByteView bytes) noexcept;

}  // namespace billing

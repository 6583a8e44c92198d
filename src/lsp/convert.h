#pragma once

// Source byte offsets to protocol positions and back: every line and column the server sends
// or reads goes through these, and they go through the document's LineIndex.

#include <cstdint>

#include "analysis/analysis.h"
#include "loader/line_index.h"
#include "lsp/json_writer.h"
#include "lsp/protocol.h"

namespace stackrun::lsp {

/// {"line", "character"} of |offset|, the character counted in |unit|.
Json ToPosition(const LineIndex& lines, int64_t offset, ColumnUnit unit);
/// {"start", "end"} of |range|.
Json ToRange(const LineIndex& lines, analysis::Range range, ColumnUnit unit);
/// Writes |range| as ToRange gives it, its places from |places|: ranges in source order cost
/// little (see LineIndex::Cursor).
void WriteRange(JsonWriter& out, LineIndex::Cursor& places, analysis::Range range);
/// The line and column a protocol position names; negative numbers count as 0, and what is
/// no number throws a Json type error.
LineColumn ToLineColumn(const Json& position);
/// The byte offset of a protocol position, clamped to the text.
int64_t ToOffset(const LineIndex& lines, const Json& position, ColumnUnit unit);

}  // namespace stackrun::lsp

#pragma once

#include <optional>
#include <vector>

#include "base/Outcome.h"
#include "library/LibraryRecords.h"

namespace quenwick::libraryjson
{

// The whole text in one pass.
Outcome<LibraryDocument> readInOnePass (const char* data, size_t size);

// The tracks of one piece, or nothing when the piece is refused. With toClose the piece runs
// to the array's end, whose place is kept in close.
std::optional<std::vector<Track>> readTracksPiece (const char* from, const char* to, const char** close);

// The same, adding the piece's tracks to the end of a list; false when the piece is refused,
// and the list is then lost.
bool readTracksPieceInto (const char* from, const char* to, const char** close, TrackList& tracks);

} // namespace quenwick::libraryjson

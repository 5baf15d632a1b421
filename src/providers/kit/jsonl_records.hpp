#pragma once
// The records of one JSONL line. Assistants sometimes write a record without
// the line feed that should end it, so the next record lands on the same
// line, or are stopped part way through a record and later append a whole
// one after the cut. Such a line is not one JSON value, yet every complete
// record on it is worth reading.
#include <cstddef>
#include <string_view>
#include <vector>

namespace lorevane::providers::kit {

// How far `text` reads as the start of a JSON object that is not closed yet
// (white space may lead): the offset of the first byte that no such start
// could have there, or the size of `text` when every byte could. The byte
// that would close the outermost object counts as such a byte, as does
// anything but "{" where the object should begin.
std::size_t open_object_prefix_length(std::string_view text);

// For a line that is not one JSON value: the complete objects on it, in
// order, when the line is a run of them with only JSON white space between,
// or a first object cut off (a torn write) followed by such a run; the cut
// one is taken as long as the grammar lets it run, so a nested object
// closed just before the cut stays in it. Empty for any other line. The
// pieces are found by their brackets; the caller still parses each, and a
// piece that does not parse spoils the line.
std::vector<std::string_view> complete_records_on_line(std::string_view line);

}  // namespace lorevane::providers::kit

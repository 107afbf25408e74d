#pragma once
// A count that grows whenever a foreign key of any relation of the process may have come to
// name another parent: a relation opened or closed, its foreign keys set up, a catalogue
// slot filled or freed. What a catalogue derives from the rules (which relation is a
// parent, asked for every record a write changes) holds while the count stays the same.
#include <cstdint>

namespace qdb_rule_naming {

uint64_t Epoch() noexcept;
void Changed() noexcept;

}  // namespace qdb_rule_naming

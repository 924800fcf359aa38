#pragma once
#include "centre_shape.hpp"
#include "centre_writer.hpp"

namespace quorva {
struct AppState;
}

namespace quorva::bench {

// What the import's look-ups find in the large centre, so that a preview does their real work: a room
// limit on 20 more batches of the current year, opening balances imported before for 500 students,
// and opening advances for 10 teachers.
void write_import_lookups(AppState& state, const CentreShape& shape, const WrittenCentre& written);

}  // namespace quorva::bench

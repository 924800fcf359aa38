#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "attendance_shape.hpp"
#include "calendar/plans.hpp"
#include "centre_shape.hpp"
#include "fee_shape.hpp"
#include "must.hpp"
#include "store/db.hpp"

namespace quorva {
struct AppState;
namespace platform {
class Platform;
}
}  // namespace quorva

// Writes a CentreShape into the centre's database, year by year in the order the centre lived them,
// and keeps the ids the database gave, for the benchmarks and for later steps that add to the centre.
namespace quorva::bench {

// One written year: its id, its three default plans in the order made, the id of each batch of the
// layout, its fees and the classes held, with the ids the database gave them.
struct WrittenYear {
  std::int64_t id = 0;
  std::vector<Plan> plans;
  std::vector<std::int64_t> batch_ids;
  YearFees fees;
  std::vector<std::int64_t> payment_ids;  // of fees.payments
  std::vector<SessionShape> sessions;     // their marks are written, not kept
  std::vector<std::int64_t> session_ids;
  std::size_t marks = 0;
};

struct WrittenCentre {
  std::vector<std::int64_t> teacher_ids;
  std::vector<std::int64_t> staff_ids;
  std::vector<std::int64_t> student_ids;
  std::vector<WrittenYear> years;  // oldest first, as in the shape
  std::string pin_hash;            // the stored hash of kPin, shared by everyone
};

// Everyone's photo: the JPEG bytes of bench/pictures/teacher-photo.jpg, held inside the program.
db::Blob photo_bytes();
// The photo as the interface sends it.
std::string photo_data_url();

// Writes the whole centre into an opened, empty centre, as it stands at the clock's moment, and
// leaves its owner signed in.
WrittenCentre write_centre(AppState& state, platform::Platform& platform, const CentreShape& shape);
// Completes a centre kept from an earlier run, of which only the ids were kept (centre_cache.hpp):
// works out its fees and classes again as write_centre did and signs its owner in. False when the
// database does not hold what the ids say (the centre must then be generated afresh).
bool reopen_centre(AppState& state, const CentreShape& shape, WrittenCentre& written);

}  // namespace quorva::bench

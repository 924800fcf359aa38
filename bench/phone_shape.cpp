/*
 * Registers the bench centre's teacher phones through the app's own device functions. write_phones
 * adds every phone, backdates its row, then puts the first kApprovedPhones through a decision and
 * leaves the rest waiting. Tokens depend only on the phone's number, so phone_token can rebuild
 * any of them later.
 */
#include "phone_shape.hpp"

#include <fmt/format.h>

#include <array>

#include "app/app_state.hpp"
#include "phone/phone.hpp"

namespace quorva::bench {
namespace {

constexpr std::array<std::string_view, 4> kLabels = {"Android \u00b7 Chrome", "iPhone \u00b7 Safari",
                                                     "Android \u00b7 Samsung Internet",
                                                     "Android \u00b7 Firefox"};

std::int64_t teacher_of(const WrittenCentre& written, int phone) {
  // Phone 61 maps to teacher 1; write_phones checks first that there are at least kApprovedPhones
  // teachers.
  return written.teacher_ids[static_cast<std::size_t>(phone % kApprovedPhones)];
}

}  // namespace

std::string phone_token(int phone) {
  // Gives 64 hex digits: phone 3 starts with 000000005eed0003.
  return fmt::format("{:016x}{:048x}", 0x5eed0000u + static_cast<unsigned>(phone), 0);
}

void write_phones(AppState& state, const WrittenCentre& written) {
  if (written.teacher_ids.size() < static_cast<std::size_t>(kApprovedPhones))
    generation_failed("phones", "fewer teachers than phones");
  // One lock is held across the whole loop.
  auto db = state.db.lock();
  for (int phone = 0; phone < kApprovedPhones + kOtherPhones; ++phone) {
    // Labels cycle through the four platforms by phone number.
    const std::int64_t id = must(add_device_tx(**db, teacher_of(written, phone), phone_token(phone),
                                               kLabels[static_cast<std::size_t>(phone) % kLabels.size()]),
                                 "phones");
    // Registered over the weeks before the bench day, so the office's list has an order to keep.
    must((**db).run("UPDATE teacher_devices SET created_at = ?1, last_seen = ?1 WHERE id = ?2",
                    fmt::format("2026-10-{:02}T{:02}:{:02}:00", 1 + phone % 28, 7 + phone % 12, phone % 60),
                    id),
         "phones");
    // Phones from kApprovedPhones on get no decision.
    if (phone >= kApprovedPhones) continue;
    const DeviceDecision decision = must(device_for_decision(**db, id, true), "phones");
    must(decide_device_tx(**db, decision), "phones");
  }
}

}  // namespace quorva::bench

#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "centre_writer.hpp"

// The teachers' phones of the generated centre: every teacher has one approved phone, and
// kOtherPhones teachers a second phone that waits for approval. Their tokens are worked out from their
// number, so that a kept centre needs no list of them.
namespace quorva::bench {

inline constexpr int kApprovedPhones = 60;  // phone t belongs to teacher t
inline constexpr int kOtherPhones = 3;      // phone kApprovedPhones + i is teacher i's second phone

// The clock of the phone benchmarks: the bench day at 16:30, when the first evening classes are open
// on the phones (their window runs from 15:45 to 17:30).
inline constexpr std::chrono::sys_seconds kPhoneMoment =
    std::chrono::sys_days{std::chrono::year{2026} / 11 / 16} + std::chrono::hours{11};

// The device token of phone n.
std::string phone_token(int phone);
// Registers the phones, with the rows and audit lines that the sign-ins and decisions would write.
void write_phones(AppState& state, const WrittenCentre& written);

}  // namespace quorva::bench

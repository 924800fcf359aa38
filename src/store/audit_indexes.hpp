#pragma once
#include <string_view>

namespace quorva::db {

// The key of the index of absence messages by class date (audit_log_whatsapp_absent): the date read out
// of a detail written exactly as an opening writes it (no escape, ten quotes: nothing can hide another
// "date"), '' for any other detail. A query uses the index only when it names this very text.
inline constexpr std::string_view kAbsentDateKey =
    "CASE WHEN detail GLOB '{\"batchId\":*,\"date\":\"??????????\",\"lang\":\"*\"}' "
    "AND instr(detail, '\\') = 0 AND length(detail) - length(replace(detail, '\"', '')) = 10 "
    "THEN substr(detail, instr(detail, ',\"date\":\"') + 9, 10) ELSE '' END";

}  // namespace quorva::db

// whatsapp: the message templates to parents, the two WhatsApp settings, and checking and saving them.
#pragma once
#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "store/db.hpp"

namespace quorva {

// One message text with fill-ins, for a kind ("absent", "fee") and a language ("ml", "en", "hi").
struct Template {
  std::string kind;
  std::string lang;
  std::string body;
  bool operator==(const Template&) const = default;
};

// The default language, the country code and every stored template.
struct Setup {
  std::string default_lang;
  std::string country_code;
  std::vector<Template> templates;
  bool operator==(const Setup&) const = default;
};

// The nine fill-ins with their braces, in the order every list and message names them.
const std::array<std::string_view, 9>& fill_in_names();
// True for "ml", "en" and "hi" exactly.
bool is_message_lang(std::string_view lang);

// One write transaction: both settings (the country code as the digits given), the trimmed body of the
// last template of each kind and language, and the audit row "whatsapp.templates".
[[nodiscard]] std::expected<void, DbError> save_whatsapp_tx(db::Db& db, const Setup& setup,
                                                            std::string_view country_digits);

namespace whatsapp {

// The stored setup, as stored: templates by kind, then ml, en, any other.
[[nodiscard]] std::expected<Setup, DbError> load_setup(db::Db& db);
// Checks every field (Invalid with all problems, nothing written), saves, and reads the setup back.
[[nodiscard]] std::expected<Setup, AppError> save_setup(db::Db& db, const Setup& setup);

}  // namespace whatsapp
}  // namespace quorva

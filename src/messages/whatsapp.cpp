/*
 * Checks and stores the WhatsApp setup. save_setup first gathers every problem: the default
 * language, the country code, and each template's kind, language, length and braces. If it finds
 * any, it writes nothing. Otherwise save_whatsapp_tx writes both settings, one template per kind
 * and language, and an audit row in a single transaction. load_setup then reads the stored setup
 * back for the caller.
 */
#include "messages/whatsapp.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "app/centre.hpp"
#include "base/result.hpp"
#include "base/text.hpp"
#include "base/validation.hpp"
#include "store/audit.hpp"
#include "store/settings.hpp"
#include "store/transaction.hpp"

namespace quorva {
namespace {

constexpr std::string_view kDefaultLangKey = "whatsapp.default_lang";
constexpr std::size_t kLongestBody = 1000;

// Order matters: whatsapp_message.cpp indexes this array through its FillIn enum, so an entry
// moved or added here must be matched there.
constexpr std::array<std::string_view, 9> kFillIns = {"{parent}", "{student}", "{batch}", "{time}",  "{date}",
                                                      "{amount}", "{due}",     "{year}",  "{centre}"};

bool is_kind(std::string_view kind) {
  return kind == "absent" || kind == "fee";
}

bool is_fill_in_name(std::string_view name) {
  // Strips the braces before comparing, so "{parent}" matches the name parent.
  return std::ranges::any_of(kFillIns, [&](std::string_view f) { return f.substr(1, f.size() - 2) == name; });
}

std::string fill_in_list() {
  std::string list;
  for (std::string_view name : kFillIns) {
    if (!list.empty()) list += ' ';
    list += name;
  }
  return list;
}

// The first problem of the body's braces: an unclosed "{", or a braced name that is no fill-in.
// A "}" with nothing opened before it is plain text.
std::optional<std::string> brace_problem(std::string_view body) {
  std::size_t from = 0;
  while (true) {
    const std::size_t open = body.find('{', from);
    if (open == std::string_view::npos) return std::nullopt;
    // This is the first } after the {, so "{a{b}" yields the name a{b and is rejected; "{}" yields
    // an empty name, also rejected.
    const std::size_t close = body.find('}', open + 1);
    if (close == std::string_view::npos) return "A { has no closing }.";
    const std::string_view name = body.substr(open + 1, close - open - 1);
    if (!is_fill_in_name(name))
      return "{" + std::string(name) + "} isn't a fill-in. Use " + fill_in_list() + ".";
    from = close + 1;
  }
}

void check_template(FieldErrors& problems, const Template& t) {
  const std::string field = t.kind + "." + t.lang;
  // An unknown kind or language stops here, so its body is not checked as well.
  if (!is_kind(t.kind) || !is_message_lang(t.lang)) {
    problems.add(field, "Unknown message.");
    return;
  }
  // Emptiness and length are judged after trimming, matching the trimmed body that gets stored.
  const std::string_view body = trim_white(t.body);
  if (body.empty())
    problems.add(field, "The message can't be empty.");
  else if (char_count(body) > kLongestBody)
    problems.add(field, "Keep the message under 1,000 characters.");
  if (auto problem = brace_problem(body)) problems.add(field, std::move(*problem));
}

// The last template of each kind and language, at the place of its pair's first: writing the others
// would only have them replaced, one statement each, while the lock is held.
std::vector<const Template*> last_of_each_pair(std::span<const Template> templates) {
  // The pointers point into the templates passed in and stay valid only while those live.
  std::vector<const Template*> last;
  for (const Template& t : templates) {
    // A linear search per template keeps first-seen order; absent.ml A, fee.en B, absent.ml C
    // gives C then B.
    const auto same = std::ranges::find_if(
        last, [&](const Template* kept) { return kept->kind == t.kind && kept->lang == t.lang; });
    if (same == last.end())
      last.push_back(&t);
    else
      *same = &t;
  }
  return last;
}

}  // namespace

const std::array<std::string_view, 9>& fill_in_names() {
  return kFillIns;
}

bool is_message_lang(std::string_view lang) {
  return lang == "ml" || lang == "en" || lang == "hi";
}

std::expected<void, DbError> save_whatsapp_tx(db::Db& db, const Setup& setup,
                                              std::string_view country_digits) {
  return in_transaction(db, [&](db::Db& tx) -> std::expected<void, DbError> {
    TRY(tx.run("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", kDefaultLangKey,
               setup.default_lang));
    TRY(tx.run("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", kCountryCodeKey,
               country_digits));
    for (const Template* t : last_of_each_pair(setup.templates))
      TRY(tx.run("INSERT OR REPLACE INTO whatsapp_templates (kind, lang, body) VALUES (?1, ?2, ?3)", t->kind,
                 t->lang, trim_white(t->body)));
    // The audit row is the lambda's result, so its failure is the transaction's failure too.
    return audit(tx, "system", std::nullopt, std::nullopt, "whatsapp.templates", std::nullopt);
  });
}

namespace whatsapp {

std::expected<Setup, DbError> load_setup(db::Db& db) {
  Setup setup;
  auto q =
      TRY(db.query("SELECT kind, lang, body FROM whatsapp_templates "
                   "ORDER BY kind, CASE lang WHEN 'ml' THEN 0 WHEN 'en' THEN 1 ELSE 2 END"));
  while (TRY(q.next()))
    setup.templates.push_back({q.text(0), q.text(1), q.text(2)});
  // Unset settings read as ml and kIndiaCode rather than failing.
  setup.default_lang = TRY(get_setting_or(db, kDefaultLangKey, "ml"));
  setup.country_code = TRY(get_setting_or(db, kCountryCodeKey, kIndiaCode));
  return setup;
}

std::expected<Setup, AppError> save_setup(db::Db& db, const Setup& setup) {
  FieldErrors problems;
  if (!is_message_lang(setup.default_lang))
    problems.add("defaultLang", "Choose Malayalam, English or Hindi.");
  // Everything but digits is dropped before the check: "+91" passes as 91, while "+1-264" gives
  // four digits and is refused.
  const std::string digits = digits_only(setup.country_code);
  if (digits.empty() || digits.size() > 3)
    problems.add("countryCode", "Enter the country code, e.g. 91 for India.");
  for (const Template& t : setup.templates)
    check_template(problems, t);
  if (!problems.empty()) return std::unexpected(problems.to_error());
  // The digits, not the text as typed, are what gets stored as the country code.
  TRY(save_whatsapp_tx(db, setup, digits));
  // Reading back hands the caller the stored order and the trimmed bodies, with one template per
  // pair.
  return load_setup(db);
}

}  // namespace whatsapp
}  // namespace quorva

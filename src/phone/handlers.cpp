#include <array>
#include <chrono>
#include <optional>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "base/json_out.hpp"
#include "base/result.hpp"
#include "commands/call.hpp"
#include "phone/centre_identity.hpp"
#include "phone/exchange.hpp"
#include "phone/phone.hpp"
#include "phone/phone_classes.hpp"
#include "phone/server.hpp"
#include "phone/tokens.hpp"
#include "platform/platform.hpp"

// The handlers of the phone interface: header checks here, the database work as one job each.
namespace quorva::phone_http {
namespace {

using commands::to_json;

template <class T>
Reply answer(const std::expected<T, ApiError>& result) {
  if (!result) return error_reply(result.error());
  return json_reply(to_json(*result));
}

template <class T>
Reply answer_list(const std::expected<std::vector<T>, ApiError>& result) {
  if (!result) return error_reply(result.error());
  JsonWriter out;
  write_list(out, *result);
  return json_reply(out.take());
}

std::expected<nlohmann::json, BodyRefusal> json_body(Exchange& exchange) {
  return read_json_body(exchange.header(http::field::content_type).value_or(""), exchange.request.body());
}

struct LoginInput {
  std::int64_t teacher_id = 0;
  std::string pin;
  std::optional<std::string> device_token;
};

std::expected<LoginInput, BodyRefusal> login_input(const nlohmann::json& body) {
  BodyFields fields(body);
  return LoginInput{TRY(fields.integer("teacherId")), TRY(fields.text("pin")),
                    TRY(fields.nullable_text("deviceToken"))};
}

std::expected<PhoneSave, BodyRefusal> phone_save(const nlohmann::json& body) {
  BodyFields fields(body);
  return PhoneSave{TRY(fields.text_or("centreId", "")), TRY(fields.integer_or("batchId", 0)),
                   TRY(fields.text_or("date", "")), TRY(fields.integers_or_empty("absent")),
                   TRY(fields.text_or("markedAt", ""))};
}

struct LoginAnswer {
  std::string name;
  bool approved = false;
  std::string session;
  std::optional<std::string> device_token;
};

void write_json(JsonWriter& out, const LoginAnswer& login) {
  out.begin_object();
  out.field("name", login.name).field("status", login.approved ? "approved" : "pending");
  out.field("session", login.session).field("deviceToken", login.device_token);
  out.end_object();
}

struct MeAnswer {
  DeviceStatus status;
};

void write_json(JsonWriter& out, const MeAnswer& me) {
  out.begin_object().field("status", device_status_text(me.status)).end_object();
}

bool is_loopback(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
  return address.is_loopback();
}

asio::awaitable<Reply> api_centre(Exchange& exchange) {
  // Recorded before the job and whatever its outcome; the PC's own browser doesn't count.
  if (!is_loopback(exchange.peer)) note_phone_seen();
  auto& platform = exchange.server.app.platform();
  co_return answer(co_await run_job<CentreInfo>(
      exchange.server, [&](AppState&, db::Db& db) { return centre_info(db, platform); }));
}

asio::awaitable<Reply> api_teachers(Exchange& exchange) {
  co_return answer_list(co_await run_job<std::vector<PhoneTeacher>>(
      exchange.server, [](AppState&, db::Db& db) { return sign_in_teachers(db); }));
}

asio::awaitable<Reply> manifest(Exchange& exchange) {
  auto centre = co_await run_job<std::optional<CentreProfile>>(
      exchange.server, [](AppState&, db::Db& db) -> std::expected<std::optional<CentreProfile>, AppError> {
        return TRY(load_centre(db));
      });
  // Any failure gives the manifest of a centre not yet set up.
  Reply reply = json_reply(manifest_text(centre ? *centre : std::nullopt));
  reply.content_type = "application/manifest+json";
  co_return reply;
}

// A step of the PIN check whose refusal, for anything but a fault, counts against the phone that sent
// it. Whether the step's own wrong PIN locked the teacher's PIN shows from the lock before and after
// it, both read in the one hold of the database mutex; a PIN locked already renews nothing.
template <class Step>
auto counted(db::Db& db, std::int64_t teacher_id, SignInAttempt& attempt, Step step) -> decltype(step()) {
  const bool locked_before = TRY(stored_wrong_tries(db, Kind::Teacher, teacher_id)).locked;
  auto outcome = step();
  if (!outcome && !outcome.error().is_fault()) {
    auto after = stored_wrong_tries(db, Kind::Teacher, teacher_id);
    attempt.failed(!locked_before && after && after->locked);
  }
  return outcome;
}

// How long a sign-in held back by the throttle waits before it asks again: about one PIN comparison.
constexpr std::chrono::milliseconds kSignInRecheck{25};
// How long it is held at most: well within the phone's own 8 s wait, so that the phone hears why.
constexpr std::chrono::seconds kSignInHoldLimit{5};

// The sign-in let through by the throttle, once the phone's sign-ins in flight leave it room; the
// phone turned away when it has failed too often, has waited too long or has hung up.
asio::awaitable<std::expected<SignInAttempt, ApiError>> admitted_sign_in(Exchange& exchange,
                                                                         std::int64_t teacher_id) {
  SignInThrottle& throttle = exchange.server.sign_ins;
  const ClientKey client = client_key(exchange.peer);
  asio::steady_timer recheck(co_await asio::this_coro::executor);
  std::optional<SteadyMoment> give_up_at;  // counted from the first time it is held
  for (;;) {
    auto attempt = throttle.admit(client, teacher_id);
    if (attempt) co_return std::move(*attempt);
    if (attempt.error() == SignInHeld::TurnedAway) co_return std::unexpected(ApiError::too_many_sign_ins());
    if (!give_up_at) give_up_at = throttle.now() + kSignInHoldLimit;
    recheck.expires_after(kSignInRecheck);
    co_await recheck.async_wait(asio::use_awaitable);
    // Asked before the throttle, so that a sign-in its phone gave up on is never compared.
    if (exchange.connection_closed() || throttle.now() >= *give_up_at)
      co_return std::unexpected(ApiError::too_many_sign_ins());
  }
}

// A teacher's PIN is compared (Argon2, about 30 ms) between two holds of the database mutex, so office
// commands don't wait behind the morning's sign-ins. A PIN changed meanwhile is compared again. The
// throttle judges a try that could lock the PIN in the first hold, from the stored count as it stands
// there, so a count the office cleared or another phone raised is seen at once.
constexpr int kSignInRounds = 3;

asio::awaitable<Reply> api_login(Exchange& exchange) {
  auto body = json_body(exchange);
  if (!body) co_return refusal_reply(body.error());
  auto input = login_input(*body);
  if (!input) co_return refusal_reply(input.error());
  const std::string label = device_label(header_text(exchange.header(http::field::user_agent)).value_or(""));
  auto& platform = exchange.server.app.platform();
  auto attempt = co_await admitted_sign_in(exchange, input->teacher_id);
  if (!attempt) co_return error_reply(attempt.error());
  for (int round = 0; round < kSignInRounds; ++round) {
    auto check = co_await run_job<std::optional<PinToCheck>>(
        exchange.server, [&](AppState&, db::Db& db) -> std::expected<std::optional<PinToCheck>, AppError> {
          PinToCheck to_check = TRY(counted(db, input->teacher_id, *attempt, [&] {
            return pin_to_check(db, Kind::Teacher, input->teacher_id, input->pin);
          }));
          if (!attempt->may_compare(to_check.wrong_tries)) return std::nullopt;
          return to_check;
        });
    if (!check) co_return error_reply(check.error());
    if (!*check) co_return error_reply(ApiError::too_many_sign_ins());
    const PinToCheck& checked = **check;
    const bool matched =
        co_await run_unlocked(exchange.server, [&] { return typed_pin_matches(checked, input->pin); });
    auto login = co_await run_job<std::optional<PhoneLogin>>(
        exchange.server, [&](AppState&, db::Db& db) -> std::expected<std::optional<PhoneLogin>, AppError> {
          std::optional<std::string> name = TRY(counted(db, input->teacher_id, *attempt, [&] {
            return record_pin_check(db, Kind::Teacher, input->teacher_id, checked, matched);
          }));
          if (!name) return std::nullopt;
          // The PIN was right: whatever the phone's own answer (a blocked phone), it failed no PIN.
          attempt->succeeded();
          return TRY(
              phone_login(db, platform, input->teacher_id, std::move(*name), input->device_token, label));
        });
    if (!login) co_return error_reply(login.error());
    if (!*login) continue;
    const PhoneLogin& signed_in = **login;
    auto session = random_token(platform, 32);
    if (!session) co_return error_reply(ApiError::app(session.error()));
    exchange.server.sessions.open(*session, signed_in.device, now_moment());
    co_return json_reply(
        to_json(LoginAnswer{signed_in.name, signed_in.approved, *session, signed_in.device_token}));
  }
  co_return error_reply(ApiError::app(AppError::failed("Your PIN was just changed. Try again.")));
}

asio::awaitable<Reply> api_me(Exchange& exchange) {
  auto session = session_from_headers(exchange.server.sessions, exchange.header("X-Session"));
  if (!session) co_return error_reply(session.error());
  co_return answer(co_await run_job<MeAnswer>(
      exchange.server, [&](AppState&, db::Db& db) -> std::expected<MeAnswer, AppError> {
        return MeAnswer{TRY(device_status(db, session->device))};
      }));
}

asio::awaitable<Reply> api_logout(Exchange& exchange) {
  if (auto token = header_text(exchange.header("X-Session"))) exchange.server.sessions.remove(*token);
  co_return empty_reply(204);
}

// The job of GET /api/my-class: only an approved phone lists the day.
std::expected<PhoneDay, AppError> my_class_work(db::Db& db, const PhoneSession& session) {
  const DeviceStatus status = TRY(device_status(db, session.device));
  if (status == DeviceStatus::Pending)
    return std::unexpected(AppError::failed("This phone is still waiting for the office to approve it."));
  if (status == DeviceStatus::Rejected)
    return std::unexpected(AppError::failed("The office has blocked this phone."));
  return my_classes(db, session.device.teacher_id, now_moment());
}

asio::awaitable<Reply> api_my_class(Exchange& exchange) {
  auto session = session_from_headers(exchange.server.sessions, exchange.header("X-Session"));
  if (!session) co_return error_reply(session.error());
  co_return answer(co_await run_job<PhoneDay>(
      exchange.server, [&](AppState&, db::Db& db) { return my_class_work(db, *session); }));
}

asio::awaitable<Reply> api_attendance(Exchange& exchange) {
  auto body = json_body(exchange);
  if (!body) co_return refusal_reply(body.error());
  auto save = phone_save(*body);
  if (!save) co_return refusal_reply(save.error());
  const auto token = header_text(exchange.header("X-Device"));
  if (!token)
    co_return error_reply(ApiError::app(AppError::failed("This phone isn't registered. Sign in again.")));
  auto& platform = exchange.server.app.platform();
  co_return answer(co_await run_job<SaveResult>(
      exchange.server, [&](AppState&, db::Db& db) -> std::expected<SaveResult, AppError> {
        // Now is read once the database is held and the phone is found.
        auto device = TRY(device_by_token(db, *token));
        if (!device)
          return std::unexpected(AppError::failed("This phone isn't registered here. Sign in again."));
        return save_from_phone(db, platform, *device, *save, now_moment());
      }));
}

const std::array<Route, 8> kRoutes{{
    {http::verb::get, "/api/centre", api_centre},
    {http::verb::get, "/api/teachers", api_teachers},
    {http::verb::post, "/api/login", api_login},
    {http::verb::get, "/api/me", api_me},
    {http::verb::get, "/api/my-class", api_my_class},
    {http::verb::post, "/api/attendance", api_attendance},
    {http::verb::post, "/api/logout", api_logout},
    {http::verb::get, "/manifest.webmanifest", manifest},
}};

}  // namespace

std::span<const Route> phone_routes() {
  return kRoutes;
}

}  // namespace quorva::phone_http

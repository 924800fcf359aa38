// The browser-test bridge: serves the office interface on 127.0.0.1 and answers its POST /invoke
// calls through the same dispatcher as the window, so that headless Chromium runs the interface
// against the real core. For tests only; never installed.
#include <unistd.h>

// Boost 1.74's awaitable.hpp uses std::exchange without including it.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/app_state.hpp"
#include "app/auth.hpp"
#include "backup/restore_swap.hpp"
#include "base/clock.hpp"
#include "base/embedded.hpp"
#include "base/errors.hpp"
#include "base/mime.hpp"
#include "bridge/bridge_platform.hpp"
#include "bridge/invoke_body.hpp"
#include "dispatch/dispatch.hpp"
#include "phone/server.hpp"
#include "platform/memory.hpp"
#include "shell/closing_signals.hpp"
#include "startup/startup.hpp"

namespace quorva::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Backups and imports reach the core as JSON text too.
constexpr std::size_t kBodyLimit = 64 * 1024 * 1024;

constexpr char kUsage[] =
    "usage: quorva-ui-bridge --data-dir DIR [--port N] [--seed-sql FILE] [--phone-port N]\n"
    "                        [--now YYYY-MM-DDTHH:MM:SS] [--network FILE] [--system NAME]\n"
    "                        [--swap-fault read-only-folder] [--reader PROGRAM]\n"
    "       quorva-ui-bridge --hash-pin PIN\n"
    "Prints its address on the first line (and with --phone-port the phone server's as\n"
    "\"phone URL\" on the second), then serves until SIGTERM, SIGINT or SIGHUP or until its\n"
    "stdin closes.\n";

struct Options {
  std::filesystem::path data_dir;
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> seed_sql;
  std::optional<std::string> pin_to_hash;
  std::optional<std::uint16_t> phone_port;
  std::optional<std::time_t> now;
  std::optional<std::filesystem::path> network_file;
  // The operating system the bridge's PC plays, as app_info names it.
  std::optional<std::string> system;
  bool read_only_after_swap = false;
  // The workbook reader the import starts, in place of the one beside the bridge.
  std::optional<std::filesystem::path> reader;
};

// What the request handlers reach.
struct Site {
  AppHandle app;
  BridgePlatform& platform;
  BridgeWindow& window;
};

std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return port;
}

std::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return std::unexpected("a value is missing after " + flag);
    const std::string_view value = argv[i + 1];
    if (flag == "--data-dir") {
      options.data_dir = value;
    } else if (flag == "--port") {
      auto port = parse_port(value);
      if (!port) return std::unexpected("--port takes a number from 0 to 65535");
      options.port = *port;
    } else if (flag == "--seed-sql") {
      options.seed_sql = value;
    } else if (flag == "--phone-port") {
      options.phone_port = parse_port(value);
      if (!options.phone_port) return std::unexpected("--phone-port takes a number from 0 to 65535");
    } else if (flag == "--now") {
      options.now = read_local_text(std::string(value), "%Y-%m-%dT%H:%M:%S");
      if (!options.now) return std::unexpected("--now takes a local time as YYYY-MM-DDTHH:MM:SS");
    } else if (flag == "--network") {
      options.network_file = value;
    } else if (flag == "--system") {
      options.system = value;
    } else if (flag == "--swap-fault") {
      if (value != "read-only-folder") return std::unexpected("--swap-fault takes read-only-folder");
      options.read_only_after_swap = true;
    } else if (flag == "--reader") {
      options.reader = value;
    } else if (flag == "--hash-pin") {
      options.pin_to_hash = value;
    } else {
      return std::unexpected("unknown option " + flag);
    }
  }
  if (!options.pin_to_hash && options.data_dir.empty()) return std::unexpected("--data-dir is required");
  return options;
}

// Beast 1.74 takes its own string_view.
beast::string_view beast_view(std::string_view text) {
  return {text.data(), text.size()};
}

Response make_response(const Request& request, http::status status, std::string_view type, std::string body) {
  Response response(status, request.version());
  response.set(http::field::content_type, beast_view(type));
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

Response plain(const Request& request, http::status status, std::string body) {
  return make_response(request, status, "text/plain; charset=utf-8", std::move(body));
}

// The request's path without its query.
std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// The same files, types and headers as quorva://app/ in the window.
Response office_file(const Request& request, std::string_view path) {
  path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  const EmbeddedFile* file = find_embedded(embedded_office_ui(), path);
  if (!file) return plain(request, http::status::not_found, "Not found");
  Response response =
      make_response(request, http::status::ok, mime_type_for(file->path), std::string(file->data));
  response.set("Content-Security-Policy", beast_view(kOfficeCsp));
  response.set("X-Content-Type-Options", "nosniff");
  return response;
}

Response invoke(Site& site, const Request& request) {
  auto call = read_invoke(request.body());
  if (!call)
    return plain(request, http::status::bad_request, "The body must be {\"cmd\": NAME, \"args\": {...}}");
  const CommandAnswer answer = answer_call(CommandCall{call->name, call->payload, &site.app, &site.window});
  return make_response(request, http::status::ok, "application/json; charset=utf-8", answer_envelope(answer));
}

Response respond(Site& site, const Request& request) {
  const beast::string_view target = request.target();
  const std::string_view path = path_of({target.data(), target.size()});
  if (path == "/invoke") {
    if (request.method() == http::verb::post) return invoke(site, request);
    return plain(request, http::status::method_not_allowed, "POST only");
  }
  if (request.method() != http::verb::get)
    return plain(request, http::status::method_not_allowed, "GET only");
  if (path == "/__test/title") return plain(request, http::status::ok, site.window.title());
  if (path == "/__test/opened") {
    return make_response(request, http::status::ok, "application/json; charset=utf-8",
                         nlohmann::json(site.platform.opened()).dump());
  }
  return office_file(request, path);
}

asio::awaitable<void> serve_connection(tcp::socket socket, Site& site) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kBodyLimit);
    beast::error_code error;
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, error));
    if (error) break;
    Response response = respond(site, parser.get());
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, error));
    if (error || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> accept_connections(tcp::acceptor acceptor, Site& site) {
  for (;;) {
    beast::error_code error;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), site), asio::detached);
  }
}

std::expected<tcp::acceptor, std::string> listen_on_loopback(asio::io_context& io, std::uint16_t port) {
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  beast::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error)
    return std::unexpected("can't listen on 127.0.0.1:" + std::to_string(port) + ": " + error.message());
  return acceptor;
}

// The test run that started the bridge holds its stdin; when that run ends, however it ends, the
// pipe closes and the bridge goes too. The context is shared because this thread may outlive main's
// use of it.
void stop_when_stdin_closes(std::shared_ptr<asio::io_context> io) {
  std::thread([io = std::move(io)] {
    char discard[256];
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, discard, sizeof discard);
      if (got > 0 || (got < 0 && errno == EINTR)) continue;
      break;
    }
    io->stop();
  }).detach();
}

std::expected<void, std::string> run_seed_sql(AppHandle& app, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("can't read " + file.string());
  std::stringstream sql;
  sql << in.rdbuf();
  auto state = app.state();
  auto ran = (*state->db.lock())->exec(sql.str());
  if (!ran) return std::unexpected(ran.error().text());
  return {};
}

// The data folder turning read-only right after a restore's swap, which root can't make for real: the
// restored file fails to open to write, and the old one can't go back.
std::expected<void, std::string> read_only_folder_after_swap(SwapStep step) {
  if (step == SwapStep::Open) return std::unexpected(std::string("attempt to write a readonly database"));
  if (step == SwapStep::PutBack) return std::unexpected(os_text(EROFS));
  return {};
}

int fail(std::string_view what) {
  std::fprintf(stderr, "quorva-ui-bridge: %.*s\n", static_cast<int>(what.size()), what.data());
  return 1;
}

int print_pin_hash(std::string_view pin) {
  platform::LinuxPlatform platform(platform::LinuxPlatformConfig::from_environment());
  std::printf("%s\n", hash_pin(platform, pin).c_str());
  return 0;
}

int serve(const Options& options) {
  const std::filesystem::path desktop = options.data_dir / "Desktop";
  const std::filesystem::path downloads = options.data_dir / "Downloads";
  for (const auto& folder : {desktop, downloads}) {
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    if (made) return fail("can't make " + folder.string() + ": " + made.message());
  }

  if (options.now) set_test_clock(options.now);
  if (options.read_only_after_swap) set_swap_hook(read_only_folder_after_swap);
  auto platform =
      std::make_shared<BridgePlatform>(platform::LinuxPlatformConfig::from_environment(), desktop, downloads,
                                       options.network_file, options.system, options.reader);
  BridgeWindow window;
  Site site{AppHandle(platform), *platform, window};
  auto workers = app_setup(site.app, &window, Workers::Off, options.data_dir);
  // app_setup has written its own message on standard error.
  if (!workers) return 1;
  if (options.seed_sql) {
    if (auto seeded = run_seed_sql(site.app, *options.seed_sql); !seeded)
      return fail("the seed SQL failed: " + seeded.error());
  }

  auto io = std::make_shared<asio::io_context>(1);
  auto acceptor = listen_on_loopback(*io, options.port);
  if (!acceptor) return fail(acceptor.error());
  const auto port = acceptor->local_endpoint().port();
  asio::co_spawn(*io, accept_connections(std::move(*acceptor), site), asio::detached);
  // The program's closing signals, watched as the window watches them: a command that waits on a
  // workbook reader holds the serving thread, so the reader is ended at once, and the run ends once
  // that command has answered.
  const ClosingSignalWatch closing(kClosingSignals, [app = site.app, &context = *io]() mutable {
    app.begin_closing();
    asio::post(context, [&context] { context.stop(); });
  });
  stop_when_stdin_closes(io);

  // The phone server runs in this process on its own threads, with the same core behind it.
  std::unique_ptr<PhoneServer> phone;
  if (options.phone_port) {
    phone =
        start_phone_server(site.app, PhoneServerConfig{.address = "127.0.0.1", .port = *options.phone_port});
    if (phone->port() == 0)
      return fail("the phone server couldn't start: " + phone_server_status().last_error.value_or(""));
  }

  std::printf("http://127.0.0.1:%u/\n", static_cast<unsigned>(port));
  if (phone) std::printf("phone http://127.0.0.1:%u/\n", static_cast<unsigned>(phone->port()));
  std::fflush(stdout);
  io->run();
  phone.reset();
  app_shutdown(site.app, *workers);
  return 0;
}

}  // namespace
}  // namespace quorva::bridge

int main(int argc, char** argv) {
  quorva::platform::keep_large_buffers();
  using namespace quorva::bridge;
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return fail(options.error());
  }
  if (options->pin_to_hash) return print_pin_hash(*options->pin_to_hash);
  return serve(*options);
}

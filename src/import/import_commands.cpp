// The commands of the import: import_template, import_preview and import_run.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/session.hpp"
#include "base/result.hpp"
#include "base/upload.hpp"
#include "calendar/years.hpp"
#include "commands/call.hpp"
#include "import/cell_readers.hpp"
#include "import/import.hpp"
#include "import/template_file.hpp"
#include "import/template_workbook.hpp"
#include "platform/platform.hpp"

namespace quorva::commands {
namespace {

// Passed to require_owner by import_template and with_upload, so all three commands check the
// owner under one action name.
constexpr std::string_view kImportAction = "import data";

// Accepts only a JSON string that kind_from_text matches exactly; "Students" in capitals is
// refused with the list of the three variants.
std::expected<import::Kind, args::Reason> decode_kind(const args::Json& value) {
  if (!value.is_string()) return std::unexpected(args::invalid_type(value, "enum Kind"));
  if (auto kind = import::kind_from_text(value.get_ref<const std::string&>())) return *kind;
  return std::unexpected(fmt::format("unknown variant {}, expected one of `students`, `teachers`, `balances`",
                                     args::quoted(value)));
}

// The four arguments of import_preview and import_run.
struct Upload {
  import::Kind kind;
  // As the caller gave it; read_upload tests it before opening the bytes.
  std::string file_name;
  // Still encoded; decode_upload turns it into bytes in read_before_lock.
  std::string data;
  // Absent when the caller sends none; parse_cutoff decides with today whether that is allowed.
  std::optional<std::string> cutoff;
};

// Reads kind, fileName, data and cutoff in that order; the first argument that fails refuses the
// call and the rest are not read.
std::expected<Upload, Refusal> read_upload_args(Call& call) {
  auto kind = TRY(call.record("kind", decode_kind));
  auto file_name = TRY(call.text("fileName"));
  auto data = TRY(call.text("data"));
  auto cutoff = TRY(call.opt_text("cutoff"));
  return Upload{kind, std::move(file_name), std::move(data), std::move(cutoff)};
}

// The owner check comes first, then the workbook is built before Downloads is looked up, so a
// failing template build is reported even without a Downloads folder. Gives the saved path as
// text.
std::expected<std::string, AppError> import_template(AppHandle& app, AppState& state, import::Kind kind) {
  TRY(require_owner(state, kImportAction));
  platform::Platform& platform = app.platform();
  const std::vector<std::uint8_t> workbook = TRY(import::template_workbook(platform, kind));
  auto folder = platform.downloads_dir();
  if (!folder) return std::unexpected(AppError::failed("Couldn't find the Downloads folder."));
  const std::string_view file = import::template_file_name(kind);
  const std::filesystem::path path = *folder / file;
  // replace_file failing, such as when the old template is held open, refuses the call; nothing is
  // opened.
  if (!import::replace_file(path, workbook))
    return std::unexpected(AppError::failed(
        fmt::format("Couldn't save {}. If it's open in Excel, close it and try again.", file)));
  (void)platform.shell_open(path.string());  // a file that does not open is still saved
  return path.string();
}

// What an upload gives before the database lock: the cut-off, or the file read and matched. The
// refusals keep their order: the year is found under the lock, and its failure comes first.
struct ReadUpload {
  // Filled first; when it failed, the table is not read at all.
  std::expected<std::optional<Date>, AppError> cutoff;
  // Holds a failure until the file is read; that placeholder is left only when the cut-off failed,
  // and with_upload returns the cut-off error before it.
  std::expected<import::UploadTable, AppError> table;
};

// Does the slow work, parsing the cut-off, decoding and reading the file, before the database is
// locked, so a large upload does not hold the lock. Each failure is stored, not returned, so
// with_upload can report them after the year.
ReadUpload read_before_lock(const AppHandle& app, const Upload& upload, Date today) {
  ReadUpload read{import::parse_cutoff(upload.cutoff, today), std::unexpected(AppError::failed(""))};
  if (!read.cutoff) return read;
  // A decoding failure becomes the table's error, reported in the same place as a failure to read
  // the file.
  auto bytes = decode_upload(upload.data);
  if (!bytes) {
    read.table = std::unexpected(bytes.error());
    return read;
  }
  // A reader that waits must not keep a closing program open.
  read.table = import::read_upload(app.platform(), upload.kind, upload.file_name, *bytes, app.closing());
  return read;
}

// Order of refusals: owner, then the current year under the lock, then the cut-off, then the file;
// only then does step run with the database still locked. The return type is the step's, so each
// TRY passes its AppError straight into that expected.
template <class Step>
auto with_upload(AppHandle& app, AppState& state, const Upload& upload, Step step)
    -> std::invoke_result_t<Step, db::Db&, const import::UploadTable&, std::int64_t, std::optional<Date>,
                            Date> {
  TRY(require_owner(state, kImportAction));
  const Date today = today_date();
  ReadUpload read = read_before_lock(app, upload, today);
  // The lock lives to the end of the function, covering current_year and the step, so the year
  // cannot change between the check and the write.
  auto db = state.db.lock();
  // Looked up after the file was read, yet its failure is returned before any error in the cut-off
  // or the file.
  const Year year = TRY(current_year(**db, today));
  const std::optional<Date> cutoff = TRY(std::move(read.cutoff));
  const import::UploadTable table = TRY(std::move(read.table));
  return step(**db, table, year.id, cutoff, today);
}

// Answers with the saved path as a JSON string.
CallResult import_template_cmd(Call& call) {
  auto kind = TRY(call.record("kind", decode_kind));
  JsonWriter out;
  out.value(TRY(import_template(call.app(), call.state(), kind)));
  return out.take();
}

CallResult import_preview_cmd(Call& call) {
  const Upload upload = TRY(read_upload_args(call));
  platform::Platform& platform = call.app().platform();
  auto preview = with_upload(
      call.app(), call.state(), upload,
      [&](db::Db& db, const import::UploadTable& table, std::int64_t year, std::optional<Date> cutoff,
          Date today) { return import::preview(db, platform, table, year, cutoff, today); });
  // An AppError from any stage of with_upload or the preview becomes the call's error unchanged.
  if (!preview) return std::unexpected(preview.error());
  JsonWriter out;
  import::write_json(out, *preview);
  return out.take();
}

// import::run checks the rows again and writes only when none has a problem; the answer is
// {"count": n}.
CallResult import_run_cmd(Call& call) {
  const Upload upload = TRY(read_upload_args(call));
  platform::Platform& platform = call.app().platform();
  auto count = with_upload(
      call.app(), call.state(), upload,
      [&](db::Db& db, const import::UploadTable& table, std::int64_t year, std::optional<Date> cutoff,
          Date today) { return import::run(db, platform, table, year, cutoff, today); });
  if (!count) return std::unexpected(count.error());
  JsonWriter out;
  out.begin_object().field("count", *count).end_object();
  return out.take();
}

// Command name to handler; import_commands hands this array out as a span.
const CommandRow kImportCommands[] = {
    {"import_template", import_template_cmd},
    {"import_preview", import_preview_cmd},
    {"import_run", import_run_cmd},
};

}  // namespace

std::span<const CommandRow> import_commands() {
  return kImportCommands;
}

}  // namespace quorva::commands

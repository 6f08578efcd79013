/*
 * Reads and writes prefs.json as a whole record, with no cache. load_prefs turns any failure into
 * the defaults. save_prefs and update_prefs take the file's lock and write through write_prefs,
 * which serializes in file order and writes atomically. update_prefs also reloads under that lock,
 * so concurrent read-change-write cycles keep each other's changes.
 */
#include "state/prefs.h"

#include <mutex>
#include <system_error>

#include "state/app_data.h"
#include "util/atomic_file.h"
#include "util/json_read.h"
#include "util/json_text.h"
#include "util/log.h"

namespace korvanta {

namespace {

constexpr const char* kTarget = "korvanta_lib::prefs";

Result<Prefs> prefs_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return fail("invalid type: expected a prefs object");
  Prefs prefs;
  // Unknown keys are skipped and missing keys keep the struct's defaults; the first key with a
  // wrong type fails the whole parse.
  for (const auto& [key, field] : value.items()) {
    if (key == "onboarding_completed") {
      auto flag = read_bool(field, key);
      RETURN_IF_FAILED(flag);
      prefs.onboarding_completed = *flag;
    } else if (key == "onboarding_slide") {
      auto slide = read_u32(field, key);
      RETURN_IF_FAILED(slide);
      prefs.onboarding_slide = *slide;
    } else if (key == "launch_at_login") {
      auto flag = read_bool(field, key);
      RETURN_IF_FAILED(flag);
      prefs.launch_at_login = *flag;
    } else if (key == "coach_seen") {
      auto seen = read_string_list(field, key);
      RETURN_IF_FAILED(seen);
      prefs.coach_seen = std::move(*seen);
    }
  }
  return prefs;
}

// Writes the record; the caller holds the file's mutex.
Status write_prefs(const std::filesystem::path& path, const Prefs& prefs) {
  // A serialize or write error is prefixed with which of the two failed.
  auto text = file_layout_json_text(prefs_to_json(prefs));
  if (!text) return fail("serialize prefs: " + text.error());
  auto written = write_file_atomically(path, *text);
  if (!written) return fail("write prefs: " + written.error());
  return {};
}

}  // namespace

Result<std::filesystem::path> prefs_path() { return app_data_file(kPrefsFileName); }

nlohmann::ordered_json prefs_to_json(const Prefs& prefs) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["onboarding_completed"] = prefs.onboarding_completed;
  value["onboarding_slide"] = prefs.onboarding_slide;
  value["launch_at_login"] = prefs.launch_at_login;
  value["coach_seen"] = prefs.coach_seen;
  return value;
}

Result<Prefs> parse_prefs(std::string_view text) {
  auto value = parse_json_document(text);
  RETURN_IF_FAILED(value);
  return prefs_from_json(*value);
}

Prefs load_prefs() {
  auto path = prefs_path();
  if (!path) return Prefs{};
  std::error_code ec;
  const std::filesystem::file_status metadata = std::filesystem::status(*path, ec);
  // A status error or a missing file gives the defaults without a log line.
  if (ec || !std::filesystem::exists(metadata)) return Prefs{};
  auto text = read_utf8_file(*path);
  if (!text) {
    log::warn(kTarget, "Failed to read prefs: " + text.error());
    return Prefs{};
  }
  auto prefs = parse_prefs(*text);
  // A parse failure gives the defaults too, and unlike a read failure it is not logged.
  return prefs ? *prefs : Prefs{};
}

Status save_prefs(const Prefs& prefs) {
  auto path = prefs_path();
  RETURN_IF_FAILED(path);
  // The lock guard lives until the return, so the write runs while it is held.
  auto lock = lock_file(*path);
  return write_prefs(*path, prefs);
}

Result<Prefs> update_prefs(const std::function<void(Prefs&)>& change) {
  auto path = prefs_path();
  RETURN_IF_FAILED(path);
  auto lock = lock_file(*path);
  // load_prefs does not call lock_file, so the reload runs under this lock. An unreadable or
  // unparsable file reloads as the defaults, and the write then replaces it with the changed
  // defaults.
  Prefs prefs = load_prefs();
  change(prefs);
  // The change is applied to the in-memory record first; a failed write returns its error and the
  // changed record is not returned.
  auto saved = write_prefs(*path, prefs);
  RETURN_IF_FAILED(saved);
  return prefs;
}

Result<Prefs> store_onboarding_completed(bool completed) {
  return update_prefs([completed](Prefs& prefs) {
    prefs.onboarding_completed = completed;
    // Clearing the flag leaves the slide as it was.
    if (completed) prefs.onboarding_slide = 0;
  });
}

Result<nlohmann::ordered_json> prefs_command_reply(const Result<Prefs>& prefs) {
  // A failed load or save passes its error text through unchanged.
  RETURN_IF_FAILED(prefs);
  return prefs_to_json(*prefs);
}

}  // namespace korvanta

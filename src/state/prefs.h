#pragma once
// The user's preferences that are not part of the layout, kept in prefs.json beside workspace.json.
// Nothing is cached: every user loads the file, changes the record and saves it whole.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace korvanta {

struct Prefs {
  bool onboarding_completed = false;
  std::uint32_t onboarding_slide = 0;  // the onboarding slide the page last showed
  bool launch_at_login = true;
  std::vector<std::string> coach_seen;  // identifiers of the coach tips dismissed
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

// The application data directory joined with "prefs.json".
Result<std::filesystem::path> prefs_path();

// Never fails: no data directory, no file, an unreadable or an unparsable file all give the
// defaults. Only an unreadable file is logged.
Prefs load_prefs();

Status save_prefs(const Prefs& prefs);

// Loads, changes and saves while holding prefs.json's mutex, so that changes made at the same time
// from several threads are all kept. Returns the record as saved, or the error of the save.
Result<Prefs> update_prefs(const std::function<void(Prefs&)>& change);

// Marks onboarding finished or not; finishing it also resets the slide to the first.
Result<Prefs> store_onboarding_completed(bool completed);

// The record in file order, as prefs.json holds it and the commands answer it.
nlohmann::ordered_json prefs_to_json(const Prefs& prefs);
// Reads prefs.json's text. Missing keys take their defaults; a wrong type, a duplicate key or
// trailing text fails.
Result<Prefs> parse_prefs(std::string_view text);

// What the preference commands answer: the record as a compact object with its keys in file order,
// or the error text to reject the command with.
Result<nlohmann::ordered_json> prefs_command_reply(const Result<Prefs>& prefs);

}  // namespace korvanta

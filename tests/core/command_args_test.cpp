/*
 * Tests the argument helpers: converting snake_case keys to camelCase, and reading a required
 * boolean, an optional boolean or a whole workspace from a command's JSON arguments. Every error
 * text names the key, the command and the cause.
 */
#include "core/command_args.h"

#include <gtest/gtest.h>

#include "state/defaults.h"
#include "state/workspace_file.h"

namespace korvanta {
namespace {

using nlohmann::json;

TEST(CommandArgs, KeysAreCamelCase) {
  EXPECT_EQ(camel_case_key("screen_id"), "screenId");
  EXPECT_EQ(camel_case_key("include_open_windows"), "includeOpenWindows");
  EXPECT_EQ(camel_case_key("cg_window_id"), "cgWindowId");
  // A key without underscores is returned unchanged.
  EXPECT_EQ(camel_case_key("name"), "name");
}

// The kinds the ws_ commands do not use: a required boolean and a whole workspace.
TEST(CommandArgs, RequiredBooleanAndWorkspace) {
  const json args = {{"flag", true}, {"text", "true"}, {"none", nullptr}, {"ws", {{"id", 1}}}};
  const CommandArgs given{"set_thing", args};
  EXPECT_EQ(bool_arg(given, "flag"), true);
  EXPECT_EQ(bool_arg(given, "text").error(),
            "invalid args `text` for command `set_thing`: invalid type for `text`: expected a boolean");
  EXPECT_EQ(bool_arg(given, "none").error(),
            "invalid args `none` for command `set_thing`: invalid type for `none`: expected a boolean");
  EXPECT_EQ(bool_arg(given, "gone").error(),
            "invalid args `gone` for command `set_thing`: command set_thing missing required key gone");
  // The optional reader turns both null and an absent key into nullopt, where the required reader
  // refuses both.
  EXPECT_EQ(optional_bool_arg(given, "none").value(), std::nullopt);
  EXPECT_EQ(optional_bool_arg(given, "gone").value(), std::nullopt);

  // `{"id":1}` does not parse as a workspace; the error keeps the prefix that names the key and
  // the command.
  ASSERT_FALSE(workspace_arg(given, "ws").has_value());
  EXPECT_TRUE(workspace_arg(given, "ws").error().starts_with("invalid args `ws` for command `set_thing`: "));
  EXPECT_FALSE(workspace_arg(given, "none").has_value());
  Workspace workspace = default_workspace({});
  const json whole = {{"workspace", to_value(workspace)}};
  // A default workspace written with `to_value` reads back equal, which shows the round trip loses
  // nothing.
  auto read = workspace_arg(CommandArgs{"save_workspace_cmd", whole}, "workspace");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, workspace);
}

}  // namespace
}  // namespace korvanta

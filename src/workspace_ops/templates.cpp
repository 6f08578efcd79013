/*
 * Lays out named templates as rectangles over a screen frame, turns them into sections with fresh
 * ids and keys counted from 1, and puts them in place of a layer's sections.
 * apply_section_template first checks the id against a zero-size frame. It then finds the layer,
 * rejects non-finite frames and passes the old sections' apps to the new ones by position through
 * hand_over_apps. Last, it stores the new list, saves and re-tiles.
 */
#include "workspace_ops/templates.h"

#include <algorithm>

#include "util/uuid.h"
#include "workspace_ops/op_steps.h"
#include "workspace_ops/sections.h"

namespace korvanta {

namespace {

// One named rectangle in screen coordinates. Every name set in template_rects is a string literal,
// so the pointer stays valid after the call returns.
struct TemplateRect {
  const char* name;
  double x;
  double y;
  double width;
  double height;
};

// The rectangles of each template over a screen at (x0, y0) of size w x h. The main area of the
// main-and-stack templates is 0.62 of the width; the stack takes what is left of it.
std::optional<std::vector<TemplateRect>> template_rects(std::string_view id, double x0, double y0, double w,
                                                double h) {
  if (id == "columns_2") {
    return std::vector<TemplateRect>{{"Column 1", x0, y0, w * 0.5, h}, {"Column 2", x0 + w * 0.5, y0, w * 0.5, h}};
  }
  if (id == "columns_3") {
    return std::vector<TemplateRect>{{"Column 1", x0, y0, w / 3, h},
                             {"Column 2", x0 + (w / 3) * 1, y0, w / 3, h},
                             {"Column 3", x0 + (w / 3) * 2, y0, w / 3, h}};
  }
  if (id == "columns_4") {
    return std::vector<TemplateRect>{{"Column 1", x0, y0, w * 0.25, h},
                             {"Column 2", x0 + (w * 0.25) * 1, y0, w * 0.25, h},
                             {"Column 3", x0 + (w * 0.25) * 2, y0, w * 0.25, h},
                             {"Column 4", x0 + (w * 0.25) * 3, y0, w * 0.25, h}};
  }
  if (id == "rows_2") {
    return std::vector<TemplateRect>{{"Row 1", x0, y0, w, h * 0.5}, {"Row 2", x0, y0 + h * 0.5, w, h * 0.5}};
  }
  if (id == "rows_3") {
    return std::vector<TemplateRect>{{"Row 1", x0, y0, w, h / 3},
                             {"Row 2", x0, y0 + (h / 3) * 1, w, h / 3},
                             {"Row 3", x0, y0 + (h / 3) * 2, w, h / 3}};
  }
  // f and g are computed for every id that reaches this point, unknown ones included. With w =
  // 1000, f = 620 and g = 380, so main_left_stack_right puts Main at x0 with width 620 and the
  // stack at x0 + 620 with width 380.
  const double f = 0.62 * w;
  const double g = w - f;
  if (id == "main_left_stack_right") {
    return std::vector<TemplateRect>{{"Main", x0, y0, f, h},
                             {"Top Right", x0 + f, y0, g, h * 0.5},
                             {"Bottom Right", x0 + f, y0 + h * 0.5, g, h * 0.5}};
  }
  if (id == "main_right_stack_left") {
    // The stack comes first in this list, so template_sections gives the two stack sections keys 1
    // and 2 and gives Main key 3.
    return std::vector<TemplateRect>{{"Top Left", x0, y0, g, h * 0.5},
                             {"Bottom Left", x0, y0 + h * 0.5, g, h * 0.5},
                             {"Main", x0 + g, y0, f, h}};
  }
  if (id == "quad") {
    return std::vector<TemplateRect>{{"Top Left", x0, y0, w * 0.5, h * 0.5},
                             {"Top Right", x0 + w * 0.5, y0, w * 0.5, h * 0.5},
                             {"Bottom Left", x0, y0 + h * 0.5, w * 0.5, h * 0.5},
                             {"Bottom Right", x0 + w * 0.5, y0 + h * 0.5, w * 0.5, h * 0.5}};
  }
  // Any id not matched above, including one that differs only in case, yields nothing.
  // apply_section_template relies on this to reject unknown ids.
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<Section>> template_sections(std::string_view template_id, const Screen& screen) {
  const std::optional<std::vector<TemplateRect>> rects =
      template_rects(template_id, screen.x, screen.y, screen.width, screen.height);
  if (!rects) return std::nullopt;
  std::vector<Section> sections;
  for (const TemplateRect& rect : *rects) {
    Section section;
    section.id = new_uuid();
    section.name = rect.name;
    // The key is taken from the list size before the push, so the first rect gets 1 and a template
    // of n rects gets keys 1 to n.
    section.shortcut_key = static_cast<std::uint8_t>(sections.size() + 1);
    section.x = rect.x;
    section.y = rect.y;
    section.width = rect.width;
    section.height = rect.height;
    sections.push_back(std::move(section));
  }
  return sections;
}

void hand_over_apps(const std::vector<Section>& old_sections, std::vector<Section>& new_sections) {
  // With no new sections there is no last section to take the surplus apps, so nothing is handed
  // over.
  if (new_sections.empty()) return;
  // For example, 3 old and 2 new sections give paired = 2: old sections 0 and 1 copy across whole,
  // and old section 2's apps go to the surplus loop.
  const std::size_t paired = std::min(old_sections.size(), new_sections.size());
  for (std::size_t i = 0; i < paired; ++i) new_sections[i].apps = old_sections[i].apps;

  // Surplus windows join the last section; only the assignment id counts as a duplicate here.
  std::vector<AppInstance>& last = new_sections.back().apps;
  for (std::size_t i = paired; i < old_sections.size(); ++i) {
    for (const AppInstance& app : old_sections[i].apps) {
      // last grows as apps are pushed, so a repeated id within the surplus is skipped as well as
      // one the last section already held.
      const bool held = std::ranges::any_of(last, [&](const AppInstance& a) { return a.id == app.id; });
      if (held) continue;
      AppInstance moved = app;
      // next_app_key sees the list as it stands after earlier pushes, so each surplus app's key is
      // chosen against the apps added before it.
      moved.shortcut_key = next_app_key(last);
      last.push_back(std::move(moved));
    }
  }
}

Result<nlohmann::json> apply_section_template(Workspace& workspace, const std::string& screen_id,
                                              std::size_t layer_index, const std::string& template_id) {
  // The id is checked before the screen is looked for.
  if (!template_rects(template_id, 0, 0, 0, 0)) return fail("Unknown template_id " + template_id);
  Result<LayerRef> ref = layer_at(workspace.screens, screen_id, layer_index);
  RETURN_IF_FAILED(ref);

  std::vector<Section> sections = *template_sections(template_id, *ref->screen);
  // A non-finite screen frame carries into every rect, so the template is rejected before the
  // layer's sections change.
  if (!std::ranges::all_of(sections, frame_is_finite)) return fail("section frame is not finite");
  hand_over_apps(ref->layer().sections, sections);
  ref->layer().sections = std::move(sections);
  RETURN_IF_FAILED(save_and_retile(workspace, *ref));
  return nlohmann::json{{"ok", true}, {"template_id", template_id}};
}

}  // namespace korvanta

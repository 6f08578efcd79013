#pragma once
// The simulated desktop's side of this program as an application: the activation policy, the
// activations and the presentation options are kept and journalled, never applied to a real Dock.
// Tests read them back and may script the options found at start or a refused policy change.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/own_application.h"

namespace korvanta::sim {

class SimOwnApplication final : public os::OwnApplication {
 public:
  bool set_activation_policy(os::ActivationPolicy policy) override;
  void activate_ignoring_other_apps() override;
  void activate_running_application(std::uint64_t options) override;
  std::uint64_t presentation_options() override;
  void set_presentation_options(std::uint64_t options) override;

  // --- Scripting ---------------------------------------------------------------------------------
  // The options as found, without a journal entry.
  void script_presentation_options(std::uint64_t options);
  // Every policy change is then refused (and journalled).
  void refuse_policy_changes(bool refuse);

  // --- Reading back ------------------------------------------------------------------------------
  os::ActivationPolicy policy() const;
  // "policy accessory", "policy regular (refused)", "activate", "activate running 2",
  // "presentation 2", in call order. Reading the options is not journalled.
  std::vector<std::string> journal() const;
  void clear_journal();

 private:
  mutable std::mutex mutex_;
  os::ActivationPolicy policy_ = os::ActivationPolicy::regular;
  std::uint64_t presentation_ = 0;
  bool refuse_policy_ = false;
  std::vector<std::string> journal_;
};

}  // namespace korvanta::sim

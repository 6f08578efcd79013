/*
 * Records the program's application-level calls as journal lines and keeps the last accepted
 * activation policy and the presentation options, all under one mutex. A refuse switch makes
 * policy changes fail while still journalling them.
 */
#include "platform/sim/sim_own_application.h"

namespace korvanta::sim {

namespace {
const char* policy_name(os::ActivationPolicy policy) {
  switch (policy) {
    case os::ActivationPolicy::regular: return "regular";
    case os::ActivationPolicy::accessory: return "accessory";
    case os::ActivationPolicy::prohibited: return "prohibited";
  }
  return "";
}
}  // namespace

bool SimOwnApplication::set_activation_policy(os::ActivationPolicy policy) {
  std::lock_guard lock(mutex_);
  // A refused change leaves policy_ as it was and returns false, so the caller can tell it was not
  // applied.
  if (refuse_policy_) {
    journal_.push_back(std::string("policy ") + policy_name(policy) + " (refused)");
    return false;
  }
  journal_.push_back(std::string("policy ") + policy_name(policy));
  policy_ = policy;
  return true;
}

void SimOwnApplication::activate_ignoring_other_apps() {
  std::lock_guard lock(mutex_);
  journal_.push_back("activate");
}

void SimOwnApplication::activate_running_application(std::uint64_t options) {
  std::lock_guard lock(mutex_);
  journal_.push_back("activate running " + std::to_string(options));
}

std::uint64_t SimOwnApplication::presentation_options() {
  std::lock_guard lock(mutex_);
  return presentation_;
}

void SimOwnApplication::set_presentation_options(std::uint64_t options) {
  std::lock_guard lock(mutex_);
  journal_.push_back("presentation " + std::to_string(options));
  presentation_ = options;
}

// Writes the same field as set_presentation_options, so presentation_options returns this value
// until the program sets its own.
void SimOwnApplication::script_presentation_options(std::uint64_t options) {
  std::lock_guard lock(mutex_);
  presentation_ = options;
}

void SimOwnApplication::refuse_policy_changes(bool refuse) {
  std::lock_guard lock(mutex_);
  refuse_policy_ = refuse;
}

// Regular until a set_activation_policy call is accepted.
os::ActivationPolicy SimOwnApplication::policy() const {
  std::lock_guard lock(mutex_);
  return policy_;
}

std::vector<std::string> SimOwnApplication::journal() const {
  std::lock_guard lock(mutex_);
  return journal_;
}

void SimOwnApplication::clear_journal() {
  std::lock_guard lock(mutex_);
  journal_.clear();
}

}  // namespace korvanta::sim

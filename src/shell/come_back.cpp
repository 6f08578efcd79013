#include "shell/come_back.h"

namespace korvanta::shell {

namespace {
// Stamps whose difference, counted forwards, is below this are the same change or a later one.
constexpr std::uint32_t kStampReach = 0x100000;
constexpr std::uint32_t kStampMask = 0xFFFFFF;
}  // namespace

bool stamp_reached(std::uint32_t drawn, std::uint32_t wanted) {
  return ((drawn - wanted) & kStampMask) < kStampReach;
}

ComeBackStep ComeBack::show(bool page_settled) {
  if (page_settled) return arrive();
  ComeBackStep step{.ask = true};
  if (!on_its_way_) {
    // A new wait: its deadline starts now, and only now.
    on_its_way_ = true;
    step.start_deadline = true;
  }
  // Asked again on its way, the page may have named a newer view since: the new answer stands, and
  // until it comes no frame brings the window back.
  ++asked_;
  awaited_.reset();
  return step;
}

ComeBackStep ComeBack::answered(std::uint64_t ask, std::optional<std::uint32_t> newest) {
  if (!on_its_way_ || ask != asked_) return {};
  // No stamp: the page stamps nothing, so nothing of it can come late.
  if (!newest) return arrive();
  awaited_ = newest;
  return has_newest_frame() ? arrive() : ComeBackStep{};
}

ComeBackStep ComeBack::drawn(std::uint32_t stamp) {
  drawn_ = stamp;
  return on_its_way_ && has_newest_frame() ? arrive() : ComeBackStep{};
}

ComeBackStep ComeBack::page_away(bool new_load) {
  if (new_load) drawn_.reset();
  return on_its_way_ ? arrive() : ComeBackStep{};
}

ComeBackStep ComeBack::overdue() { return on_its_way_ ? arrive(true) : ComeBackStep{}; }

void ComeBack::hide() {
  on_its_way_ = false;
  awaited_.reset();
}

bool ComeBack::has_newest_frame() const {
  return awaited_ && drawn_ && stamp_reached(*drawn_, *awaited_);
}

ComeBackStep ComeBack::arrive(bool late) {
  hide();
  return {.come_back = true, .late = late};
}

}  // namespace korvanta::shell

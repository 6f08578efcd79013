#pragma once
// Accessibility: reading and changing other applications' user-interface elements. Elements are
// held by reference; dropping the last copy of an Element releases it.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace korvanta::os {

// The system's Accessibility error codes; 0 is success.
using AxError = std::int32_t;
inline constexpr AxError kAxSuccess = 0;
inline constexpr AxError kAxFailure = -25200;
inline constexpr AxError kAxIllegalArgument = -25201;
inline constexpr AxError kAxInvalidElement = -25202;
inline constexpr AxError kAxCannotComplete = -25204;
inline constexpr AxError kAxAttributeUnsupported = -25205;
inline constexpr AxError kAxActionUnsupported = -25206;
inline constexpr AxError kAxApiDisabled = -25211;
inline constexpr AxError kAxNoValue = -25212;

// What an implementation keeps for one element; callers only pass it back.
class ElementObject {
 public:
  virtual ~ElementObject() = default;
};
using Element = std::shared_ptr<const ElementObject>;

struct AxPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const AxPoint&, const AxPoint&) = default;
};

struct AxSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const AxSize&, const AxSize&) = default;
};

// An attribute value: nothing, a boolean, a number, a string, a point, a size, an element or an
// array of elements.
using AxValue = std::variant<std::monostate, bool, double, std::string, AxPoint, AxSize, Element,
                             std::vector<Element>>;

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether this process may use Accessibility at all.
  virtual bool is_trusted() = 0;
  // The element of the application with this pid; null when it cannot be created.
  virtual Element application(std::int32_t pid) = 0;
  // The system-wide element; null when it cannot be created.
  virtual Element system_wide() = 0;
  virtual std::expected<AxValue, AxError> copy_attribute(const Element& element,
                                                         const std::string& name) = 0;
  virtual AxError set_attribute(const Element& element, const std::string& name,
                                const AxValue& value) = 0;
  virtual AxError perform_action(const Element& element, const std::string& action) = 0;
  virtual std::expected<std::int32_t, AxError> pid_of(const Element& element) = 0;
  // The window-server number of a window element; 0 when it has none.
  virtual std::uint32_t window_number(const Element& element) = 0;
  // Whether two references name the same element.
  virtual bool same_element(const Element& a, const Element& b) = 0;
};

}  // namespace korvanta::os

#pragma once
// The window server's Space functions. They are private, so they are reached by loading a system
// library at run time and looking their symbols up; their answer (a Core Foundation array of
// dictionaries) arrives here as a small property-list tree.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvanta::os {

struct PlistValue;
struct PlistEntry;
using PlistArray = std::vector<PlistValue>;
// Entries in the order the system lists them; keys are unique.
using PlistDictionary = std::vector<PlistEntry>;

// One node of a property list. Kinds the tree does not model (booleans, dates, data) are Other.
struct PlistValue {
  struct Other {
    friend bool operator==(const Other&, const Other&) = default;
  };
  std::variant<Other, double, std::string, PlistArray, PlistDictionary> data;

  PlistValue() = default;
  PlistValue(double number) : data(number) {}
  PlistValue(int number) : data(static_cast<double>(number)) {}
  PlistValue(const char* text) : data(std::string(text)) {}
  PlistValue(std::string text) : data(std::move(text)) {}
  PlistValue(PlistArray array) : data(std::move(array)) {}
  PlistValue(PlistDictionary dictionary) : data(std::move(dictionary)) {}
  friend bool operator==(const PlistValue&, const PlistValue&) = default;
};

struct PlistEntry {
  std::string key;
  PlistValue value;
  friend bool operator==(const PlistEntry&, const PlistEntry&) = default;
};

// Opaque addresses as the dynamic loader returns them; nullptr means "not found".
using LibraryHandle = void*;
using SymbolAddress = void*;

class SpacesLibrary {
 public:
  virtual ~SpacesLibrary() = default;
  // Opens a library by absolute path with lazy binding; nullptr when it does not open. Opened
  // libraries stay open for the life of the process.
  virtual LibraryHandle open_library(const std::string& path) = 0;
  // The address of a symbol in an opened library; nullptr when it has none.
  virtual SymbolAddress find_symbol(LibraryHandle library, const std::string& name) = 0;
  // Calls the function at `main_connection_id`, the window server's "main connection" getter.
  virtual std::int32_t main_connection_id(SymbolAddress function) = 0;
  // Calls the function at `copy_spaces`, the managed-display-spaces copier, with `connection`;
  // converts the array it returns into a tree and releases it. nullopt when it returned null.
  virtual std::optional<PlistValue> copy_managed_display_spaces(SymbolAddress copy_spaces,
                                                                std::int32_t connection) = 0;
};

}  // namespace korvanta::os

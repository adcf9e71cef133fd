// Shopping lists and items: the records every module passes around, their
// JSON form (on the wire and in local files) and the order of a list's items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cartly {

struct Item {
  std::string Title;
  std::string Text;
  int64_t Quantity = 0;
  bool Checked = false;

  bool operator==(const Item&) const = default;
};

struct List {
  std::string Name;
  std::string Group;
  std::vector<Item> Items;
  // -1 (any negative value) marks a list the server has not seen yet.
  int64_t ID = 0;
  // True only for a list read from JSON whose "items" was null or missing:
  // while it holds no items, it writes "items" as null. Lists the program
  // builds itself leave it false and write [] when empty.
  bool NullItems = false;

  bool operator==(const List&) const = default;

  // The item order, for any general sorting routine (see sortItems).
  size_t Len() const { return Items.size(); }
  bool Less(size_t i, size_t j) const;
  void Swap(size_t i, size_t j);
};

// A list made by the program: the given name, empty group, an empty (not
// null) item sequence and ID -1.
List newList(std::string name);

// Builds the unit words and dropped characters of the item order. Called once
// at start-up before anything sorts; further calls do nothing. Thread-safe.
void initItemOrder();

// The sort key of an item text, computed once per process and then read from
// the shared cache. Safe from several threads at once.
std::string sortKey(std::string_view text);

// Sorts the items of `list` into item order: open items before ticked ones,
// each group by sort key in byte order. Not stable.
void sortItems(List& list);

// The JSON form, byte for byte: members in order, compact, with the escaping
// rules of the wire format.
std::string toJson(const List& list);
std::string toJson(const Item& item);
// Appends `s` as a JSON string literal (quotes included) with the same
// escaping rules (<, >, & and U+2028/U+2029 escaped; invalid UTF-8 as \ufffd).
void appendJsonString(std::string& out, std::string_view s);

// Reads the JSON form of a list. Member names match without regard to case,
// unknown members are ignored, missing or null members leave the field empty.
// A member of the wrong type (a string "id", a fraction or exponent in a
// number, a number outside int64) fails the whole read.
Result<List> parseList(std::string_view json);

// "{Name Group [{Title Text Quantity Checked} ...] ID}": the fields in order,
// texts unquoted (the dump's line of a list).
std::string formatList(const List& list);
// The same with each field's name and a colon before its value
// ("{Name:Groceries Group:Home Items:[{Title: Text:Milk Quantity:1 Checked:false}] ID:3}").
std::string formatListFields(const List& list);

}  // namespace cartly

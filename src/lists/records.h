// The records every module passes around: a shopping list and its items, and
// their one-line text form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cartly {

// What a current Mealie server (v1 and later) keeps of an item beyond its
// text and its tick: its identity and its structure. Items of a 0.5 server
// have none, and nor does an item typed before its list was ever read from a
// current server.
struct ItemDetails {
  // The item's UUID: the server's, or the one the client made for an item it
  // creates, so that a create sent twice finds its item already there.
  std::string id{};
  // The amount as the server holds it, fractions included (Item::quantity is
  // its nearest whole number).
  double quantity = 0;
  std::string note{};
  // The unit, food and store-section label by id; empty for none
  // (Item::title holds the label's name).
  std::string unitId{};
  std::string foodId{};
  std::string labelId{};
  // The item's place in Mealie's own order of the list.
  double position = 0;
  // The item's last-change stamp as the server gave it ("updatedAt"): set
  // for every item read from the server, whose note, quantity, unit, food,
  // label and position are then the server's. Empty for an item the server
  // hasn't seen yet, whose details hold only the client's id and position.
  // (What goes back to the server is built from the item as just read, so
  // no copy of the server's object is kept.)
  std::string stamp{};
  // The names of the recipes the item is for, as the server gave them (the
  // list's recipe references name the recipes its items refer to by id).
  // The server's alone: never edited here, never sent back.
  std::vector<std::string> recipes{};

  bool operator==(const ItemDetails&) const = default;
};

struct Item {
  std::string title{};
  std::string text{};
  int64_t quantity = 0;
  bool checked = false;
  // Only for items of a current Mealie server.
  std::optional<ItemDetails> details = std::nullopt;

  bool operator==(const Item&) const = default;
};

// What a current Mealie server keeps of a list beyond its name and items.
struct ListDetails {
  // The list's UUID on the server; empty for a list not created there yet.
  std::string uuid{};
  // When the server made it, as the server wrote it.
  std::string createdAt{};
  // Made by the client for a list it creates, and sent with the creation (in
  // the list's extras): a creation sent twice finds the list it already made
  // by it.
  std::string marker{};
  // The list's store sections: label ids in the order the server keeps for
  // the list ("labelSettings" by position). The server's alone.
  std::vector<std::string> labelOrder{};

  bool operator==(const ListDetails&) const = default;
};

struct List {
  std::string name{};
  std::string group{};
  std::vector<Item> items{};
  // -1 (any negative value) marks a list the server has not seen yet.
  int64_t id = 0;
  // True only for a list read from JSON whose "items" was null or missing:
  // while it holds no items, it writes "items" as null. Lists the program
  // builds itself leave it false and write [] when empty.
  bool nullItems = false;
  // Only for lists of a current Mealie server.
  std::optional<ListDetails> details = std::nullopt;

  bool operator==(const List&) const = default;
};

// A list made by the program: the given name, empty group, an empty (not
// null) item sequence and ID -1.
List newList(std::string name);

// The key a database stores `list` under and the window chooses it by. A list
// of a 0.5 server, or one without an identity yet, goes by its name. Mealie
// v1 and later allow two lists of one name, so a list of such a server goes
// by its name, kListKeySeparator and its identity: the marker the client gave
// it when it made the list (which stays on the server with it), or else the
// server's UUID. The identity part never holds the separator.
inline constexpr char kListKeySeparator = '\x1f';
std::string listKey(const List& list);
// The name part of a key made by listKey (the whole key when it has no
// identity part).
std::string_view listNameOfKey(std::string_view key);
// The order lists are shown and printed in: by name (byte order), and lists
// of one name by when the server made them, lists it hasn't made yet last,
// then by key.
bool listShownBefore(const List& a, const List& b);

// A new random UUID (version 4), lower case: the id of an item or the marker
// of a list the client creates on a current server. Safe from any thread.
std::string newUuid();

// "{Name Group [{Title Text Quantity Checked} ...] ID}": the fields in order,
// texts unquoted (the dump's line of a list).
std::string formatList(const List& list);

}  // namespace cartly

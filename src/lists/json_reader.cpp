#include "lists/list_json.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include "lists/json_scanner.h"

namespace cartly {
namespace {

// Whether member name `key` is `name` (lower case) in any mix of ASCII case.
bool sameName(std::string_view key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char a = key[i];
    if (a >= 'A' && a <= 'Z') a = char(a + 32);
    if (a != name[i]) return false;
  }
  return true;
}

// nlohmann::json and simdjson are both in the build, yet lists have a reader
// of their own: it is the counterpart of the byte-exact writer
// (json_writer.cpp), and it reads what neither library gives without a second
// walk over a parsed tree: member names that match without regard to ASCII
// case, a null or missing "items" kept apart from [] (List::nullItems) so that
// a list writes back as it came, and a member of the wrong type refused with a
// message naming the field, the type wanted and the byte offset.
//
// ListReader reads exactly the shape of a list: the members it knows fill
// their fields (a null leaves the field as it is); any other member is
// checked for syntax and skipped. A later member of the same name overwrites
// an earlier one.
class ListReader {
 public:
  explicit ListReader(std::string_view json) : in_(json) {}

  Result<List> read() {
    List list;
    in_.skipSpace();
    if (in_.peek() != '{') {
      in_.typeError("list", "object");
    } else {
      readList(list);
      in_.skipSpace();
      if (in_.ok() && !in_.atEnd()) in_.syntaxError("after top-level value");
    }
    if (!in_.ok()) return fail(in_.error());
    return list;
  }

 private:
  JsonScanner in_;

  void readList(List& list) {
    bool sawItems = false;
    in_.readObject([&](std::string_view key) {
      if (sameName(key, "name")) {
        readText(list.name, "List.name");
      } else if (sameName(key, "group")) {
        readText(list.group, "List.group");
      } else if (sameName(key, "id")) {
        readInt(list.id, "List.id");
      } else if (sameName(key, "items")) {
        sawItems = true;
        readItems(list);
      } else if (sameName(key, "details")) {
        readListDetails(list);
      } else {
        in_.skipValue();
      }
    });
    if (!sawItems) list.nullItems = true;
  }

  // "items" null (or missing, see readList) and "items" [] both leave no
  // items, but only null marks the list nullItems, so that each writes back
  // as it was read.
  void readItems(List& list) {
    list.items.clear();
    if (in_.readNull()) {
      list.nullItems = true;
      return;
    }
    if (in_.peek() != '[') {
      in_.typeError("List.items", "array");
      return;
    }
    list.nullItems = false;
    in_.readArray([&] { readItemElement(list.items.emplace_back()); });
  }

  // An element of "items": an item object, or null for an empty item.
  void readItemElement(Item& item) {
    if (in_.readNull()) return;
    if (in_.peek() != '{') {
      in_.typeError("List.items", "object");
      return;
    }
    in_.readObject([&](std::string_view key) {
      if (sameName(key, "title")) {
        readText(item.title, "Item.title");
      } else if (sameName(key, "text")) {
        readText(item.text, "Item.text");
      } else if (sameName(key, "quantity")) {
        readInt(item.quantity, "Item.quantity");
      } else if (sameName(key, "checked")) {
        readBool(item.checked, "Item.checked");
      } else if (sameName(key, "details")) {
        readItemDetails(item);
      } else {
        in_.skipValue();
      }
    });
  }

  // "details" of an item: an object, whose members fill a fresh ItemDetails
  // (a later "details" replaces an earlier one, as any member does); null
  // leaves the item as it is.
  void readItemDetails(Item& item) {
    if (in_.readNull()) return;
    if (in_.peek() != '{') {
      in_.typeError("Item.details", "object");
      return;
    }
    ItemDetails& details = item.details.emplace();
    in_.readObject([&](std::string_view key) {
      if (sameName(key, "id")) {
        readText(details.id, "ItemDetails.id");
      } else if (sameName(key, "quantity")) {
        readDouble(details.quantity, "ItemDetails.quantity");
      } else if (sameName(key, "note")) {
        readText(details.note, "ItemDetails.note");
      } else if (sameName(key, "unitid")) {
        readText(details.unitId, "ItemDetails.unitId");
      } else if (sameName(key, "foodid")) {
        readText(details.foodId, "ItemDetails.foodId");
      } else if (sameName(key, "labelid")) {
        readText(details.labelId, "ItemDetails.labelId");
      } else if (sameName(key, "position")) {
        readDouble(details.position, "ItemDetails.position");
      } else if (sameName(key, "stamp")) {
        readText(details.stamp, "ItemDetails.stamp");
      } else if (sameName(key, "recipes")) {
        readTexts(details.recipes, "ItemDetails.recipes");
      } else {
        in_.skipValue();
      }
    });
  }

  void readListDetails(List& list) {
    if (in_.readNull()) return;
    if (in_.peek() != '{') {
      in_.typeError("List.details", "object");
      return;
    }
    ListDetails& details = list.details.emplace();
    in_.readObject([&](std::string_view key) {
      if (sameName(key, "uuid")) {
        readText(details.uuid, "ListDetails.uuid");
      } else if (sameName(key, "createdat")) {
        readText(details.createdAt, "ListDetails.createdAt");
      } else if (sameName(key, "marker")) {
        readText(details.marker, "ListDetails.marker");
      } else if (sameName(key, "labelorder")) {
        readTexts(details.labelOrder, "ListDetails.labelOrder");
      } else {
        in_.skipValue();
      }
    });
  }

  void readText(std::string& field, std::string_view name) {
    if (in_.readNull()) return;
    if (in_.peek() != '"') {
      in_.typeError(name, "string");
      return;
    }
    std::string s = in_.readString();
    if (in_.ok()) field = std::move(s);
  }

  // An array of texts; null leaves the field as it is, a null element reads
  // as an empty text.
  void readTexts(std::vector<std::string>& field, std::string_view name) {
    if (in_.readNull()) return;
    if (in_.peek() != '[') {
      in_.typeError(name, "array");
      return;
    }
    std::vector<std::string> texts;
    in_.readArray([&] { readText(texts.emplace_back(), name); });
    if (in_.ok()) field = std::move(texts);
  }

  void readBool(bool& field, std::string_view name) {
    if (in_.readNull()) return;
    if (in_.peek() == 't') {
      if (in_.literal("true")) field = true;
    } else if (in_.peek() == 'f') {
      if (in_.literal("false")) field = false;
    } else {
      in_.typeError(name, "bool");
    }
  }

  // A whole number within int64: a fraction or an exponent (even "1.0" or
  // "1e3") and a value out of range are refused, not rounded or clamped.
  void readInt(int64_t& field, std::string_view name) {
    if (in_.readNull()) return;
    const int c = in_.peek();
    if (c != '-' && !(c >= '0' && c <= '9')) {
      in_.typeError(name, "integer");
      return;
    }
    const size_t start = in_.offset();
    const JsonNumber number = in_.scanNumber();
    if (!in_.ok()) return;
    const char* end = number.text.data() + number.text.size();
    int64_t v = 0;
    auto res = std::from_chars(number.text.data(), end, v);
    if (!number.integral || res.ec != std::errc() || res.ptr != end) {
      in_.fail(
          Error(fmt::format("json: cannot read number {} into {} (a whole number within "
                            "64 bits wanted) at offset {}",
                            number.text, name, start)));
      return;
    }
    field = v;
  }

  // Any number within the range of a double, as the nearest double: the
  // writer's shortest form reads back exactly. A number beyond that range
  // (either way) is refused rather than turned into an infinity or zero.
  void readDouble(double& field, std::string_view name) {
    if (in_.readNull()) return;
    const int c = in_.peek();
    if (c != '-' && !(c >= '0' && c <= '9')) {
      in_.typeError(name, "number");
      return;
    }
    const size_t start = in_.offset();
    const JsonNumber number = in_.scanNumber();
    if (!in_.ok()) return;
    const char* end = number.text.data() + number.text.size();
    double v = 0;
    auto res = std::from_chars(number.text.data(), end, v);
    if (res.ec != std::errc() || res.ptr != end) {
      in_.fail(Error(fmt::format(
          "json: cannot read number {} into {} (a number within the range of a double wanted) "
          "at offset {}",
          number.text, name, start)));
      return;
    }
    field = v;
  }
};

}  // namespace

Result<List> parseList(std::string_view json) {
  return ListReader(json).read();
}

bool isJsonObject(std::string_view json) {
  JsonScanner in(json);
  in.skipSpace();
  if (in.peek() != '{') return false;
  in.skipValue();
  in.skipSpace();
  return in.ok() && in.atEnd();
}

}  // namespace cartly

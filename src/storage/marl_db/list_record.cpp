#include "storage/marl_db/list_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "marl/document.h"

namespace cartly {

namespace {

// The bytes the "_id" member adds to a record: `"_id":"<36 chars>",`.
constexpr std::size_t kIdMemberLength = 45;

// Keys are in byte order ("_id" < "details" < "group" < "id" < "items" <
// "name"; "checked" < "details" < "quantity" < "text" < "title"; the
// details' own members likewise), strings and numbers by marl's own rules.
// "details" is there only for a list or item that has details, so a list
// without any is written exactly as before they existed.

void appendWhole(std::string& out, int64_t v) {
  // An int64 is written as the double it is stored as; exactAsDouble has
  // made sure that one exists.
  (void)marl::appendJsonNumber(out, static_cast<double>(v));
}

// ,"<name>":["…",…] (texts), only when there are any.
Status appendTexts(std::string& out, std::string_view name, const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  out += ",\"";
  out += name;
  out += "\":[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, texts[i]));
  }
  out += ']';
  return {};
}

// "details":{"createdAt":…,"labelOrder":[…],"marker":…,"uuid":…}, (the comma
// included: the list's other members follow), "labelOrder" only when there
// is one.
Status appendListDetails(std::string& out, const ListDetails& details) {
  out += "\"details\":{\"createdAt\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.createdAt));
  CARTLY_RETURN_IF_ERROR(appendTexts(out, "labelOrder", details.labelOrder));
  out += ",\"marker\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.marker));
  out += ",\"uuid\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.uuid));
  out += "},";
  return {};
}

// "details":{"foodId":…,"id":…,"labelId":…,"note":…,"position":…,
// "quantity":…,"recipes":[…],"stamp":…,"unitId":…}, (the comma included),
// "recipes" and "stamp" only when there are any. Fails for a number marl
// can't hold (NaN, infinity).
Status appendItemDetails(std::string& out, const ItemDetails& details) {
  out += "\"details\":{\"foodId\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.foodId));
  out += ",\"id\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.id));
  out += ",\"labelId\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.labelId));
  out += ",\"note\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.note));
  out += ",\"position\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonNumber(out, details.position));
  out += ",\"quantity\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonNumber(out, details.quantity));
  CARTLY_RETURN_IF_ERROR(appendTexts(out, "recipes", details.recipes));
  if (!details.stamp.empty()) {
    out += ",\"stamp\":";
    CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.stamp));
  }
  out += ",\"unitId\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, details.unitId));
  out += "},";
  return {};
}

// The list's document without "_id": the text marl writes for it. Fails, as
// marl's writer does, for a text that is not valid UTF-8.
Status appendListDocument(std::string& out, const List& list) {
  out += '{';
  if (list.details) CARTLY_RETURN_IF_ERROR(appendListDetails(out, *list.details));
  out += "\"group\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, list.group));
  out += ",\"id\":";
  appendWhole(out, list.id);
  out += ",\"items\":";
  // The list's JSON form writes null items only for an empty list read as such.
  if (list.nullItems && list.items.empty()) {
    out += "null";
  } else {
    out += '[';
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const Item& item = list.items[i];
      if (i > 0) out += ',';
      out += item.checked ? "{\"checked\":true," : "{\"checked\":false,";
      if (item.details) CARTLY_RETURN_IF_ERROR(appendItemDetails(out, *item.details));
      out += "\"quantity\":";
      appendWhole(out, item.quantity);
      out += ",\"text\":";
      CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, item.text));
      out += ",\"title\":";
      CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, item.title));
      out += '}';
    }
    out += ']';
  }
  out += ",\"name\":";
  CARTLY_RETURN_IF_ERROR(marl::appendJsonString(out, list.name));
  out += '}';
  return {};
}

// Whether a double holds `v` exactly, as every number marl stores is one.
bool exactAsDouble(int64_t v) {
  double d = static_cast<double>(v);
  // 2^63 itself is out of range: the cast back would be undefined.
  return d < 9223372036854775808.0 && static_cast<int64_t>(d) == v;
}

// Whether marl writes the double of `v` (exact, see exactAsDouble) as the
// digits of `v`, so that it reads back as `v`. marl's fixed form gives an
// integral double's exact digits, so it holds for every such value; checked
// all the same beyond 2^53, where a shortest form could end in zeros.
bool writtenAsItself(int64_t v) {
  constexpr int64_t kAlwaysExact = int64_t{1} << 53;
  if (v >= -kAlwaysExact && v <= kAlwaysExact) return true;
  std::string written;
  appendWhole(written, v);
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return written == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

bool numbersWrittenAsThemselves(const List& list) {
  if (!writtenAsItself(list.id)) return false;
  return std::all_of(list.items.begin(), list.items.end(),
                     [](const Item& item) { return writtenAsItself(item.quantity); });
}

// The part of a stored record that follows its "_id" member, when the record
// starts with that member as marl writes it ({"_id":"<id>",...}); empty
// otherwise.
std::string_view afterId(std::string_view record) {
  constexpr std::string_view kHead = "{\"_id\":\"";
  if (!record.starts_with(kHead)) return {};
  std::size_t close = record.find_first_of("\"\\", kHead.size());
  if (close == std::string_view::npos || record[close] != '"' || close + 1 >= record.size() ||
      record[close + 1] != ',') {
    return {};
  }
  return record.substr(close + 2);
}

}  // namespace

Result<std::string> storableRecord(const List& list) {
  if (!exactAsDouble(list.id)) {
    return fail(
        errorf("list {} can't be stored: its id {} can't be stored exactly", list.name, list.id));
  }
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const Item& item = list.items[i];
    if (!exactAsDouble(item.quantity)) {
      return fail(
          errorf("list {} can't be stored: the quantity {} of item {} ({}) can't be stored "
                 "exactly",
                 list.name, item.quantity, i + 1, item.text));
    }
    if (item.details &&
        (!std::isfinite(item.details->quantity) || !std::isfinite(item.details->position))) {
      return fail(
          errorf("list {} can't be stored: item {} ({}) has a quantity or position that is not "
                 "a finite number",
                 list.name, i + 1, item.text));
    }
  }
  std::string text;
  // Valid UTF-8 throughout and every number written as its own digits: the
  // document reads back as `list` itself.
  Status written = appendListDocument(text, list);
  if (!written || !numbersWrittenAsThemselves(list)) {
    // The JSON form holds invalid UTF-8 as U+FFFD; the document holds what
    // that form reads back as, and what reading the document gives shows
    // whether anything changed on the way.
    auto held = parseList(toJson(list));
    if (!held) return fail(errorf("list {} can't be stored: {}", list.name, held.error()));
    text.clear();
    written = appendListDocument(text, *held);
    if (!written) return fail(errorf("list {} can't be stored: {}", list.name, written.error()));
    auto back = parseList(text);
    if (!back) return fail(errorf("list {} can't be stored: {}", list.name, back.error()));
    if (toJson(*back) != toJson(list)) {
      return fail(errorf("list {} can't be stored: it would read back differently", list.name));
    }
  }
  std::size_t size = text.size() + kIdMemberLength;
  if (size > marl::kMaxRecordLength) {
    return fail(
        errorf("list {} is too large to store: its record would be {} bytes, over the "
               "limit of {}",
               list.name, size, marl::kMaxRecordLength));
  }
  return text;
}

bool recordHolds(std::string_view record, std::string_view text) {
  std::string_view rest = afterId(record);
  return !rest.empty() && rest == text.substr(1);
}

std::optional<List> readRecord(std::string_view record) {
  if (afterId(record).empty()) return std::nullopt;
  auto list = parseList(record);
  if (!list) return std::nullopt;
  std::string text;
  text.reserve(record.size());
  if (!appendListDocument(text, *list) || !recordHolds(record, text)) return std::nullopt;
  return std::move(*list);
}

}  // namespace cartly

// The JSON form of lists and items, on the wire and in local files.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "lists/records.h"

namespace cartly {

// The JSON form, byte for byte: members in order, compact, with the escaping
// rules of the wire format.
//
//   list: {"name":…,"group":…,"items":[item,…] or null,"id":…}
//   item: {"title":…,"text":…,"quantity":…,"checked":…}
//
// Lists and items of a current Mealie server (List::details, Item::details)
// get one more member, last, and only they do: a list or item without
// details is written exactly as above, which is also the wire form of a 0.5
// server.
//
//   list: …,"id":…,"details":{"uuid":…,"createdAt":…,"marker":…,
//         "labelOrder":[…]}}
//   item: …,"checked":…,"details":{"id":…,"quantity":1.75,"note":…,
//         "unitId":…,"foodId":…,"labelId":…,"position":3,"stamp":…,
//         "recipes":[…]}}
//
// Every member of the details is written, empty texts as "", except
// "stamp", "labelOrder" and "recipes", which are left out when empty (so
// details written before those existed read and write back the same). The two numbers are doubles
// in the shortest form that reads back as the same double (std::to_chars): whole numbers without a
// fraction ("3", "-0"), others as "1.75", "1e+21", "1e-07"; a NaN or an
// infinity, which JSON can't hold, as null. So write, read and write again
// give the same bytes.
std::string toJson(const List& list);
std::string toJson(const Item& item);
// Appends `s` as a JSON string literal (quotes included) with the same
// escaping rules (<, >, & and U+2028/U+2029 escaped; invalid UTF-8 as \ufffd).
void appendJsonString(std::string& out, std::string_view s);

// Reads the JSON form of a list. Member names match without regard to case,
// unknown members are ignored, missing or null members leave the field empty
// (a null or missing "details" leaves none). A member of the wrong type (a
// string "id", a fraction or exponent in a whole number, a number outside
// int64, a "details" that is not an object, a number of the details beyond
// the range of a double) fails the whole read. Error messages start with
// "json: ", name the field ("List.id", "ItemDetails.quantity") and the byte
// offset of the fault.
Result<List> parseList(std::string_view json);

// Whether `json` is one well-formed JSON object, its numbers checked for
// syntax only (1e400 is a number here, though no double holds it).
bool isJsonObject(std::string_view json);

}  // namespace cartly

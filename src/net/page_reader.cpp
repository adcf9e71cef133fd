/*
 * Walks one JSON page of results in a single forward pass, storing its counts and handing each
 * element of "items" to a callback as it is reached. The callback can use the helpers here to copy
 * text out of a value or describe a value of the wrong kind. Fields are taken in the order the
 * body has them, so counts written after "items" are not yet set while the callback runs.
 */
#include "net/page_reader.h"

#include <fmt/format.h>

namespace cartly::wire {

Error jsonError(simdjson::error_code code) {
  return Error(
      fmt::format("the answer is not a page of results: {}", simdjson::error_message(code)));
}

// Gives an empty string for null or any other non-string. The text is copied because the view
// points into the parser's buffer.
std::string textValue(simdjson::ondemand::value value) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return {};
  return std::string(text);
}

// Empty when the value is acceptable: null passes for every `want`, and a value whose type can't
// be read is not reported here.
std::string kindFault(simdjson::ondemand::value value, std::string_view key, Want want) {
  simdjson::ondemand::json_type type;
  if (value.type().get(type) != simdjson::SUCCESS) return {};
  using Type = simdjson::ondemand::json_type;
  if (type == Type::null) return {};
  if ((want == Want::kText && type == Type::string) ||
      (want == Want::kNumber && type == Type::number) ||
      (want == Want::kBool && type == Type::boolean)) {
    return {};
  }
  std::string shown = type == Type::object ? "an object" : type == Type::array ? "an array" : "";
  if (shown.empty()) shown = shownText(value.raw_json_token());
  return wrongKind(key, shown, want);
}

Status walkPage(std::string_view body, PageCounts& counts,
                const std::function<Status(simdjson::ondemand::object&)>& onItem) {
  // Reused to keep its buffers between pages. It serves one document at a time, so `onItem` must
  // not call walkPage on the same thread.
  thread_local simdjson::ondemand::parser parser;
  simdjson::padded_string padded(body);
  simdjson::ondemand::document doc;
  simdjson::ondemand::object root;
  if (auto e = parser.iterate(padded).get(doc); e) return fail(jsonError(e));
  if (auto e = doc.get_object().get(root); e) return fail(jsonError(e));
  bool sawItems = false;
  for (auto field : root) {
    std::string_view key;
    if (auto e = field.unescaped_key().get(key); e) return fail(jsonError(e));
    if (key == "page" || key == "total_pages" || key == "total" || key == "per_page") {
      // A count of the wrong kind, negative or beyond any real set can't
      // bound the walk: not a page of results. ("per_page" may say -1, for
      // all of them, and then tells nothing.)
      double n = 0;
      if (auto e = field.value().get_double().get(n); e) {
        return fail(
            Error(fmt::format("the answer is not a page of results: \"{}\" is not a number", key)));
      }
      if (key == "per_page") {
        // 50 stays 50; 0, -1 and 2e15 all become -1.
        counts.perPage = n > 0 && n <= 1e15 ? static_cast<int64_t>(n) : -1;
        continue;
      }
      if (!(n >= 0 && n <= 1e15)) {
        return fail(
            Error(fmt::format("the answer is not a page of results: \"{}\" is {}", key, n)));
      }
      (key == "page"    ? counts.page
       : key == "total" ? counts.total
                        : counts.totalPages) = static_cast<int64_t>(n);
      continue;
    }
    if (key != "items") continue;
    simdjson::ondemand::array items;
    if (auto e = field.value().get_array().get(items); e) return fail(jsonError(e));
    sawItems = true;
    for (auto element : items) {
      simdjson::ondemand::object object;
      if (auto e = element.get_object().get(object); e) return fail(jsonError(e));
      // A failure ends the walk, but items already handed over stay handed over.
      CARTLY_RETURN_IF_ERROR(onItem(object));
    }
  }
  // An empty array passes, with no callback made.
  if (!sawItems) {
    return fail(Error("the answer is not a page of results: \"items\" is missing"));
  }
  return {};
}

}  // namespace cartly::wire

// One page of results, {"page","total_pages","items":[object...]}, read on
// demand: the counts into a PageCounts, each object of "items" handed on, and
// every other member skipped without being built (the summaries and items
// are read on every synchronisation). For this module's page parsers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "base/error.h"
#include "net/page_walk.h"
#include "net/wire_values.h"

namespace cartly::wire {

// Reads `body` in one on-demand pass, handing each object of "items" to
// `onItem` and stopping at its first error. Fails when `body` is not a page
// of results: not a JSON object, without "items", or with a count of the
// wrong kind, negative or beyond any real set.
Status walkPage(std::string_view body, PageCounts& counts,
                const std::function<Status(simdjson::ondemand::object&)>& onItem);

// A parser's error as a page's: "the answer is not a page of results: ...".
Error jsonError(simdjson::error_code code);

// A member's text; empty for null or any other type.
std::string textValue(simdjson::ondemand::value value);

// Why member `key` can't be taken when it must hold `want`, or empty. Reads
// only the value's kind and, for a wrong one, its text.
std::string kindFault(simdjson::ondemand::value value, std::string_view key, Want want);

}  // namespace cartly::wire

// Paged answers of current Mealie: what a page says of the whole set, and the
// walk from page 1 to the last that reads a set whole or not at all.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "net/http.h"

namespace cartly {

// The most pages one read follows: a server that counts more is not read.
inline constexpr int64_t kMaxPages = 10000;

// What a page of results says of the whole set, besides its entries.
struct PageCounts {
  int64_t page = 1;
  int64_t totalPages = 1;
  // "total": the entries of the whole set; -1 when the page doesn't say.
  int64_t total = -1;
  // "per_page": the entries of a full page; -1 when the page doesn't say.
  int64_t perPage = -1;
  // The id of every object the page holds, taken or not ("" for none), in
  // the order given: to tell a page the server repeats, and to count.
  std::vector<std::string> ids{};
};

// Reads every page of a paged answer, from page 1 to the last the first one
// counts, handing each to `take`. `fetch` gets a page's answer, `parse` reads
// it (into a PageCounts and its entries). Anything that shows the walk would
// not see the whole set is an error, never a shorter set: more pages than
// kMaxPages or than the first page's "total" and "per_page" make, a page
// count that changes on the way, a page that repeats the one before, an
// empty page before the last, and fewer entries than the first page's
// "total". `what` names the set in those errors.
template <typename Fetch, typename Parse, typename Take>
Status walkPages(std::string_view what, Fetch fetch, Parse parse, Take take) {
  int64_t totalPages = 1;
  int64_t total = -1;
  int64_t read = 0;
  std::vector<std::string> previous;
  for (int64_t page = 1;; ++page) {
    CARTLY_ASSIGN_OR_RETURN(HttpResponse r, fetch(page));
    auto parsed = parse(r.body);
    if (!parsed) return fail(errorf("reading {}: {}", what, parsed.error()));
    // An empty set comes as no pages at all; it is still read from page 1.
    const int64_t pages = std::max<int64_t>(parsed->totalPages, 1);
    if (page == 1) {
      totalPages = pages;
      total = parsed->total;
      if (total >= 0 && parsed->perPage > 0 &&
          parsed->totalPages != (total + parsed->perPage - 1) / parsed->perPage) {
        return fail(Error(fmt::format(
            "reading {}: the server counts {} entries, {} a page, yet {} pages: the read can't be "
            "complete",
            what, total, parsed->perPage, parsed->totalPages)));
      }
      if (totalPages > kMaxPages) {
        return fail(
            Error(fmt::format("reading {}: the server counts {} pages, more than the {} "
                              "a read follows",
                              what, totalPages, kMaxPages)));
      }
    } else if (pages != totalPages) {
      return fail(Error(fmt::format(
          "reading {}: the server counted {} pages, then {}: the read can't be complete", what,
          totalPages, pages)));
    }
    if (page > 1 && !parsed->ids.empty() && parsed->ids == previous) {
      return fail(
          Error(fmt::format("reading {}: page {} repeats page {}: the read can't be complete", what,
                            page, page - 1)));
    }
    if (parsed->ids.empty() && page < totalPages) {
      return fail(
          Error(fmt::format("reading {}: page {} of {} is empty: the read can't be complete", what,
                            page, totalPages)));
    }
    read += static_cast<int64_t>(parsed->ids.size());
    previous = std::move(parsed->ids);
    take(*parsed);
    if (page >= totalPages) break;
  }
  if (total >= 0 && read < total) {
    return fail(
        Error(fmt::format("reading {}: {} of the {} the server counts came: the read "
                          "can't be complete",
                          what, read, total)));
  }
  return {};
}

}  // namespace cartly

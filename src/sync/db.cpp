#include "sync/db.h"

namespace cartly {

std::string_view collectionName(Collection collection) {
  switch (collection) {
    case Collection::kCache:
      return "cache";
    case Collection::kOriginal:
      return "original";
  }
  return "unknown";
}

Error notFoundError(std::string cacheName, std::string listName) {
  auto detail = std::make_shared<NotFound>();
  detail->cacheName = std::move(cacheName);
  detail->listName = std::move(listName);
  std::string message = fmt::format("list {} not found in {}", detail->listName, detail->cacheName);
  return Error(std::move(message), std::move(detail));
}

}  // namespace cartly

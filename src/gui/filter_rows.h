// The rows a filter field leaves in a view.
#pragma once

#include <QString>
#include <vector>

namespace cartly {

// The indices of the texts that contain `filter`, ignoring case, in order;
// every index when the filter is empty.
inline std::vector<int> rowsMatching(const std::vector<QString>& texts, const QString& filter) {
  std::vector<int> rows;
  rows.reserve(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    if (filter.isEmpty() || texts[i].contains(filter, Qt::CaseInsensitive)) {
      rows.push_back(static_cast<int>(i));
    }
  }
  return rows;
}

}  // namespace cartly

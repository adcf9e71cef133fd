// The current Mealie server the network benchmarks read: the fake in its v2
// mode with 100 lists of 50 structured items (amounts with fractions, units,
// foods, labels, notes, ticks), filled once, on first use.
#pragma once

#include <string>
#include <vector>

#include "testing/fake_mealie.h"

namespace cartly::bench {

constexpr int kLists = 100;
constexpr int kItems = 50;
inline const std::string kToken = "bench-token-0123456789";

inline FakeMealie& server() {
  static FakeMealie* s = [] {
    auto* srv = new FakeMealie(0, MealieApi::kV2);
    srv->addToken(kToken);
    std::vector<std::string> labels, units, foods;
    for (const char* name : {"Produce", "Dairy", "Bakery", "Pantry"}) {
      labels.push_back(srv->addLabel(name));
    }
    for (const char* name : {"cup", "gram", "teaspoon", "can", "bunch"}) {
      units.push_back(srv->addUnit(name, std::string(name) + "s"));
    }
    for (int f = 0; f < 40; ++f) foods.push_back(srv->addFood("food " + std::to_string(f)));
    for (int l = 0; l < kLists; ++l) {
      std::string id = srv->addModernList("List " + std::to_string(l));
      for (int i = 0; i < kItems; ++i) {
        nlohmann::json item = {{"quantity", (1 + i % 4) * (i % 2 == 0 ? 1.0 : 0.75)},
                               {"checked", i % 3 == 0}};
        if (i % 4 == 3) {
          item["note"] = "note " + std::to_string(i);
        } else {
          item["isFood"] = true;
          item["foodId"] = foods[static_cast<size_t>((l + i) % 40)];
          item["unitId"] = units[static_cast<size_t>(i % 5)];
          if (i % 6 == 0) item["note"] = "organic";
        }
        item["labelId"] = labels[static_cast<size_t>(i % 4)];
        srv->addModernItem(id, item);
      }
    }
    return srv;
  }();
  return *s;
}

}  // namespace cartly::bench

// The amount a text starts with, as a person types it or Mealie writes it in
// an item's display. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cartly {

// A leading amount of an item's text: "2", "1.5", "1/2", "½", "1 ½", "1½",
// "1 1/2", "1 ³/₄"; `rest` is what follows, without the space between.
// Nothing for a text that doesn't start with an amount.
struct LeadingAmount {
  double amount = 0;
  std::string rest;
};
std::optional<LeadingAmount> parseLeadingAmount(std::string_view text);

}  // namespace cartly

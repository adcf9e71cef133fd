// The server address as the user typed or pasted it, made into the address
// a sign-in goes to.
#pragma once

#include <string>
#include <string_view>

namespace cartly {

struct ServerAddress {
  // The address to sign in to: spaces, a query, a fragment, a page path of
  // Mealie's web pages (from "/g/<group>/", "/shopping-lists", "/login" and
  // their like on) and trailing slashes dropped, so that the API's paths
  // follow the root a Mealie serves from. Empty when `suggestion` is set.
  std::string url{};
  // Set when the text names no scheme: the address meant, as far as it can
  // be guessed ("https://" and the address above). Nothing is signed in to
  // with a guess; the user is asked.
  std::string suggestion{};

  bool operator==(const ServerAddress&) const = default;
};

// Pure: the same text always gives the same address. Empty text stays empty.
ServerAddress normaliseServerAddress(std::string_view typed);

}  // namespace cartly

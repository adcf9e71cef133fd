// cartly-devserver: a local Mealie-compatible server with sample shopping
// lists and a demo user, for trying Cartly without a real server.
//
//   cartly-devserver [--port N] [--user NAME] [--password PASSWORD]
//                    [--token TOKEN] [--lists N] [--api 0.5|v1|v2]
//                    [--about-version TEXT]
//
// It speaks current Mealie's API (v2, household paths) unless --api picks
// v1 (group paths) or the 0.5 API (lists by number). Prints its URL on
// standard output and serves until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lists/lists.h"
#include "testing/fake_mealie.h"

namespace {

constexpr std::string_view kUsage =
    "usage: cartly-devserver [--port N] [--user NAME] [--password PASSWORD] [--token TOKEN] "
    "[--lists N] [--api 0.5|v1|v2] [--about-version TEXT]\n"
    "  --port N           port on 127.0.0.1 (default 0: any free port)\n"
    "  --user NAME        demo user name (default demo)\n"
    "  --password TEXT    demo user's password (default demo)\n"
    "  --token TOKEN      also accept this long-lived token (use it with an empty user name)\n"
    "  --lists N          serve N generated lists instead of the samples\n"
    "  --api VERSION      the Mealie API to speak: 0.5, v1 or v2 (default v2)\n"
    "  --about-version T  the version /api/app/about reports (default v1.12.0 or v2.0.0;\n"
    "                     a server built from source says develop)\n";

struct Options {
  int port = 0;
  std::string user = "demo";
  std::string password = "demo";
  std::string token;
  // Negative means that --lists was not given and the samples are served. Zero is a real count and
  // serves no lists at all.
  int lists = -1;
  cartly::MealieApi api = cartly::MealieApi::kV2;
  std::string aboutVersion;  // empty: the fake's own
};

// Accepts text only if all of it is a decimal number from min to max; out is left alone otherwise.
// "80x" fails because parsing stops at the x, and "" because no digit was read. A number too large
// for long comes back as the largest long, which the range check refuses for the limits used here.
// That check comes before the cast, so the cast cannot cut the value.
bool parseInt(const char* text, int min, int max, int& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

// Returns the exit status for main to pass on: 2 for a wrong command line, against 1 when the
// server fails. The usage text is a string_view, so it is printed by its length, which printf
// wants as an int.
int usageError(const std::string& message) {
  std::fprintf(stderr, "cartly-devserver: %s\n%.*s", message.c_str(),
               static_cast<int>(kUsage.size()), kUsage.data());
  return 2;
}

// The id is left empty. Quantity and tick default to a plain open item, so most samples need only
// a text.
cartly::Item item(std::string text, int64_t quantity = 1, bool checked = false) {
  return cartly::Item{"", std::move(text), quantity, checked};
}

// Samples for the 0.5 API, handed over as whole lists. Some amounts are part of the text ("2 cups
// flour"), others are in the quantity field (12 for "Eggs"), so both forms can be tried. "Party"
// has no group set.
void addSamples(cartly::FakeMealie& server) {
  cartly::List groceries = cartly::newList("Groceries");
  groceries.group = "Home";
  groceries.items = {item("2 cups flour"), item("1 can fresh tomatoes"), item("Milk", 2),
                     item("Eggs", 12, true), item("1/2 cup (packed) brown sugar")};
  cartly::List hardware = cartly::newList("Hardware store");
  hardware.group = "Home";
  hardware.items = {item("Wood screws", 50), item("Sandpaper"), item("Light bulbs", 4, true)};
  cartly::List party = cartly::newList("Party");
  party.items = {item("Balloons", 20), item("Candles", 8), item("Half-and-half")};
  for (auto& list : {groceries, hardware, party}) server.putList(list);
}

// The same samples for current Mealie, as its own web page leaves them:
// labels, foods and units (food items say isFood, so their display reads
// "1 ³/₄ cups flour"), fractions, a decimal unit, and a recipe reference.
void addModernSamples(cartly::FakeMealie& server) {
  using nlohmann::json;
  // The order matters: each add call returns the id that later ones refer to. Labels come first
  // because foods name them, then units and foods, and the list items last.
  std::string dairy = server.addLabel("Dairy", "#4FC3F7");
  std::string baking = server.addLabel("Baking", "#FFB74D");
  std::string produce = server.addLabel("Produce", "#81C784");
  std::string cup = server.addUnit("cup", "cups");
  std::string can = server.addUnit("can", "cans");
  std::string teaspoon = server.addUnitWith({{"name", "teaspoon"},
                                             {"pluralName", "teaspoons"},
                                             {"abbreviation", "tsp"},
                                             {"useAbbreviation", true}});
  // Fractions are turned off for this unit, so 1.5 shows as a decimal and not as 1 ¹/₂.
  std::string liter = server.addUnitWith(
      {{"name", "liter"}, {"pluralName", "liters"}, {"abbreviation", "l"}, {"fraction", false}});
  std::string flour = server.addFood("flour", "", baking);
  std::string salt = server.addFood("salt", "", baking);
  std::string butter = server.addFood("butter", "", dairy);
  std::string milk = server.addFood("milk", "", dairy);
  std::string tomatoes = server.addFood("fresh tomatoes", "", produce);
  std::string sugar = server.addFood("brown sugar", "", baking);
  std::string lemon = server.addFood("lemon", "lemons", produce);

  std::string groceries = server.addModernList("Groceries");
  // The quantity equals the 1.75 cups of flour below, as if the whole amount came from this
  // recipe.
  json pancakes = {{"recipeId", "5f1c0a52-7a4e-4c3b-9d8e-2b6f0c1d3e4a"},
                   {"recipeQuantity", 1.75},
                   {"recipeScale", 1.0},
                   {"recipeNote", "Pancakes"}};
  // Adds one food item to the groceries list. An empty unitId leaves the key out of the JSON
  // altogether, as for the lemons. The extra fields are merged last, so they would replace a field
  // of the same name.
  auto food = [&](const std::string& foodId, const std::string& unitId, double quantity,
                  json extra = json::object()) {
    json item = {{"foodId", foodId}, {"quantity", quantity}, {"isFood", true}};
    if (!unitId.empty()) item["unitId"] = unitId;
    item.update(extra);
    server.addModernItem(groceries, item);
  };
  food(flour, cup, 1.75, {{"recipeReferences", json::array({pancakes})}});  // 1 ³/₄ cups flour
  food(salt, teaspoon, 0.5);                                                // ¹/₂ tsp salt
  // The 1.0 matters: 1 / 3 in integers would give 0.
  food(butter, cup, 1.0 / 3);                                               // ¹/₃ cup butter
  food(tomatoes, can, 1);                                                   // 1 can fresh tomatoes
  food(milk, liter, 1.5);                                                   // 1.5 liters milk
  food(lemon, "", 2, {{"note", "zest only"}});                              // 2 lemons zest only
  // An item without a food, so its text is the note and it has to name its label itself.
  server.addModernItem(groceries,
                       {{"note", "Eggs"}, {"quantity", 12}, {"checked", true}, {"labelId", dairy}});
  food(sugar, cup, 0.5, {{"note", "packed"}});  // ¹/₂ cup brown sugar packed
  server.addModernItem(groceries, {{"note", "Bread"}});

  std::string hardware = server.addModernList("Hardware store");
  server.addModernItem(hardware, {{"note", "Wood screws"}, {"quantity", 50}});
  server.addModernItem(hardware, {{"note", "Sandpaper"}});
  server.addModernItem(hardware, {{"note", "Light bulbs"}, {"quantity", 4}, {"checked", true}});
  std::string party = server.addModernList("Party");
  server.addModernItem(party, {{"note", "Balloons"}, {"quantity", 20}});
  server.addModernItem(party, {{"note", "Candles"}, {"quantity", 8}});
  server.addModernItem(party, {{"note", "Half-and-half"}});
}

// Makes count lists of eight items each, the same for every API: quantities run from 0 to 7, and
// items 0, 3 and 6 are ticked. A quantity of 0 is thus among the test data.
void addGenerated(cartly::FakeMealie& server, int count) {
  if (server.api() != cartly::MealieApi::k05) {
    for (int id = 1; id <= count; ++id) {
      std::string list = server.addModernList("List " + std::to_string(id));
      for (int i = 0; i < 8; ++i)
        server.addModernItem(
            list,
            {{"note", "item " + std::to_string(i)}, {"quantity", i}, {"checked", i % 3 == 0}});
    }
    return;
  }
  for (int id = 1; id <= count; ++id) {
    cartly::List list = cartly::newList("List " + std::to_string(id));
    // The 0.5 API knows lists by number, so the id is set here to match the name: "List 3" has id
    // 3. The newer APIs use the id that addModernList returns.
    list.id = id;
    for (int i = 0; i < 8; ++i)
      list.items.push_back(item("item " + std::to_string(i), i, i % 3 == 0));
    server.putList(list);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Tested before the check for a value, because help is the one option that takes none.
    if (arg == "-h" || arg == "--help") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    // Comes before the option is recognised, so an unknown option at the end of the line is
    // reported as missing its value. From here on value is never null, and the ++i below keeps it
    // from being read as an option.
    if (i + 1 >= argc) return usageError("missing value for " + std::string(arg));
    const char* value = argv[++i];
    if (arg == "--port") {
      if (!parseInt(value, 0, 65535, o.port))
        return usageError("invalid port: " + std::string(value));
    } else if (arg == "--user") {
      o.user = value;
    } else if (arg == "--password") {
      o.password = value;
    } else if (arg == "--token") {
      o.token = value;
    } else if (arg == "--api") {
      std::string_view v = value;
      if (v == "0.5") {
        o.api = cartly::MealieApi::k05;
      } else if (v == "v1") {
        o.api = cartly::MealieApi::kV1;
      } else if (v == "v2") {
        o.api = cartly::MealieApi::kV2;
      } else {
        return usageError("unknown API version: " + std::string(value));
      }
    } else if (arg == "--about-version") {
      o.aboutVersion = value;
    } else if (arg == "--lists") {
      // The lower limit of 0 keeps a user from entering the negative value that stands for "not
      // given".
      if (!parseInt(value, 0, 100000, o.lists))
        return usageError("invalid count: " + std::string(value));
    } else {
      return usageError("unknown option " + std::string(arg));
    }
  }

  // Block the stop signals before the server starts its threads, then wait
  // for one on this thread.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // New threads inherit this mask. A thread with the signals unblocked could take Ctrl-C, and the
  // default action would end the process before sigwait returned. A signal that arrives during the
  // set-up stays pending and ends the wait at once.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    cartly::FakeMealie server(o.port, o.api);
    server.addUser(o.user, o.password);
    if (!o.token.empty()) server.addToken(o.token);
    if (!o.aboutVersion.empty()) server.setAboutVersion(o.aboutVersion);
    // A given count goes before the samples and works for each API; the samples differ, because
    // the 0.5 API takes whole lists and the newer ones separate labels, units and foods.
    if (o.lists >= 0) {
      addGenerated(server, o.lists);
    } else if (o.api == cartly::MealieApi::k05) {
      addSamples(server);
    } else {
      addModernSamples(server);
    }
    // Standard output gets the URL alone, so a script can read it and learn which port was picked.
    // The flush is needed because output to a pipe is buffered and the program now waits. The
    // message for people goes to standard error.
    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);
    const char* api = o.api == cartly::MealieApi::k05   ? "0.5"
                      : o.api == cartly::MealieApi::kV1 ? "v1"
                                                        : "v2";
    std::fprintf(stderr,
                 "cartly-devserver: serving the Mealie %s API on %s (user \"%s\"); Ctrl-C stops\n",
                 api, server.url().c_str(), o.user.c_str());
    int sig = 0;
    // Blocks until one of the two signals arrives. Leaving the try block then destroys the server
    // before main returns 0.
    sigwait(&stop, &sig);
  } catch (const std::exception& e) {
    // Reached when setting up the server or its data throws.
    std::fprintf(stderr, "cartly-devserver: %s\n", e.what());
    return 1;
  }
  return 0;
}

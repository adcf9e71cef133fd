// Several threads on one database: walks, lookups by id and rewrites. Every
// walk sees one whole version of the collection, and no walk disturbs
// another's read position.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "marl/db.h"
#include "testing/temp_dir.h"

namespace {

using marl::Document;
using marl::Json;

TEST(MarlConcurrency, WalksLookupsAndRewritesInterleave) {
  cartly::testing::TempDir tmp("marl-threads-");
  auto opened = marl::open(tmp.path().string());
  ASSERT_TRUE(opened);
  marl::Db& db = *opened;
  ASSERT_TRUE(db.createCollection("c"));
  ASSERT_TRUE(db.createCollection("other"));
  // The first 40 places of the collection belong to these documents throughout: the writer adds
  // its extras after them and deletes only extras.
  constexpr int kFixed = 40;
  std::vector<Document> fixed;
  for (int i = 0; i < kFixed; ++i) {
    // Long enough that one walk needs several reads of the file.
    fixed.push_back(Document(Json{{"n", i}, {"g", 0}, {"pad", std::string(300, 'p')}}));
  }
  ASSERT_TRUE(db.insert("c", fixed));

  std::atomic<bool> done{false};
  std::atomic<int> walks{0}, lookups{0};
  // One slot per thread: 0 and 1 for the walkers, 2 for the looker, 3 for the writing main thread.
  // No slot is shared, so none needs a lock until the joins.
  std::vector<std::string> failures[4];

  auto walker = [&](int slot) {
    // Both walkers add to one counter, so even if the writer finishes first they go on until 20
    // walks are done between them.
    while (!done.load() || walks.load() < 20) {
      auto docs = db.query("c").findAll();
      if (!docs) {
        failures[slot].push_back(docs.error().message());
        return;
      }
      // One version: every document carries the same generation, the fixed
      // documents come first and in order.
      if (docs->size() < kFixed) failures[slot].push_back("missing documents");
      double g = docs->empty() ? 0 : (*docs)[0].get("g").get<double>();
      for (std::size_t i = 0; i < docs->size(); ++i) {
        const Document& d = (*docs)[i];
        if (d.get("g").get<double>() != g) failures[slot].push_back("mixed generations");
        if (i < kFixed && d.get("n").get<double>() != static_cast<double>(i)) {
          failures[slot].push_back("order broken");
        }
      }
      walks.fetch_add(1);
    }
  };
  auto looker = [&](int slot) {
    for (int i = 0; !done.load() || lookups.load() < 20; ++i) {
      const Document& want = fixed[i % kFixed];
      auto got = db.query("c").findById(want.objectId());
      // An error, an empty result and a document with the wrong n all count as a failed lookup.
      if (!got || !*got || (*got)->get("n") != want.get("n")) {
        failures[slot].push_back("lookup of " + want.objectId() + " failed");
        return;
      }
      if (!db.hasCollection("c").value_or(false)) failures[slot].push_back("collection gone");
      lookups.fetch_add(1);
    }
  };

  std::thread threads[] = {std::thread(walker, 0), std::thread(walker, 1), std::thread(looker, 2)};
  {
    std::vector<std::string>& fail = failures[3];
    // Failures are recorded, not asserted: returning from here would destroy threads still
    // joinable, which ends the process.
    for (int gen = 1; gen <= 60; ++gen) {
      // The extra carries the generation already stored, so a walk between this insert and the
      // update still sees one value. For gen 5 it goes in with g 4, then the update lifts every
      // document to 5.
      Document extra(Json{{"n", 1000 + gen}, {"g", gen - 1}});
      auto tx = [&](marl::Status st) {
        if (!st) fail.push_back(st.error().message());
      };
      tx(db.insertOne("c", extra) ? marl::Status() : cartly::fail(marl::Error("insert")));
      tx(db.query("c").update(Json{{"g", gen}}));
      if (gen % 3 == 0) tx(db.query("c").deleteById(extra.objectId()));
      Document o(Json{{"gen", gen}});
      tx(db.insertOne("other", o) ? marl::Status() : cartly::fail(marl::Error("insert other")));
    }
    done.store(true);
  }
  for (auto& t : threads) t.join();
  // The message is evaluated only when the check fails, so front() is never called on an empty
  // vector.
  for (auto& f : failures) EXPECT_TRUE(f.empty()) << f.front();
  // 60 extras go in and every third is deleted, 20 in all, which leaves 40 beside the fixed 40.
  EXPECT_EQ(*db.query("c").count(), static_cast<std::size_t>(kFixed + 40));
  ASSERT_TRUE(db.close());
}

}  // namespace

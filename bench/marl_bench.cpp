// marl on 10,000 list-like documents, side by side with the baselines it is
// measured against: SQLite holding the same JSON text keyed by id (decoded by
// the same reader), one simdjson pass over the collection file, and cp of
// that file. Prints the four ratios at the end.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <sqlite3.h>

#include "base/file_system.h"
#include "marl/db.h"
#include "testing/temp_dir.h"

// Everything here works on one shared data set: the first call to data() writes the same documents
// to a marl database and to an SQLite file, and keeps the ids that both can be asked for. The read
// benchmarks open these files and go through them, while the insertion benchmarks delete each
// document they add, so the collection keeps its size. check() ends the process when a checked
// step fails, so a broken run prints no ratios. The reporter collects a time per benchmark as the
// runs finish and divides them once all are done.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using marl::Json;

// Also the modulus for picking a random id and the count that each full scan must reach.
constexpr int kDocs = 10000;

// The content depends only on i and the state of rng, so a fixed seed gives the same documents in
// each run. The "id" field is the plain number i; lookups use the object id that marl assigns
// instead.
marl::Document listDoc(int i, std::mt19937& rng) {
  static const char* const texts[] = {"2 cups flour", "1 tsp salt", "3 eggs",        "milk",
                                      "½ lb butter",  "sugar",      "apples (green)"};
  Json items = Json::array();
  // Gives 4 to 11 items: a draw with remainder 5 by 8 makes 9.
  int n = 4 + static_cast<int>(rng() % 8);
  for (int k = 0; k < n; ++k) {
    items.push_back(Json{{"title", ""},
                         {"text", texts[rng() % 7]},
                         {"quantity", 1 + rng() % 3},
                         {"checked", rng() % 2 == 0}});
  }
  return marl::Document(
      Json{{"name", "List " + std::to_string(i)}, {"group", "Home"}, {"id", i}, {"items", items}});
}

// Leaves through std::exit, which still runs the destructors of finished static objects, unlike an
// abort.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "bench_marl: %s\n", what.c_str());
    std::exit(1);
  }
}

// The shared data: a marl database with the collection "c" and an SQLite
// file with the same records, built once.
struct Data {
  // Must stay the first member: dir is initialised from it, and members are initialised in the
  // order of their declaration.
  cartly::testing::TempDir tmp{"bench-marl-"};  // removed at exit
  std::string dir = tmp.path().string();
  std::string dbDir;
  // The file in which marl keeps collection "c". The simdjson and cp baselines read it directly,
  // so this path must follow the engine's naming.
  std::string collFile;
  std::string sqlitePath;
  // ids[i] belongs to the i-th document in both stores, so one random sequence of indexes looks up
  // the same records in each.
  std::vector<std::string> ids;

  Data() {
    dbDir = dir + "/db";
    collFile = dbDir + "/c.coll";
    sqlitePath = dir + "/docs.sqlite";
    auto db = marl::open(dbDir);
    check(db.has_value(), "open");
    check(db->createCollection("c").has_value(), "create");
    std::mt19937 rng(42);
    std::vector<marl::Document> docs;
    for (int i = 0; i < kDocs; ++i) docs.push_back(listDoc(i, rng));
    // Has to come before the SQLite part, which reads the object ids that this insertion gives to
    // the documents.
    check(db->insert("c", docs).has_value(), "insert");
    // Closed here because each marl benchmark opens the directory for itself.
    check(db->close().has_value(), "close");

    sqlite3* sql = nullptr;
    check(sqlite3_open(sqlitePath.c_str(), &sql) == SQLITE_OK, "sqlite open");
    check(sqlite3_exec(sql, "CREATE TABLE docs(id TEXT PRIMARY KEY, json TEXT NOT NULL)", nullptr,
                       nullptr, nullptr) == SQLITE_OK,
          "sqlite create");
    // One transaction around all the rows; otherwise SQLite would commit, and wait for the disk,
    // once for each of the 10,000 insertions.
    check(sqlite3_exec(sql, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(sql, "INSERT INTO docs VALUES(?, ?)", -1, &ins, nullptr);
    for (auto& d : docs) {
      auto text = d.marshalJson();
      // The stored copy carries the id the caller's document received.
      check(text.has_value(), "marshal");
      ids.push_back(d.objectId());
      // SQLITE_TRANSIENT makes SQLite take its own copy. The text dies at the end of each pass,
      // and a growing ids vector may move its strings.
      sqlite3_bind_text(ins, 1, ids.back().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins, 2, text->c_str(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
      check(sqlite3_step(ins) == SQLITE_DONE, "sqlite insert");
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    check(sqlite3_exec(sql, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    sqlite3_close(sql);
  }
};

// The static is built on the first call and destroyed at exit. main makes that call before the
// benchmarks run, so that none of them times the building.
Data& data() {
  static Data d;
  return d;
}

// Opening and building the query stay outside the loop, so only lookups are timed. Seed 1 is
// shared with the SQLite version, which therefore asks for the same ids in the same order.
void BM_MarlFindById(benchmark::State& state) {
  auto db = marl::open(data().dbDir);
  check(db.has_value(), "open");
  marl::Query q = db->query("c");
  std::mt19937 rng(1);
  for (auto _ : state) {
    auto doc = q.findById(data().ids[rng() % kDocs]);
    // The outer value says that the lookup worked, the inner one that a document with this id was
    // found.
    check(doc.has_value() && doc->has_value(), "find by id");
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations());
  (void)db->close();
}

// The statement is prepared once and reused, as the marl version reuses its query. Each pass also
// decodes the JSON into a Document, so that both sides end with the same kind of result.
void BM_SqliteFindById(benchmark::State& state) {
  sqlite3* sql = nullptr;
  check(sqlite3_open(data().sqlitePath.c_str(), &sql) == SQLITE_OK, "sqlite open");
  sqlite3_stmt* get = nullptr;
  sqlite3_prepare_v2(sql, "SELECT json FROM docs WHERE id = ?", -1, &get, nullptr);
  std::mt19937 rng(1);
  for (auto _ : state) {
    const std::string& id = data().ids[rng() % kDocs];
    // SQLITE_STATIC avoids a copy: the id lives in data().ids, which no longer changes once built,
    // and so outlasts the step.
    sqlite3_bind_text(get, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_STATIC);
    check(sqlite3_step(get) == SQLITE_ROW, "sqlite get");
    // The pointer belongs to SQLite and holds only until the next step or reset, so the text is
    // decoded before the reset below.
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(get, 0));
    auto fields = marl::decodeObject({text, static_cast<size_t>(sqlite3_column_bytes(get, 0))});
    check(fields.has_value(), "decode");
    std::optional<marl::Document> doc(marl::Document(std::move(*fields)));
    benchmark::DoNotOptimize(doc);
    sqlite3_reset(get);
  }
  state.SetItemsProcessed(state.iterations());
  sqlite3_finalize(get);
  sqlite3_close(sql);
}

void BM_MarlFindAll(benchmark::State& state) {
  auto db = marl::open(data().dbDir);
  check(db.has_value(), "open");
  for (auto _ : state) {
    auto docs = db->query("c").findAll();
    check(docs.has_value() && docs->size() == kDocs, "find all");
    benchmark::DoNotOptimize(docs);
  }
  (void)db->close();
}

void BM_SqliteFindAll(benchmark::State& state) {
  sqlite3* sql = nullptr;
  check(sqlite3_open(data().sqlitePath.c_str(), &sql) == SQLITE_OK, "sqlite open");
  sqlite3_stmt* all = nullptr;
  sqlite3_prepare_v2(sql, "SELECT json FROM docs", -1, &all, nullptr);
  for (auto _ : state) {
    std::vector<marl::Document> docs;
    while (sqlite3_step(all) == SQLITE_ROW) {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(all, 0));
      auto fields = marl::decodeObject({text, static_cast<size_t>(sqlite3_column_bytes(all, 0))});
      check(fields.has_value(), "decode");
      docs.emplace_back(std::move(*fields));
    }
    // Rewinds the finished statement, so that the next iteration scans from the first row again.
    sqlite3_reset(all);
    // The loop above ends on any result other than a row, an error included; the count tells a
    // full scan from one cut short.
    check(docs.size() == kDocs, "sqlite scan");
    benchmark::DoNotOptimize(docs);
  }
  sqlite3_finalize(all);
  sqlite3_close(sql);
}

// Each iteration times the closing as well as the opening.
void BM_MarlOpen(benchmark::State& state) {
  for (auto _ : state) {
    auto db = marl::open(data().dbDir);
    check(db.has_value(), "open");
    (void)db->close();
  }
}

// Loading the file is part of the timed pass, as an opening has to read it too. The parser lives
// outside the loop, so its buffers are reused.
void BM_SimdjsonPass(benchmark::State& state) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::padded_string text;
    check(simdjson::padded_string::load(data().collFile).get(text) == simdjson::SUCCESS, "load");
    simdjson::dom::document_stream stream;
    // The stream parses as it is iterated and refers to text, which must outlive it. Success here
    // says nothing yet about the single documents, hence the check on each one below.
    check(parser.parse_many(text).get(stream) == simdjson::SUCCESS, "parse_many");
    std::size_t n = 0;
    for (auto doc : stream) {
      check(doc.error() == simdjson::SUCCESS, "parse");
      ++n;
    }
    // Holds as long as the file has one JSON document for each stored record and nothing else.
    check(n == kDocs, "simdjson count");
  }
}

void BM_MarlInsertOne(benchmark::State& state) {
  auto db = marl::open(data().dbDir);
  check(db.has_value(), "open");
  std::mt19937 rng(7);
  for (auto _ : state) {
    // kDocs is one past the last number in use (0 to 9,999), so this is "List 10000".
    marl::Document doc = listDoc(kDocs, rng);
    auto id = db->insertOne("c", doc);
    check(id.has_value(), "insert");
    // The deletion is not timed. Without it the collection would grow with each iteration, and
    // later insertions would be measured on a larger one.
    state.PauseTiming();
    check(db->query("c").deleteById(*id).has_value(), "delete");  // back to 10,000
    state.ResumeTiming();
  }
  (void)db->close();
}

// The real file system, timing the calls that a change makes: where an
// insertion's time goes.
class TimingFileSystem final : public cartly::FileSystem {
 public:
  // kKinds is the number of kinds and sizes the arrays, so it stays last; kNames has to follow the
  // same order.
  enum Kind { kWrite, kFileSync, kDirSync, kRename, kOther, kKinds };
  static constexpr const char* kNames[kKinds] = {"write_us", "fsync_file_us", "fsync_dir_us",
                                                 "rename_us", "other_us"};
  // Nanoseconds summed per kind; atomic, so that calls from several threads lose no additions.
  std::atomic<int64_t> ns[kKinds] = {};

  int open(const std::string& path, int flags, mode_t mode) override {
    return timed(kOther, [&] { return real_.open(path, flags, mode); });
  }
  int close(int fd) override {
    return timed(kOther, [&] { return real_.close(fd); });
  }
  int fstat(int fd, struct stat* st) override {
    return timed(kOther, [&] { return real_.fstat(fd, st); });
  }
  ssize_t write(int fd, const void* data, size_t len) override {
    return timed(kWrite, [&] { return real_.write(fd, data, len); });
  }
  ssize_t read(int fd, void* data, size_t len) override {
    return timed(kOther, [&] { return real_.read(fd, data, len); });
  }
  ssize_t pRead(int fd, void* data, size_t len, off_t offset) override {
    return timed(kOther, [&] { return real_.pRead(fd, data, len, offset); });
  }
  ssize_t copyFileRange(int in, off_t* inOffset, int out, size_t len) override {
    return timed(kWrite, [&] { return real_.copyFileRange(in, inOffset, out, len); });
  }
  // One call serves files and directories, so the descriptor is looked up first. That lookup goes
  // straight to the system and before the clock starts, so it enters no counter. If it fails, the
  // call counts as a file's.
  int fsync(int fd) override {
    struct stat st;
    bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    return timed(dir ? kDirSync : kFileSync, [&] { return real_.fsync(fd); });
  }
  int rename(const std::string& from, const std::string& to) override {
    return timed(kRename, [&] { return real_.rename(from, to); });
  }
  int link(const std::string& from, const std::string& to) override {
    return timed(kOther, [&] { return real_.link(from, to); });
  }
  int unlink(const std::string& path) override {
    return timed(kOther, [&] { return real_.unlink(path); });
  }
  int remove(const std::string& path) override {
    return timed(kOther, [&] { return real_.remove(path); });
  }
  int mkdir(const std::string& path, mode_t mode) override {
    return timed(kOther, [&] { return real_.mkdir(path, mode); });
  }
  int listDir(const std::string& dir, std::vector<std::string>& names) override {
    return timed(kOther, [&] { return real_.listDir(dir, names); });
  }
  int stat(const std::string& path, struct stat* st) override {
    return timed(kOther, [&] { return real_.stat(path, st); });
  }
  int lstat(const std::string& path, struct stat* st) override {
    return timed(kOther, [&] { return real_.lstat(path, st); });
  }
  int chmod(const std::string& path, mode_t mode) override {
    return timed(kOther, [&] { return real_.chmod(path, mode); });
  }

 private:
  // Runs the call, adds its duration to the counter of its kind and hands back the result
  // unchanged, so the engine sees what the real file system answered.
  template <class F>
  auto timed(Kind kind, F f) -> decltype(f()) {
    auto start = std::chrono::steady_clock::now();
    auto result = f();
    ns[kind] += std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    return result;
  }
  cartly::FileSystem& real_ = cartly::defaultFileSystem();
};

// BM_MarlInsertOne with the time of each kind of call as counters (per
// insertion); what is left of the time is encoding, copying in memory and
// the engine's own work.
void BM_MarlInsertOneBreakdown(benchmark::State& state) {
  // Declared before db, so that it is destroyed after the database that uses it.
  TimingFileSystem fs;
  auto db = marl::open(data().dbDir, fs);
  check(db.has_value(), "open");
  std::mt19937 rng(7);
  int64_t paused[TimingFileSystem::kKinds] = {};
  for (auto _ : state) {
    marl::Document doc = listDoc(kDocs, rng);
    auto id = db->insertOne("c", doc);
    check(id.has_value(), "insert");
    state.PauseTiming();
    int64_t before[TimingFileSystem::kKinds];
    for (int k = 0; k < TimingFileSystem::kKinds; ++k) before[k] = fs.ns[k];
    check(db->query("c").deleteById(*id).has_value(), "delete");  // back to 10,000
    // The counters run on while the benchmark's timing is paused, so the deletion's share is noted
    // here and subtracted at the end: a write counter going from 900 to 1,300 adds 400.
    for (int k = 0; k < TimingFileSystem::kKinds; ++k) paused[k] += fs.ns[k] - before[k];
    state.ResumeTiming();
  }
  for (int k = 0; k < TimingFileSystem::kKinds; ++k) {
    // From nanoseconds in total to microseconds per insertion: 5,000,000 less 1,000,000 paused,
    // over 10 iterations, gives 400.
    state.counters[TimingFileSystem::kNames[k]] = static_cast<double>(fs.ns[k] - paused[k]) /
                                                  1000.0 / static_cast<double>(state.iterations());
  }
  (void)db->close();
}

// Times the whole command, starting the process included. Each iteration after the first
// overwrites the same copy.
void BM_CpFile(benchmark::State& state) {
  std::string target = data().dir + "/copy.coll";
  for (auto _ : state) {
    const char* argv[] = {"cp", data().collFile.c_str(), target.c_str(), nullptr};
    pid_t pid;
    // Returns an error number instead of setting errno. The cast only fits the signature; the
    // arguments are not modified.
    check(posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) == 0,
          "spawn cp");
    int status = 0;
    waitpid(pid, &status, 0);
    // A successful spawn does not prove that cp ran or copied anything; its exit status does.
    check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "cp");
  }
}

// Benchmarks run in the order of registration: the reading ones come before the insertions change
// the collection, and cp copies the file as those leave it.
BENCHMARK(BM_MarlFindById);
BENCHMARK(BM_SqliteFindById);
BENCHMARK(BM_MarlFindAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFindAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarlOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarlInsertOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarlInsertOneBreakdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpFile)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // With repetitions, the median (reported after the runs) wins.
      bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      // Single runs come before their aggregates, so a median overwrites what they stored.
      if ((r.run_type == Run::RT_Iteration && r.iterations > 0) || median) {
        // Converted to seconds, so that a ratio holds even if its two benchmarks report in
        // different units: 2.5 ms becomes 2.5 / 1,000 = 0.0025.
        seconds_[r.run_name.function_name] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* what, const char* a, const char* b, const char* target) {
      // A benchmark left out by a filter has no time, so its ratio is skipped.
      if (!seconds_.count(a) || !seconds_.count(b)) return;
      std::printf("%-48s %6.2fx  (target %s)\n", what, seconds_[a] / seconds_[b], target);
    };
    std::printf("\nmarl against its baselines (time per operation, marl / baseline):\n");
    if (seconds_.count("BM_MarlFindById") && seconds_.count("BM_SqliteFindById")) {
      // A rate is the inverse of a time, so the division is turned round here: 4 µs for SQLite and
      // 5 µs for marl give 0.80x. Higher is better in this line, lower in those below.
      std::printf("%-48s %6.2fx  (target >= 0.5x)\n", "findById rate, marl / SQLite",
                  seconds_["BM_SqliteFindById"] / seconds_["BM_MarlFindById"]);
    }
    ratio("findAll time, marl / SQLite scan + decode", "BM_MarlFindAll", "BM_SqliteFindAll",
          "<= 1.5x");
    ratio("Open time, marl / one simdjson pass", "BM_MarlOpen", "BM_SimdjsonPass", "<= 3x");
    ratio("Insert of one document, marl / cp of the file", "BM_MarlInsertOne", "BM_CpFile",
          "<= 2x");
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // After Initialize, so that an option such as --help ends the program before the data is built.
  data();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

/*
 * Supplies an engine that keeps no data: opening and closing succeed and HasCollection answers
 * false, while the other calls fail with one shared message.
 */
#include "marl/storage.h"

namespace marl {
namespace {
// Builds a separate Error for each call, so is() never matches two of these failures; only their
// text is the same.
Error notYet() { return Error("marl: storage engine not built yet"); }
class stubEngine : public StorageEngine {
 public:
  Status Close() override { return {}; }
  Status CreateCollection(const std::string&) override { return cartly::fail(notYet()); }
  Status Delete(const Query&) override { return cartly::fail(notYet()); }
  Status DeleteById(const std::string&, const std::string&) override { return cartly::fail(notYet()); }
  Status DropCollection(const std::string&) override { return cartly::fail(notYet()); }
  Result<std::vector<Document>> FindAll(const Query&) override { return cartly::fail(notYet()); }
  Result<std::optional<Document>> FindById(const std::string&, const std::string&) override {
    return cartly::fail(notYet());
  }
  // A plain false rather than an error, so a caller that checks before creating meets the failure
  // in CreateCollection.
  Result<bool> HasCollection(const std::string&) override { return false; }
  Status Insert(const std::string&, std::vector<Document>) override { return cartly::fail(notYet()); }
  Status IterateDocs(const std::string&, const docConsumer&) override { return cartly::fail(notYet()); }
  Status Open(const std::string&) override { return {}; }
  Status Update(const Query&, const Json&) override { return cartly::fail(notYet()); }
};
}  // namespace
std::unique_ptr<StorageEngine> newStorageImpl() { return std::make_unique<stubEngine>(); }
}  // namespace marl

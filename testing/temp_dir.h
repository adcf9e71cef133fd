// A temporary directory for tests and benchmarks that work on real files.
#pragma once

#include <filesystem>
#include <string>

namespace cartly::testing {

// A new, empty directory "<prefix>XXXXXX" (six random characters) under the
// system's temporary directory, removed with everything in it when the
// object goes, even where a test took away the permissions it needs to read
// or change what is inside. The constructor throws std::filesystem_error
// when the directory can't be made. Movable; a moved-from object owns
// nothing and removes nothing.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path; empty once moved from.
  const std::filesystem::path& path() const { return path_; }

 private:
  void remove() noexcept;

  std::filesystem::path path_;
};

}  // namespace cartly::testing

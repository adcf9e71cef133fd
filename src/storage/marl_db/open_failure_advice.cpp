// What the command line tells a user whose database won't open.
#include "storage/marl_db/marl_db.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace cartly {

std::string openFailureAdvice(const std::string& dir) {
  std::error_code ec;
  // The window's database has the same name in its own data folder: a folder
  // of files, its changes one file each in queue/. Run there, the command
  // line finds it; moving it aside would hide those changes from the window.
  size_t windowQueued = 0;
  for (std::filesystem::directory_iterator it(std::filesystem::path(dir) / "queue", ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(".") && it->is_regular_file(ec)) ++windowQueued;
  }
  if (windowQueued > 0) {
    return fmt::format(
        "{} is the window's database, and {} change{} waiting there to be sent to the server "
        "({}/queue/): the window sends {} when it next synchronises; leave {} as it is and run "
        "the command line in a folder of its own",
        dir, windowQueued, windowQueued == 1 ? " is" : "s are", dir,
        windowQueued == 1 ? "it" : "them", dir);
  }
  ec.clear();
  auto queued = std::filesystem::file_size(std::filesystem::path(dir) / "queue.coll", ec);
  std::string afresh =
      "to start afresh, move " + dir + " aside (mv " + dir + " " + dir + ".old) and run again";
  if (ec || queued == 0) {
    return dir +
           " holds only copies of the server's lists and no change waiting to be sent: " + afresh +
           "; the lists come back from the server";
  }
  return dir + " also holds changes not yet sent to the server (" + dir +
         "/queue.coll): " + afresh + "; the folder moved aside keeps them";
}

}  // namespace cartly

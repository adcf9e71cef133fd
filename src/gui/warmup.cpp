#include "gui/warmup.h"

#include <dlfcn.h>

#include <thread>

namespace cartly {

void warmUpFonts() {
  // The toolkit links fontconfig; its first FcInit (config files, font cache)
  // costs milliseconds on the UI thread otherwise. FcInit is thread-safe and
  // does nothing once done, so the toolkit's own call finds it ready.
  using Init = int (*)();
  auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "FcInit"));
  if (init == nullptr) return;
  std::thread([init] { (void)init(); }).detach();
}

}  // namespace cartly

#include "gui/warm_up.h"

#include <dlfcn.h>

#include <thread>

namespace cartly {

void warmUpFonts() {
  // The toolkit links fontconfig; its first FcInit (config files, font cache)
  // costs milliseconds on the UI thread otherwise. FcInit is thread-safe and
  // does nothing once done, so the toolkit's own call finds it ready. The
  // window module is loaded privately, so the library is found by name;
  // RTLD_NOLOAD only finds it when already loaded, and it stays loaded.
  void* library = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (library == nullptr) return;
  using Init = int (*)();
  auto init = reinterpret_cast<Init>(dlsym(library, "FcInit"));
  if (init == nullptr) return;
  std::thread([init] { (void)init(); }).detach();
}

}  // namespace cartly

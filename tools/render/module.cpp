#include "module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace zb::render {

namespace {

std::string tool_folder() {
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string p(path, static_cast<std::size_t>(n));
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

void* module_entry(const char* name, const char* entry, std::string& why) {
  const std::string folder = tool_folder();
  void* module = nullptr;
  why.clear();
  bool found_file = false;
  for (const std::string& place : {folder + "/" + name, folder + "/../lib/zingbat/" + name}) {
    module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) break;
    // The reason of the first place that holds the file (a library it
    // needs is missing), else the first place's: where it belongs in a
    // build.
    const char* error = dlerror();
    const bool here = access(place.c_str(), F_OK) == 0;
    if (why.empty() || (here && !found_file)) why = error ? error : "";
    found_file = found_file || here;
  }
  if (!module) return nullptr;
  void* found = dlsym(module, entry);
  if (!found) why = std::string(name) + " has no " + entry;
  return found;
}

}  // namespace zb::render

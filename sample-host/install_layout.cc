/*
 * Finds the examples folder from the running program's own location, trying the installed place
 * before the source tree, so an installed copy wins even inside the build tree.
 */
#include "sample-host/install_layout.h"

#include <system_error>

namespace vzhost {

namespace fs = std::filesystem;

namespace {

// A path inside folder (or folder itself), both made canonical as far as
// they exist.
bool Within(const fs::path& path, const fs::path& folder) {
  // Compares whole path components, not text: "/a/b" in "/a" gives "b" and is inside, "/ab" gives
  // "../ab" and is not. The folder itself gives ".", which counts as inside.
  std::error_code ec;
  const fs::path inner = fs::weakly_canonical(path, ec);
  const fs::path outer = fs::weakly_canonical(folder, ec);
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && relative.begin()->string() != "..";
}

}  // namespace

fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : program.parent_path();
}

fs::path DefaultExamplesFolder() {
  const fs::path program = ProgramFolder();
  const fs::path installed =
      program.empty() ? fs::path() : (program / VZ_INSTALLED_EXAMPLES).lexically_normal();
  std::error_code ec;
  if (!installed.empty() && fs::is_directory(installed, ec)) return installed;
  if (program.empty() || Within(program, VZ_BUILD_ROOT)) return fs::path(VZ_EXAMPLES_DIR);
  return installed;
}

}  // namespace vzhost

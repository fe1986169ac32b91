#include "model/shipped_chemistry.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "model/run_file.hpp"

namespace radsim {

namespace fs = std::filesystem;

const std::vector<std::string>& shipped_chemistry_names() {
  static const std::vector<std::string> names = {"water"};
  return names;
}

bool is_shipped_chemistry(const std::string& name) {
  const std::vector<std::string>& n = shipped_chemistry_names();
  return std::find(n.begin(), n.end(), name) != n.end();
}

namespace {

// The file this code was loaded from: the program, or the Python module's
// shared library.
fs::path loaded_from() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&shipped_chemistry_path), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    const fs::path p = fs::canonical(info.dli_fname, ec);
    if (!ec) return p;
  }
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

}  // namespace

std::string shipped_chemistry_path(const std::string& name) {
  if (!is_shipped_chemistry(name)) return {};
  const std::string file = name + ".toml";
  std::vector<fs::path> candidates;
  const fs::path from = loaded_from();
  if (!from.empty()) {
    candidates.push_back(from.parent_path() / "chemistry" / file);
    candidates.push_back(from.parent_path().parent_path() / "share" / "radsim" / "chemistry" / file);
  }
  candidates.push_back(fs::path(RADSIM_CHEMISTRY_SOURCE_DIR) / file);
  for (const fs::path& p : candidates) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

std::string read_shipped_chemistry(const std::string& name, Model& m) {
  if (!is_shipped_chemistry(name)) return "no shipped chemistry \"" + name + "\" (the chemistries: water)";
  const std::string path = shipped_chemistry_path(name);
  if (path.empty()) {
    return "the shipped chemistry " + name + ": its file " + name + ".toml is neither beside the program (chemistry/), "
           "nor in share/radsim/chemistry/, nor in the source tree " RADSIM_CHEMISTRY_SOURCE_DIR;
  }
  return read_run_file(path, m);
}

}  // namespace radsim

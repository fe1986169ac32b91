// tools/ensure_packages.sh: a package that is not installed is found and
// named in the one apt-get line it prints, and what it does in each
// situation (nothing when all is there, an install of the missing ones
// only, the line and status 1 without root, apt's message when an install
// fails), shown with stand-ins for apt-get and dpkg-query.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;

const std::string kScript = std::string(RADSIM_SOURCE_DIR) + "/tools/ensure_packages.sh";
const std::string kAbsent = "radsim-test-no-such-package";

// The last line of a message, without its indent.
std::string last_line(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last.substr(last.find_first_not_of(' '));
}

// Every word of an install line after "install -y" is the absent package
// or one of the list's (others may be missing on this machine too).
void expect_install_line(const std::string& line, const std::string& command) {
  ASSERT_EQ(line.rfind(command + " -y ", 0), 0u) << line;
  const std::string list = read_file(fs::path(RADSIM_SOURCE_DIR) / "tools" / "packages.txt");
  std::istringstream words(line.substr(command.size() + 4));
  std::vector<std::string> named;
  for (std::string w; words >> w;) named.push_back(w);
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(named.back(), kAbsent) << line;
  for (std::size_t i = 0; i + 1 < named.size(); ++i) {
    EXPECT_NE(list.find("\n" + named[i] + "\n"), std::string::npos) << named[i] << " is not on the list";
  }
}

TEST(EnsurePackages, NamesTheMissingPackageInOneInstallLine) {
  const Completed c = run_program("/bin/bash", {kScript, "--print", kAbsent}, fresh_dir("packages_print"));
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.out, "");
  EXPECT_NE(c.err.find("missing Debian packages: "), std::string::npos) << c.err;
  expect_install_line(last_line(c.err), "apt-get install");
}

// The script's decisions, with dpkg-query, apt-get and id replaced by
// stand-ins on PATH: dpkg-query reports the packages of FAKE_MISSING as
// removed (config files left) and every other as installed, apt-get
// records its arguments and cannot find FAKE_UNINSTALLABLE, id -u prints
// FAKE_UID.
void write_stand_ins(const fs::path& bin) {
  fs::create_directories(bin);
  write_file(bin / "dpkg-query",
             "#!/bin/bash\n"
             "p=${!#}\n"
             "case \" $FAKE_MISSING \" in *\" $p \"*) printf config-files ;; *) printf installed ;; esac\n");
  write_file(bin / "apt-get",
             "#!/bin/bash\n"
             "echo \"apt-get $*\" >> \"$FAKE_LOG\"\n"
             "if [ \"$1\" = install ] && [ -n \"$FAKE_UNINSTALLABLE\" ]; then\n"
             "  for a; do [ \"$a\" = \"$FAKE_UNINSTALLABLE\" ] && { echo \"Reading package lists...\";\n"
             "    echo \"E: Unable to locate package $a\" >&2; exit 100; }; done\n"
             "fi\n");
  write_file(bin / "id", "#!/bin/bash\n[ \"$1\" = -u ] && echo \"$FAKE_UID\" || exec /usr/bin/id \"$@\"\n");
  for (const char* f : {"dpkg-query", "apt-get", "id"}) {
    fs::permissions(bin / f, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
}

struct Situation {
  const char* what;
  std::string missing, uid, uninstallable;
  std::vector<std::string> extra;  // packages given as arguments
  int status;
  std::string apt_log, err;  // err: a part of standard error ("" : nothing at all)
};
void PrintTo(const Situation& s, std::ostream* os) { *os << s.what; }

class EnsurePackagesIn : public ::testing::TestWithParam<Situation> {};

TEST_P(EnsurePackagesIn, InstallsOnlyWhatIsMissing) {
  const Situation& s = GetParam();
  const fs::path dir = fresh_dir(std::string("packages_") + s.what);
  write_stand_ins(dir / "bin");
  std::vector<std::string> args = {kScript};
  args.insert(args.end(), s.extra.begin(), s.extra.end());
  const Completed c = run_program("/bin/bash", args, dir,
                                  {"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin", "FAKE_MISSING=" + s.missing,
                                   "FAKE_UID=" + s.uid, "FAKE_UNINSTALLABLE=" + s.uninstallable,
                                   "FAKE_LOG=" + (dir / "apt.log").string()});
  EXPECT_EQ(c.status, s.status) << c.err;
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(read_file(dir / "apt.log"), s.apt_log);
  if (s.err.empty()) {
    EXPECT_EQ(c.err, "");
  } else {
    EXPECT_NE(c.err.find(s.err), std::string::npos) << c.err;
  }
}

const Situation kSituations[] = {
    {"all_installed", "", "0", "", {}, 0, "", ""},
    {"two_missing", "nlohmann-json3-dev libcli11-dev", "0", "", {}, 0,
     "apt-get update -qq\napt-get install -y -qq libcli11-dev nlohmann-json3-dev\n",
     "radsim: installing libcli11-dev nlohmann-json3-dev\n"},
    {"ci_package_missing", "clang", "0", "", {"clang", "libbenchmark-dev"}, 0,
     "apt-get update -qq\napt-get install -y -qq clang\n", "installing clang\n"},
    {"not_root", "nlohmann-json3-dev libcli11-dev", "1000", "", {}, 1, "",
     "\n  sudo apt-get install -y libcli11-dev nlohmann-json3-dev\n"},
    {"not_root_nothing_missing", "", "1000", "", {}, 0, "", ""},
    {"cannot_install", "cmake radsim-absent", "0", "radsim-absent", {"radsim-absent"}, 1,
     "apt-get update -qq\napt-get install -y -qq cmake radsim-absent\n",
     "radsim: cannot install cmake radsim-absent; apt-get says:\nE: Unable to locate package radsim-absent\n"},
};
INSTANTIATE_TEST_SUITE_P(Situations, EnsurePackagesIn, ::testing::ValuesIn(kSituations),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace radsim::test

// radsim_math_search: finds arguments on which two builds of the C library's
// log, exp, sin and cos round differently.
//
// glibc carries several builds of these functions and picks one when a
// program starts, by what the processor offers (with fused multiply-add and
// without, among others). The builds agree to within an ulp, not bit for
// bit, so a run of the engine on a machine that gets another build is a
// valid run of the same model with different bytes. This tool evaluates the
// arguments the engine itself passes, and a wide spread of others, in this
// process (the build the machine picks by default) and in a copy of itself
// started with GLIBC_TUNABLES set (default glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4:
// the build a processor without FMA gets), and prints every argument whose
// two results differ in any bit, up to --show per set and function.
//
//   radsim_math_search [--set deviates|permittivity|radius|wide|all]
//                      [--show N] [--wide-count N] [--tunables STRING]
//
// Sets of arguments:
//   deviates      every uniform the generator can produce (75.5 million):
//                 the argument z of log z, u = sqrt(0.9164... - log z) of
//                 log u and the argument of exp in the Gaussian deviate, as
//                 the deviate forms them (with this process's log), and the
//                 deviate itself ("deviate": whether a difference survives)
//   permittivity  the four exp and two cos arguments of the permittivity at
//                 every step time 1 ps + (t - 1) 0.1 ps, t = 2..10,000,000
//   radius        the exp arguments of the initial-radius tables (modes 2, 3)
//   wide          --wide-count pseudo-random arguments each: log of values
//                 in (0, 2) and of values spread over every exponent of
//                 (0, 1), exp of values in [-745, 40], sin and cos of
//                 values in [-10, 10]
//
// Each line found: set, function, argument, the result here, the result of
// the other build (all as the hex of the double's bits), and the argument
// in decimal. The last lines count the arguments and the differences. The
// arguments src/run_records/math_library.cpp checks at the start of a run
// were picked from this output on the reference machine.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "records/numerics.hpp"
#include "vesk_chem_main/random/dierfc_stages.hpp"
#include "vesk_chem_main/driver.hpp"
#include "vesk_chem_main/random/gaussian.hpp"
#include "vesk_chem_main/random/gaussian_table.hpp"
#include "vesk_chem_main/random/ran2.hpp"

extern char** environ;

namespace {

// kDeviate: the whole Gaussian deviate of a uniform, as the engine forms it.
enum Fn : uint32_t { kLog, kExp, kSin, kCos, kDeviate, kFunctions };

double apply(Fn f, double x) {
  x = radsim::runtime_value(x);
  switch (f) {
    case kLog: return std::log(x);
    case kExp: return std::exp(x);
    case kSin: return std::sin(x);
    case kCos: return std::cos(x);
    case kDeviate: return radsim::sample(x);
    default: return 0.0;
  }
}

void evaluate(Fn f, const std::vector<double>& args, std::vector<double>& out) {
  out.resize(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) out[i] = apply(f, args[i]);
}

bool read_all(int fd, void* p, std::size_t n) {
  auto* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool write_all(int fd, const void* p, std::size_t n) {
  const auto* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t r = write(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The other side: reads blocks {function, count, count arguments} from
// standard input and answers each with its count results.
int serve() {
  std::vector<double> args, out;
  for (;;) {
    uint32_t head[2];
    if (!read_all(0, head, sizeof head)) return 0;
    if (head[0] >= kFunctions) return 1;
    args.resize(head[1]);
    if (!read_all(0, args.data(), args.size() * sizeof(double))) return 1;
    evaluate(static_cast<Fn>(head[0]), args, out);
    if (!write_all(1, out.data(), out.size() * sizeof(double))) return 1;
  }
}

// A copy of this program started under the tunables, answering blocks.
class OtherBuild {
 public:
  explicit OtherBuild(const std::string& tunables) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) fail("pipe");
    std::vector<std::string> env_s;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0) env_s.emplace_back(*e);
    }
    env_s.push_back("GLIBC_TUNABLES=" + tunables);
    std::vector<char*> env;
    for (std::string& s : env_s) env.push_back(s.data());
    env.push_back(nullptr);
    std::string self = "/proc/self/exe", flag = "--serve";
    char* argv[] = {self.data(), flag.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    posix_spawn_file_actions_addclose(&fa, to[1]);
    posix_spawn_file_actions_addclose(&fa, from[0]);
    if (posix_spawn(&pid_, "/proc/self/exe", &fa, nullptr, argv, env.data()) != 0) fail("posix_spawn");
    posix_spawn_file_actions_destroy(&fa);
    close(to[0]);
    close(from[1]);
    to_ = to[1];
    from_ = from[0];
  }
  ~OtherBuild() {
    close(to_);
    close(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  OtherBuild(const OtherBuild&) = delete;
  OtherBuild& operator=(const OtherBuild&) = delete;

  // The other build's results for args; the block is sent whole before the
  // answer is read, and the other side reads a whole block before it answers.
  void evaluate(Fn f, const std::vector<double>& args, std::vector<double>& out) {
    const uint32_t head[2] = {f, static_cast<uint32_t>(args.size())};
    out.resize(args.size());
    if (!write_all(to_, head, sizeof head) || !write_all(to_, args.data(), args.size() * sizeof(double)) ||
        !read_all(from_, out.data(), out.size() * sizeof(double))) {
      fail("the copy under GLIBC_TUNABLES stopped answering");
    }
  }

 private:
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "radsim_math_search: %s\n", what);
    std::exit(1);
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// Compares blocks of arguments in both builds and prints what differs.
class Search {
 public:
  Search(OtherBuild& other, int show) : other_(other), show_(show) {}

  // Evaluates args here and in the other build; returns this build's results.
  // what names the argument ("log z", "exp", ...).
  const std::vector<double>& compare(const char* set, const char* what, Fn f, const std::vector<double>& args) {
    evaluate(f, args, here_);
    other_.evaluate(f, args, there_);
    Count& c = counts_[std::string(set) + " " + what];
    c.arguments += args.size();
    for (std::size_t i = 0; i < args.size(); ++i) {
      const uint64_t a = std::bit_cast<uint64_t>(here_[i]), b = std::bit_cast<uint64_t>(there_[i]);
      if (a == b) continue;
      if (c.differ++ < static_cast<uint64_t>(show_)) {
        std::printf("%-12s %-9s 0x%016" PRIx64 "  here 0x%016" PRIx64 "  other 0x%016" PRIx64 "  (%.17g)\n",
                    set, what, std::bit_cast<uint64_t>(args[i]), a, b, args[i]);
      }
    }
    return here_;
  }

  void print_counts() const {
    for (const auto& [name, c] : counts_) {
      std::printf("%-20s %12" PRIu64 " arguments, %10" PRIu64 " round differently\n", name.c_str(),
                  c.arguments, c.differ);
    }
  }
  uint64_t total_differ() const {
    uint64_t n = 0;
    for (const auto& entry : counts_) n += entry.second.differ;
    return n;
  }

 private:
  struct Count {
    uint64_t arguments = 0, differ = 0;
  };
  OtherBuild& other_;
  int show_;
  std::vector<double> here_, there_;
  // Printed in the order first met.
  struct Counts : std::vector<std::pair<std::string, Count>> {
    Count& operator[](const std::string& k) {
      for (auto& e : *this) {
        if (e.first == k) return e.second;
      }
      emplace_back(k, Count{});
      return back().second;
    }
  } counts_;
};

// The deviate's lane type: a plain double (dierfc_stages.hpp).
struct Scalar {
  static double sqrt(double v) { return std::sqrt(v); }
  static bool gt1(double y) { return y > 1; }
  static double select(bool m, double a, double b) { return m ? a : b; }
};

constexpr std::size_t kBlock = 1 << 16;

// The three library arguments of the deviate of each uniform in us.
void deviate_block(Search& s, const std::vector<double>& us) {
  namespace st = radsim::dierfc_stages;
  std::vector<double> z(us.size()), w(us.size()), root(us.size()), ea(us.size());
  for (std::size_t i = 0; i < us.size(); ++i) z[i] = st::tail<Scalar>(st::argument<Scalar>(us[i]));
  const std::vector<double> lz = s.compare("deviates", "log z", kLog, z);
  for (std::size_t i = 0; i < us.size(); ++i) {
    w[i] = st::w_of<Scalar>(lz[i]);
    root[i] = st::root_of<Scalar>(w[i]);
  }
  const std::vector<double> lu = s.compare("deviates", "log u", kLog, root);
  for (std::size_t i = 0; i < us.size(); ++i) ea[i] = st::refine<Scalar>(w[i], root[i], lu[i]).exp_arg;
  s.compare("deviates", "exp", kExp, ea);
  s.compare("deviates", "deviate", kDeviate, us);
}

void search_deviates(Search& s) {
  std::vector<double> us;
  auto flush = [&] {
    deviate_block(s, us);
    us.clear();
  };
  // Below 2^-8: the outputs of the small shuffled values, as the table of
  // deviates enumerates them; from 2^-8 on every float up to the ceiling.
  for (int32_t iy = 1; iy < (1 << 23) + 3; ++iy) {
    const double u = static_cast<double>(radsim::ran2_output(iy));
    if (u < 0x1p-8) us.push_back(u);
    if (us.size() == kBlock) flush();
  }
  const uint32_t last = std::bit_cast<uint32_t>(radsim::kRan2Ceiling);
  for (uint32_t b = radsim::GaussianTable::kFirstHighBits; b <= last; ++b) {
    us.push_back(static_cast<double>(std::bit_cast<float>(b)));
    if (us.size() == kBlock) flush();
  }
  if (!us.empty()) flush();
}

// eps_rela's library arguments at the time of each step (diffusion.cpp).
void search_permittivity(Search& s) {
  std::vector<double> a[4], c[2];
  auto flush = [&] {
    for (auto& v : a) {
      s.compare("permittivity", "exp", kExp, v);
      v.clear();
    }
    for (auto& v : c) {
      s.compare("permittivity", "cos", kCos, v);
      v.clear();
    }
  };
  const radsim::Model programs = radsim::Model::for_variant(radsim::kFar);
  for (int32_t t = 2; t <= radsim::kSurvCapacity; ++t) {
    const double tau = radsim::time_of_step(t, programs.run.time_step_s, programs.run.first_time_s);
    a[0].push_back(tau / (-9.469148638961815e-12));
    a[1].push_back(tau / (-2.48e-13));
    a[2].push_back((-16807520696705.393) * tau);
    a[3].push_back((-25384068641005.527) * tau);
    c[0].push_back(33300882128051.81 * tau);
    c[1].push_back(92362824015539.92 * tau);
    if (a[0].size() == kBlock) flush();
  }
  flush();
}

// The exp arguments of the two initial-radius tables (setup.cpp).
void search_radius(Search& s) {
  std::vector<double> a;
  double g = 0.01;
  for (int j = 1; j <= 2000; ++j, g = g + 0.01) a.push_back(((0.5 * g) * g) / (-1.5707963267948963));
  g = 0.01;
  for (int j = 1; j <= 1500; ++j, g = g + 0.01) a.push_back(g / (-1.5));
  s.compare("radius", "exp", kExp, a);
}

// splitmix64: a fixed stream of 64-bit words, so every search is the same.
struct Words {
  uint64_t state = 0x5eed5eed5eed5eedULL;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1)
};

void search_wide(Search& s, uint64_t count) {
  Words r;
  for (uint64_t done = 0; done < count; done += kBlock) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kBlock, count - done));
    std::vector<double> log_even(n), log_spread(n), e(n), trig(n);
    for (std::size_t i = 0; i < n; ++i) {
      log_even[i] = 2.0 * (1.0 - r.unit());  // (0, 2]
      // A random mantissa with an exponent anywhere from 2^-1022 to 2^-1.
      const uint64_t exponent = 1 + r.next() % 1022;
      log_spread[i] = std::bit_cast<double>((exponent << 52) | (r.next() >> 12));
      e[i] = -745.0 + 785.0 * r.unit();
      trig[i] = -10.0 + 20.0 * r.unit();
    }
    s.compare("wide", "log (0,2)", kLog, log_even);
    s.compare("wide", "log (0,1)", kLog, log_spread);
    s.compare("wide", "exp", kExp, e);
    s.compare("wide", "sin", kSin, trig);
    s.compare("wide", "cos", kCos, trig);
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: radsim_math_search [--set deviates|permittivity|radius|wide|all] [--show N]\n"
               "                          [--wide-count N] [--tunables STRING]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) return serve();
  std::string set = "all", tunables = "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4";
  long show = 20;
  unsigned long long wide = 100000000ULL;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const char* v = argv[++i];
    char* end = nullptr;
    if (a == "--set") {
      set = v;
    } else if (a == "--show") {
      show = std::strtol(v, &end, 10);
      if (*end != '\0' || show < 0) return usage();
    } else if (a == "--wide-count") {
      wide = std::strtoull(v, &end, 10);
      if (*end != '\0') return usage();
    } else if (a == "--tunables") {
      tunables = v;
    } else {
      return usage();
    }
  }
  const bool all = set == "all";
  if (!all && set != "deviates" && set != "permittivity" && set != "radius" && set != "wide") return usage();

  OtherBuild other(tunables);
  Search s(other, static_cast<int>(show));
  if (all || set == "radius") search_radius(s);
  if (all || set == "permittivity") search_permittivity(s);
  if (all || set == "deviates") search_deviates(s);
  if (all || set == "wide") search_wide(s, wide);
  s.print_counts();
  if (s.total_differ() == 0) {
    std::printf("no argument rounds differently: GLIBC_TUNABLES=%s selects the same build here "
                "(or this glibc ignores it)\n",
                tunables.c_str());
  }
  return 0;
}

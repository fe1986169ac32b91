#include "cli/validate_command.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "cli/path_conflicts.hpp"
#include "cli/plot_script.hpp"
#include "cli/run_extras.hpp"
#include "cli/stream_options.hpp"
#include "cli/validators.hpp"
#include "engines/start_threads.hpp"
#include "validation/report.hpp"
#include "records/version.hpp"

namespace radsim::cli {

namespace fs = std::filesystem;

int incomplete_on_failure(const std::string& program, const std::function<int()>& validation) {
  try {
    return validation();
  } catch (const ThreadStartError& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
  } catch (const std::exception& e) {
    // Not reached by any trial count or option the checks let through.
    std::fprintf(stderr, "%s validate: %s\n", program.c_str(), e.what());
  }
  return kValidationIncomplete;
}

CLI::App* add_validate_command(CLI::App& app, ValidateOptions& o) {
  CLI::App* v = app.add_subcommand(
      "validate",
      "Run the model against the theory it must obey: free diffusion, first-order loss by\n"
      "scavenging and in the target, the neutral and the charged reacting pair, each with\n"
      "everything else switched off, against closed forms and the radial Smoluchowski\n"
      "equation; adaptive against fixed stepping; the contact along the path; the\n"
      "many-particle engine: the target problem, a pair of one species, a partially\n"
      "diffusion-controlled pair, products, the three-particle model as a chemistry, its\n"
      "steps; independent reaction times against their exact laws (docs/VALIDATION.md);\n"
      "the shipped chemistry of water against measured yields\n"
      "(docs/WATER.md: a row against a measurement says within or MISS, the model's\n"
      "physics against nature, and fails no case). Prints the table and writes validation.md,\n"
      "validation.json and one picture per case into --out. Exit status 0 when every case\n"
      "passes (within 4 standard errors; chi-square p >= 0.001), 1 when one fails, 2 for a\n"
      "usage error, 3 when the runs or their results could not be made.");
  v->add_flag("--quick", o.quick, "small trial counts: the whole suite in about 30 s on two cores");
  v->add_option("--case", o.cases,
                "only these cases (repeatable): free-diffusion, scavenging, target-decay,\n"
                "neutral-pair, charged-pair, stepping, path-contact, target-problem,\n"
                "pair-one-species, partially-diffusion-controlled, products, three-particle, steps,\n"
                "irt, water")
      ->type_name("NAME");
  add_whole_option(*v, "--trials", o.trials,
                   "trials of every run, in place of each case's own (" + std::to_string(validation::kLeastTrials) +
                       " at least)",
                   1, std::numeric_limits<int32_t>::max());
  add_whole_option(*v, "--threads", o.threads, "threads of each run (default: every processor this process may use)",
                   1, 4096);
  v->add_option_function<std::string>(
       "--seed", [&o](const std::string& text) { o.seed = parse_seed(text).value_or(o.seed); },
       "key of the runs' per-trial streams, an unsigned 64-bit integer (default 1)")
      ->type_name("S")
      ->check(seed_validator());
  v->add_option("--out", o.out, "directory of the results, created if missing (default: validation)")
      ->type_name("DIR");
  v->add_option("--format", o.format, "of the pictures: png (default), svg or none (no pictures)")
      ->type_name("png|svg|none")
      ->check(CLI::IsMember({"png", "svg", "none"}).description(""));
  add_number_option(*v, "--reference-diffusion-factor", o.reference_diffusion_factor,
                    "multiply the diffusion coefficients of the references (not of the runs) by this,\n"
                    "from 0.001 to 1000: a deliberately wrong reference, to see a case fail",
                    1e-3, 1e3, "a factor")
      ->type_name("FACTOR");
  v->add_option("--stepping", o.stepping,
                "how the runs are stepped: fixed (default) or adaptive (docs/ADAPTIVE.md); the\n"
                "stepping case compares the two whatever this says")
      ->check(CLI::IsMember({"fixed", "adaptive"}).description(""))
      ->type_name("fixed|adaptive");
  // Read by the key, as radsim run's --adaptive-tolerance.
  v->add_option("--adaptive-tolerance", o.adaptive_tolerance,
                "adaptive stepping's tolerance per trial, in (0, 0.01] (default 1e-6); the same\n"
                "as radsim run's")
      ->type_name("P")
      ->check(key_value("run.adaptive_tolerance", true));
  add_progress_flags(*v, o.progress, o.no_progress);
  return v;
}

std::vector<std::string> chosen_cases(const ValidateOptions& o, std::string& problem) {
  const auto& all = validation::case_names();
  for (const std::string& c : o.cases) {
    if (std::find(all.begin(), all.end(), c) == all.end()) {
      std::string list;
      for (const auto& n : all) list += (list.empty() ? "" : ", ") + n;
      problem = "--case: no case '" + c + "' (the cases: " + list + ")";
      return {};
    }
  }
  if (o.cases.empty()) return all;
  std::vector<std::string> chosen;
  for (const auto& n : all) {
    if (std::find(o.cases.begin(), o.cases.end(), n) != o.cases.end()) chosen.push_back(n);
  }
  return chosen;
}

std::string validate_problem(const ValidateOptions& o) {
  std::string problem;
  chosen_cases(o, problem);
  if (!problem.empty()) return problem;
  if (o.trials > 0 && o.trials < validation::kLeastTrials) {
    return "--trials " + std::to_string(o.trials) + ": the cases need " + std::to_string(validation::kLeastTrials) +
           " trials a run at least, from which every test can be formed (a histogram's chi-square test two cells "
           "of 5 expected trials); give --trials " + std::to_string(validation::kLeastTrials) + " or more";
  }
  return path_conflict({into("--out", o.out), writes("the record", (fs::path(o.out) / "validation.md").string()),
                        writes("the record", (fs::path(o.out) / "validation.json").string()), standard_output()});
}

int32_t validate_threads(const ValidateOptions& o) {
  if (o.threads > 0) return o.threads;
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

namespace {

// The processor's name and the number of cores, for the record.
std::string machine_line() {
  std::ifstream in("/proc/cpuinfo");
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) name = line.substr(line.find_first_not_of(' ', colon + 1));
      break;
    }
  }
  const unsigned n = std::thread::hardware_concurrency();
  return (name.empty() ? std::string("unknown processor") : name) + ", " + std::to_string(n) + " processors";
}

bool write_file(const fs::path& path, const std::string& text, const std::string& program) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::fprintf(stderr, "%s validate: cannot write %s\n", program.c_str(), tmp.c_str());
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::fprintf(stderr, "%s validate: cannot write %s: %s\n", program.c_str(), path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

}  // namespace

int run_validate(const ValidateOptions& o, const CaseRunner& runner, const ChemistryRunner& chemistry_runner,
                 bool writes, const std::string& program, int32_t threads) {
  std::string problem;
  const std::vector<std::string> names = chosen_cases(o, problem);
  if (writes) {
    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) {
      std::fprintf(stderr, "%s validate: %s: %s\n", program.c_str(), o.out.c_str(), ec.message().c_str());
      return kValidationIncomplete;
    }
  }
  validation::CaseContext ctx;
  ctx.run = runner;
  ctx.run_model = local_model_runner(o, program);
  ctx.run_chemistry = chemistry_runner;
  ctx.quick = o.quick;
  ctx.trials = o.trials;
  ctx.reference_diffusion_factor = o.reference_diffusion_factor;
  const auto start = std::chrono::steady_clock::now();
  std::vector<validation::CaseResult> results;
  for (const std::string& name : names) {
    const auto t0 = std::chrono::steady_clock::now();
    validation::CaseResult c = validation::run_case(name, ctx);
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    results.push_back(std::move(c));
  }
  if (!writes) {
    for (const auto& c : results) {
      if (!c.pass) return 1;
    }
    return 0;
  }
  validation::SuiteInfo info;
  info.version = kProgramVersion;
  info.seed = o.seed;
  info.quick = o.quick;
  info.threads = threads;
  info.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  info.machine = machine_line();

  std::fputs(validation::markdown_table(results).c_str(), stdout);
  std::fflush(stdout);
  const fs::path dir(o.out);
  bool written = write_file(dir / "validation.md", validation::markdown_report(results, info), program) &&
                 write_file(dir / "validation.json", validation::json_report(results, info), program);
  if (written && o.format != "none") {
    // The script prints the path of each picture; they go with the table's notes on stderr.
    written = run_plot_script(program + " validate", {"--validation", "--out=" + o.out, "--format=" + o.format},
                              validation::figure_data(results)) == 0;
  }
  int failed = 0;
  for (const auto& c : results) {
    if (c.pass) continue;
    ++failed;
    std::fprintf(stderr, "%s validate: %s FAILS: %s\n", program.c_str(), c.name.c_str(), c.failure.c_str());
  }
  std::fprintf(stderr, "%s validate: %zu of %zu cases pass (%.0f s); results in %s\n", program.c_str(),
               results.size() - static_cast<std::size_t>(failed), results.size(), info.seconds, o.out.c_str());
  if (!written) return kValidationIncomplete;
  return failed > 0 ? 1 : 0;
}

}  // namespace radsim::cli

// The validation cases: each runs the model with everything switched off
// but what it tests (through the model's parameters) and compares the run
// with its reference.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/model.hpp"
#include "observables/observable.hpp"
#include "validation/chemistry_counts.hpp"
#include "validation/comparison.hpp"
#include "validation/simulated_run.hpp"
#include "validation/smoluchowski.hpp"

namespace radsim::validation {

// One run of a case: the variant it starts from, the model keys it sets
// (as radsim run --set KEY=VALUE takes them) and its trials.
struct CaseRun {
  std::string label;  // "dt", "dt/4", ...: tells the runs of one case apart
  std::string base;   // far, mid or near
  std::vector<std::pair<std::string, std::string>> settings;
  int64_t trials = 0;
  // Which of the suite's streams: the run is keyed by the seed plus this,
  // so that no two runs of the suite share their random numbers.
  uint64_t stream = 0;
};

// What the references need of the model a run resolved to, read from it.
struct CaseInputs {
  double dt = 0, t0 = 0;
  int32_t steps = 0, report_every = 0;
  std::array<double, 4> diffusion{};  // m^2/s of species 1..3
  std::array<double, 4> rreact{};     // reaction radius of the pair (1, j), m
  double start_radius = 0;            // m
  std::vector<double> snapshot_times;  // s
  std::vector<double> bin_edges;       // m
  double scavenging_rate = 0;          // 1/s
  double target_rate_oh = 0;           // 1/s
  double p_survive_scavenging = 0;     // the step's exp(-(k dt))
  double p_target_oh = 0;              // the step's 1 - exp(-k dt)
  // The Onsager radius (m) of the pair 1-3 at time T (s) of the model's
  // permittivity, from the model's own functions; 0 without drift.
  std::function<double(double time)> onsager_radius_at = [](double) { return 0.0; };
};

struct RunOutcome {
  SimulatedRun counts;
  CaseInputs inputs;
};

// The fewest trials a run of a case may have: every test of the suite can
// be formed from them, a chi-square test of a histogram its two cells of
// 5 expected trials. (With fewer than the quick suite's hundreds to
// thousands, the rule of 4 standard errors is an approximation all the
// same: a count of tens is not close to normal in its tails.)
inline constexpr int64_t kLeastTrials = 10;

struct CaseContext {
  std::function<RunOutcome(const std::string& case_name, const CaseRun&)> run;
  // A chemistry's run on the many-particle engine: the model's trials on
  // the per-trial streams keyed by the suite's seed plus `stream`; its
  // observables, finished.
  std::function<Observables(const std::string& case_name, const std::string& label, const Model& model,
                            uint64_t stream)>
      run_model;
  // A chemistry's run by the many-particle engine, its counts taken from
  // every trial.
  std::function<ChemistryCounts(const std::string& case_name, const ChemistryRun&)> run_chemistry;
  bool quick = false;
  int64_t trials = 0;  // every run's trials when > 0 (kLeastTrials at least)
  // Multiplies the diffusion coefficients the references are computed
  // with (the runs keep theirs): a wrong reference, to show that a case
  // can fail.
  double reference_diffusion_factor = 1.0;
};

// free-diffusion, scavenging, target-decay, neutral-pair, charged-pair, stepping, path-contact
// (the three-particle model); target-problem, pair-one-species, partially-diffusion-controlled,
// products, three-particle, steps (the many-particle engine); irt (independent reaction times); water (the shipped chemistry
// against measurement).
const std::vector<std::string>& case_names();

// Runs one case (name from case_names) and judges it.
CaseResult run_case(const std::string& name, const CaseContext& ctx);

// The cases, one a file.
CaseResult free_diffusion_case(const CaseContext& ctx);
CaseResult scavenging_case(const CaseContext& ctx);
CaseResult target_decay_case(const CaseContext& ctx);
CaseResult neutral_pair_case(const CaseContext& ctx);
CaseResult charged_pair_case(const CaseContext& ctx);
CaseResult stepping_case(const CaseContext& ctx);
CaseResult path_contact_case(const CaseContext& ctx);
CaseResult target_problem_case(const CaseContext& ctx);
CaseResult pair_one_species_case(const CaseContext& ctx);
CaseResult partially_controlled_case(const CaseContext& ctx);
CaseResult products_case(const CaseContext& ctx);
CaseResult three_particle_case(const CaseContext& ctx);
CaseResult steps_case(const CaseContext& ctx);
CaseResult irt_case(const CaseContext& ctx);
CaseResult water_case(const CaseContext& ctx);

// Shared by the cases.
namespace case_detail {
// The trials of a run: the override, else the quick or the full count.
int64_t trials_for(const CaseContext& ctx, int64_t full, int64_t quick);
// The step whose time (t - 1) dt + t0 is exactly `time`, 0 when none.
int32_t step_at(double time, double dt, double t0, int32_t steps);
// The report steps after step 1: every multiple of report_every up to steps.
std::vector<int32_t> report_steps(const CaseInputs& in);
double time_ps(int32_t t, const CaseInputs& in);
// Runs ctx.run and applies the reference factor to the inputs.
RunOutcome run(const CaseContext& ctx, const std::string& case_name, const CaseRun& r);
// Settings that switch off every process; a case switches on its own.
std::vector<std::pair<std::string, std::string>> all_off(double start_radius_nm);
// At most n steps of 2..steps, spread evenly in log time, for a picture.
std::vector<int32_t> curve_steps(int32_t steps, int n);
// The shortest text that reads back as x (%.17g).
std::string exact_text(double x);

// The pair cases: the electron and one partner.
// A run at time step dt of `moves` moves (steps 2..moves + 1 move, the
// last step's pair test sees them all), with `reports` report times.
CaseRun pair_run(const std::string& label, std::vector<std::pair<std::string, std::string>> settings, double dt,
                 int32_t moves, int32_t reports, int64_t trials, uint64_t stream);
// The time the pair tests up to step t cover: they see the ends of 0..t-2
// moves (and, along the path, the moves themselves).
double tau_of(int32_t t, const CaseInputs& in);
// A picture of reacted fractions against tau from 1 ps, log time.
Figure reacted_fraction_figure(const std::string& title);
// The reacted fraction of the partner against tau, for a picture.
Series reacted_curve(const std::string& label, const RunOutcome& out, int partner);
// Smoluchowski's reacted fraction of the electron and OH of the run's
// inputs, absorbed at `radius`, at the times x_ps (tau in ps), for a picture.
Series neutral_law_curve(const std::string& label, const std::string& style, const std::vector<double>& x_ps,
                         double radius, const CaseInputs& in);
// The electron and H3O+ of the run's inputs absorbed at `radius`, with the
// Onsager radius the model's permittivity gives each move, as the radial
// Smoluchowski equation takes them.
SmoluchowskiPair charged_pair_reference(const CaseInputs& in, double radius);

// The chemistry cases.
// Runs ctx.run_chemistry (std::logic_error when the context has none).
ChemistryCounts run(const CaseContext& ctx, const std::string& case_name, const ChemistryRun& r);
// Report time k of a chemistry, and the time since its start, in ps.
double time_ps(const chem::Chemistry& c, std::size_t k);
double tau_ps(const chem::Chemistry& c, std::size_t k);
// Times from `from` (ps), `per_decade` a decade evenly in log time and
// rounded to three digits, below `to`, then `to` itself.
std::vector<double> log_times_ps(double from, double to, int per_decade);
// Two runs of one law: every species' count and every reaction's number at
// every report time by a two-sample z (a cell that neither run spreads and
// both give alike is shown, not judged), each noted with `label`.
void two_sample_rows(CaseResult& c, const chem::Chemistry& chem, const ChemistryCounts& a, const ChemistryCounts& b,
                     const std::string& label);
// The run's trials whose counts are not those of their reactions (none may
// be): a row judged exactly, against 0 with no spread.
Row balance_row(const ChemistryCounts& counts, const std::string& label);
// Species s's mean count against time (ps) with its standard errors.
Series count_curve(const std::string& label, const std::string& style, const chem::Chemistry& chem,
                   const ChemistryCounts& counts, int32_t s);
}  // namespace case_detail

}  // namespace radsim::validation

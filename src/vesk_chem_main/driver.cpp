#include "vesk_chem_main/driver.hpp"

#include "analyze_chem/histograms.hpp"
#include "analyze_chem/setup.hpp"
#include "records/survival.hpp"
#include "vesk_chem_main/kernels.hpp"

namespace radsim {

void init_run(const RunConfig& cfg, RunTables& tab, Accumulators& acc, Ran2& g) {
  tab.analyze2 = cfg.analyze2;
  tab.dist_mode = cfg.dist_mode;
  tab.site_offset_nm = cfg.variant.site_offset_nm;
  tab.scavenging = cfg.variant.scavenging;
  tab.k_s = cfg.variant.k_s;
  if (cfg.dist_mode == 4) tab.radius_table = cfg.input_table;
  g = Ran2{};
  g.idum = cfg.idum;
  setup1(tab, acc);
}

void run_trial(const RunTables& tab, TrialState& tr, Ran2& g, const PredictionHook* hook) {
  setup2(tab, tr, g);
  const int32_t nstep = tab.analyze2.nstep;
  if (nstep < 1) return;

  // Step 1: the contact check alone, no deviate drawn.
  tr.record.end_step = 1;
  reaction0(tab, tr, 1);
  if (tr.iend == 1) return;

  Analyze7& f = tr.analyze7;
  bool predicted = hook == nullptr;
  const std::atomic<bool>* cancel = hook != nullptr ? hook->cancel : nullptr;
  for (int32_t t = 2; t <= nstep; ++t) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
    tr.record.end_step = t;
    if (tab.scavenging && f.scav_oh == 0) scavenging(tab, tr, g, t);

    geometry(tab, tr, g, t);
    if (f.hit_e == 1 && f.hit_oh == 1) {
      tr.iend = 5;
      return;
    }
    if (f.hit_e == 1) tr.iend = 3;
    if (f.hit_oh == 1) tr.iend = 4;

    reaction1(tab, tr, g, t);
    if (tr.iend == 1) return;

    diffusion(tab, tr, g, t);

    release_encounters(tab, tr);

    analyze(tab, tr, t);

    if (!predicted && t >= hook->from_step && (!tab.scavenging || f.scav_oh == 1)) {
      predicted = true;
      hook->fire(t, g);
    }
  }
}

void run_trials(const RunTables& tab, Accumulators& acc, Ran2& g, const TrialCallback& on_trial) {
  TrialState tr;
  for (int32_t trial = 1; trial <= tab.analyze2.ntrial; ++trial) {
    run_trial(tab, tr, g);
    apply_trial(acc, tab.analyze2.ntrial, tr);
    if (on_trial) on_trial(trial, tr, g);
  }
}

}  // namespace radsim

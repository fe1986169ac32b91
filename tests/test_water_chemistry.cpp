// The shipped chemistry of water (chemistry/water.toml) as data: its
// species are the pre-chemical stage's with their charges, every reaction
// and every first-order reaction with the solution conserves hydrogen,
// oxygen (water being the medium) and charge exactly, each pair reaction's
// kind is the one its rate gives under the rule docs/WATER.md states, the
// pre-chemical keys are the module's defaults, and every number carries a
// comment with its source.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <toml++/toml.h>

#include "model/decimal_text.hpp"
#include "prechemistry/prechemistry.hpp"

namespace radsim::prechem {
namespace {

const std::string kPath = std::string(RADSIM_SOURCE_DIR) + "/chemistry/water.toml";

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WaterChemistry : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = read_text(kPath);
    ASSERT_FALSE(text_.empty()) << kPath;
    doc_ = toml::parse(text_, kPath);
    chem_ = doc_["chemistry"].as_table();
    ASSERT_NE(chem_, nullptr);
    for (int i = 0; i < kSpecies; ++i) by_name_[std::string(kSpeciesNames[static_cast<std::size_t>(i)])] = static_cast<Species>(i);
  }
  // The composition of a list of species names; fails on an unknown one.
  Composition of(const toml::array& names) {
    Composition c;
    for (const toml::node& n : names) {
      const std::string s = n.value<std::string>().value_or("");
      EXPECT_TRUE(by_name_.count(s)) << "unknown species " << s;
      if (by_name_.count(s)) c += composition(by_name_[s]);
    }
    return c;
  }
  std::string text_;
  toml::table doc_;
  const toml::table* chem_ = nullptr;
  std::map<std::string, Species> by_name_;
};

// Water is free: a reaction conserves the hydrogen atoms not bound in
// water, H - 2 O, and the charge.
void expect_balanced(const Composition& in, const Composition& out, const std::string& what) {
  EXPECT_EQ(in.hydrogen - 2 * in.oxygen, out.hydrogen - 2 * out.oxygen) << what;
  EXPECT_EQ(in.charge, out.charge) << what;
}

TEST_F(WaterChemistry, SpeciesAreThePrechemistrysWithTheirCharges) {
  const toml::table* sp = (*chem_)["species"].as_table();
  ASSERT_NE(sp, nullptr);
  std::set<std::string> names;
  for (const auto& [key, node] : *sp) {
    const std::string name(key.str());
    names.insert(name);
    ASSERT_TRUE(by_name_.count(name)) << name;
    EXPECT_EQ(node.as_table()->get("charge")->value<int64_t>(), composition(by_name_[name]).charge) << name;
    const double d = node.as_table()->get("diffusion_m2_per_s")->value<double>().value_or(-1);
    EXPECT_GT(d, 1e-9) << name;
    EXPECT_LT(d, 1e-8) << name;
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kSpecies));
}

// The contact radius sigma that the diffusion rule gives a rate k: the
// Smoluchowski radius k / (4 pi N_A (D_A + D_B)) of a neutral pair (of one
// species: k / (4 pi N_A D_A), k being that of d[A]/dt = -2 k [A]^2), and
// for a charged pair the sigma whose Debye radius -r_c / (1 - exp(r_c /
// sigma)) is that radius; NaN when none is (an attractive pair's rate below
// its diffusion limit at any contact).
double contact_radius(double k_per_M_s, double da, double db, int qa, int qb, bool same) {
  constexpr double kNA = 6.02214076e23, kE = 1.602176634e-19, kEps0 = 8.8541878128e-12;
  constexpr double kT = 4.14198e-21, kEpsR = 80.0;  // the chemistry's medium by default
  const double k = k_per_M_s * 1e-3 / kNA;           // m^3/s
  const double reff = same ? k / (4 * std::numbers::pi * da) : k / (4 * std::numbers::pi * (da + db));
  if (qa * qb == 0) return reff;
  const double rc = qa * qb * kE * kE / (4 * std::numbers::pi * kEps0 * kEpsR * kT);
  const auto debye = [&](double s) { return -rc / (1 - std::exp(rc / s)); };
  double lo = 1e-12, hi = 1e-7;  // debye() increases with sigma
  if (debye(lo) > reff || debye(hi) < reff) return std::nan("");
  for (int i = 0; i < 200; ++i) {
    const double m = 0.5 * (lo + hi);
    (debye(m) < reff ? lo : hi) = m;
  }
  return 0.5 * (lo + hi);
}

TEST_F(WaterChemistry, ReactionsBalanceAndHaveTheKindTheirRateGives) {
  const toml::array* rs = (*chem_)["reactions"].as_array();
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->size(), 11u);
  const toml::table* sp = (*chem_)["species"].as_table();
  for (const toml::node& n : *rs) {
    const toml::table& r = *n.as_table();
    const toml::array& re = *r["reactants"].as_array();
    ASSERT_EQ(re.size(), 2u);
    const std::string a = re[0].value<std::string>().value_or(""), b = re[1].value<std::string>().value_or("");
    const std::string what = a + " + " + b;
    expect_balanced(of(re), of(*r["products"].as_array()), what);
    const double k = r["rate_per_M_s"].value<double>().value_or(-1);
    ASSERT_GT(k, 0) << what;
    const double da = (*sp)[a]["diffusion_m2_per_s"].value<double>().value_or(0);
    const double db = (*sp)[b]["diffusion_m2_per_s"].value<double>().value_or(0);
    const double sigma = contact_radius(k, da, db, composition(by_name_[a]).charge, composition(by_name_[b]).charge, a == b);
    const std::string kind = r["kind"].value<std::string>().value_or("");
    if (kind == "diffusion-controlled") {
      EXPECT_GE(sigma, 0.27e-9) << what << ": sigma " << sigma;
    } else {
      EXPECT_EQ(kind, "partially-diffusion-controlled") << what;
      EXPECT_FALSE(sigma >= 0.27e-9) << what << ": sigma " << sigma;
    }
  }
}

TEST_F(WaterChemistry, FirstOrderReactionsBalanceWithTheSolution) {
  const toml::table* solutes = (*chem_)["solutes"].as_table();
  ASSERT_NE(solutes, nullptr);
  const double h3o = (*solutes)["H3O_plus"]["concentration_M"].value<double>().value_or(0);
  const double oh = (*solutes)["OH_minus"]["concentration_M"].value<double>().value_or(0);
  EXPECT_NEAR(h3o * oh, 1e-14, 1e-26);  // pKw 14
  EXPECT_NEAR(-std::log10(h3o), 7.0, 1e-12);
  for (const auto& [key, node] : *solutes) EXPECT_GE(node.as_table()->get("concentration_M")->value<double>().value_or(-1), 0.0);
  const std::map<std::string, Composition> ions{{"H3O_plus", composition(Species::H3O_plus)},
                                                {"OH_minus", composition(Species::OH_minus)}};
  const toml::array* fo = (*chem_)["first_order"].as_array();
  ASSERT_NE(fo, nullptr);
  for (const toml::node& n : *fo) {
    const toml::table& f = *n.as_table();
    const std::string s = f["species"].value<std::string>().value_or("");
    ASSERT_TRUE(by_name_.count(s)) << s;
    const std::optional<std::string> solute = f["solute"].value<std::string>();
    const std::string what = s + (solute ? " + " + *solute : " + H2O");
    EXPECT_EQ(f["region"].value<std::string>(), "everywhere") << what;
    const Composition out = of(*f["products"].as_array());
    if (solute) {
      ASSERT_TRUE(solutes->contains(*solute)) << what;
      EXPECT_FALSE(f.contains("rate_per_s")) << what;
      EXPECT_GT(f["rate_per_M_s"].value<double>().value_or(-1), 0.0) << what;
      if (ions.count(*solute)) {
        expect_balanced(composition(by_name_[s]) + ions.at(*solute), out, what);
      } else {
        EXPECT_EQ(f["products"].as_array()->size(), 0u) << what << ": a scavenger's products stay in the solution";
      }
    } else {
      EXPECT_GT(f["rate_per_s"].value<double>().value_or(-1), 0.0) << what;
      expect_balanced(composition(by_name_[s]), out, what);
    }
  }
}

TEST_F(WaterChemistry, PrechemistryKeysAreTheModulesDefaultsAndTimesSpanTheRun) {
  const toml::table& p = *(*chem_)["prechemistry"].as_table();
  const SpurModel m;
  const Displacements d;
  const InitialYields y;
  EXPECT_EQ(p["spur_energy_min_eV"].value<double>(), m.energy_min_eV);
  EXPECT_EQ(p["spur_energy_max_eV"].value<double>(), m.energy_max_eV);
  EXPECT_EQ(shift_decimal(p["spur_site_radius_nm"].value<double>().value_or(0), -9), m.site_radius);
  EXPECT_EQ(p["electron_energy_max_eV"].value<double>(), m.electron_energy_max_eV);
  EXPECT_EQ(shift_decimal(p["hole_hop_rms_nm"].value<double>().value_or(0), -9), d.hole_hop_rms);
  EXPECT_EQ(shift_decimal(p["molecular_spacing_nm"].value<double>().value_or(0), -9), d.molecular_spacing);
  EXPECT_EQ(p["thermalisation_low"][0].value<double>(), d.thermalisation.energy_low_eV);
  EXPECT_EQ(shift_decimal(p["thermalisation_low"][1].value<double>().value_or(0), -9), d.thermalisation.distance_low);
  EXPECT_EQ(p["thermalisation_high"][0].value<double>(), d.thermalisation.energy_high_eV);
  EXPECT_EQ(shift_decimal(p["thermalisation_high"][1].value<double>().value_or(0), -9), d.thermalisation.distance_high);
  const toml::table& iy = *p["initial_yields_per_100eV"].as_table();
  EXPECT_EQ(iy["e_aq"].value<double>(), y.e_aq);
  EXPECT_EQ(iy["OH"].value<double>(), y.OH);
  EXPECT_EQ(iy["H"].value<double>(), y.H);
  EXPECT_EQ(iy["H2"].value<double>(), y.H2);
  EXPECT_EQ(iy["H3O_plus"].value<double>(), y.H3O_plus);
  EXPECT_EQ(doc_["run"]["end_time_s"].value<double>(), 1e-6);
  const toml::array& t = *doc_["output"]["report_times_ps"].as_array();
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0].value<double>(), 1.0);
  EXPECT_EQ(t[t.size() - 1].value<double>(), 1e6);
  for (std::size_t i = 1; i < t.size(); ++i) {
    const double r = t[i].value<double>().value_or(0) / t[i - 1].value<double>().value_or(1);
    EXPECT_GE(r, 2.0);
    EXPECT_LE(r, 2.5);
  }
}

TEST_F(WaterChemistry, EveryNumberHasACommentWithItsSource) {
  const std::regex assigns_number(R"(^\s*[A-Za-z_][A-Za-z0-9_]*\s*=\s*[-\[{]?\s*[-+0-9.])");
  std::istringstream in(text_);
  std::string line, previous;
  int lineno = 0;
  while (std::getline(in, line)) {
    ++lineno;
    if (std::regex_search(line, assigns_number)) {
      const std::size_t first = previous.find_first_not_of(' ');
      const bool above = first != std::string::npos && previous[first] == '#';
      EXPECT_TRUE(line.find('#') != std::string::npos || above) << "line " << lineno << " has no source: " << line;
    }
    previous = line;
  }
}

}  // namespace
}  // namespace radsim::prechem

// The outcome of a validation case: the rows of its table, the curves of
// its picture and whether it passed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace radsim::validation {

inline constexpr double kMaxZ = 4.0;            // |z| within 4 standard errors
inline constexpr double kMinChiSquareP = 0.001;  // the p-value of a chi-square test

// How a row is judged: by its z score, by a chi-square p-value, or not at
// all (a value shown beside the tests, such as a limit the run cannot
// reach or the coarser time steps of a convergence series); or against a
// measurement (a yield the model predicts): within its target or a miss,
// which is the model's physics against nature, reported as found and no
// test of the code (it does not fail the case).
enum class Check { z, chi_square, shown, measured };

struct Row {
  std::string quantity;
  double time_ps = 0;  // the model's time of the step (report or snapshot time)
  double tau_ps = 0;   // the time the quantity has had to develop (see docs/VALIDATION.md)
  double reference = 0;
  double simulated = 0;
  double se = 0;
  double z = 0;
  Check check = Check::z;
  double chi_square = 0;  // Check::chi_square: the statistic, its degrees of freedom, p
  int dof = 0;
  double p_value = 1;
  // Check::measured: the deviation allowed (the target: 10 % of the
  // measurement, or its stated uncertainty where larger), and whether the
  // simulated value lies within it of the measurement.
  double tolerance = 0;
  bool within = true;
  bool pass = true;
  std::string note;

  // Whether the row is a test: a z or a chi-square one with a degree of
  // freedom (one cell of every trial tests nothing).
  bool judged() const { return check == Check::z || (check == Check::chi_square && dof >= 1); }
};

// A z row, judged at once; shown, not judged, where a run gives no value
// (a survival relative to step 1 when no trial had the species then).
Row z_row(std::string quantity, double time_ps, double tau_ps, double reference, double simulated, double se,
          Check check = Check::z, std::string note = {});

// A row against a measurement: `reference` measured, `tolerance` the
// deviation its target allows; within when |simulated - reference| <=
// tolerance.
Row measured_row(std::string quantity, double time_ps, double tau_ps, double reference, double tolerance,
                 double simulated, double se, std::string note);

// A chi-square row of the test x, judged at once; not judged where the
// trials fill fewer than two cells (no degree of freedom to test).
struct ChiSquare;
Row chi_square_row(std::string quantity, double time_ps, double tau_ps, const ChiSquare& x, std::string note);

// One line of a picture: a simulated curve with its standard errors (drawn
// as a 95 % band) or a reference curve (se empty).
struct Series {
  std::string label;
  std::vector<double> x, y, se;
  bool reference = false;
  std::string style;  // matplotlib line style; empty for the default
};

struct Figure {
  std::string title, xlabel, ylabel;
  bool log_x = false;
  bool log_y = false;
  double x_min = 0;  // left end of the x axis; 0: from the data
  std::vector<Series> series;
};

struct CaseResult {
  std::string name;
  std::string summary;  // one line: what the case runs
  int64_t trials = 0;
  double seconds = 0;
  std::vector<Row> rows;
  std::vector<Figure> figures;
  double solver_change = 0;  // largest change of a numerical reference when its grid is halved
  bool pass = true;
  std::string failure;  // why it failed, when it did
  // Its rows against measurements, when it has any: "3 of 9 within their
  // target; misses: ...".
  std::string measured;
};

// A case of that name, summary and trial count, with no row yet.
inline CaseResult case_result(std::string name, std::string summary, int64_t trials) {
  CaseResult c;
  c.name = std::move(name);
  c.summary = std::move(summary);
  c.trials = trials;
  return c;
}

// Sets pass from the rows (and the numerical references' accuracy: a
// solver change above a tenth of the smallest standard error compared with
// it fails the case).
void judge(CaseResult& c, double smallest_se_against_solver = 0);

}  // namespace radsim::validation

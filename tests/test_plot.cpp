// radsim plot on a small real run: it writes the pictures in both formats,
// the same run gives the same pictures, and a bad report or distance file
// is refused with the line at fault before anything is drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;

// The order matters: the PNG test builds the expected listing on stdout by walking this list. All
// four are drawn only when --distances is given.
const std::vector<std::string> kPictures = {"survival", "outcomes", "distances_12", "distances_13"};

// The static local runs the probe once per process and keeps its answer, so later tests don't
// start the interpreter again. With -I Python ignores PYTHON* variables and the user's site
// directory, so only a system-wide matplotlib counts.
bool matplotlib_available() {
  static const bool available = [] {
    if (!fs::exists("/usr/bin/python3")) return false;
    return run_program("/usr/bin/python3", {"-I", "-c", "import matplotlib"}, fresh_dir("mpl_probe"))
               .status == 0;
  }();
  return available;
}

// One run of the near variant long enough to reach all ten snapshot times
// (10 ns is step 99991).
class Plot : public ::testing::Test {
 protected:
  // gtest calls this once for each suite, so PlotRefuses, which inherits it, makes a run of its
  // own. The report goes to stdout, so it is saved here as the file that plot reads. The distance
  // files and summary.json are already in the same directory.
  static void SetUpTestSuite() {
    run_dir_ = new fs::path(fresh_dir("plot_run"));
    const Completed c =
        run_cli({"run", "near", "--trials", "30", "--steps", "100000", "--summary", "summary.json"}, *run_dir_);
    ASSERT_EQ(c.status, 0) << c.err;
    write_file(*run_dir_ / "report.txt", c.out);
  }
  // Frees the path object only; the directory and its files stay on disk.
  static void TearDownTestSuite() { delete run_dir_; }

  // A skip here keeps the test body from running, but the suite's simulation has been done by
  // then.
  void SetUp() override {
    if (!matplotlib_available() && needs_matplotlib()) {
      GTEST_SKIP() << "/usr/bin/python3 cannot import matplotlib (Debian package python3-matplotlib)";
    }
  }
  virtual bool needs_matplotlib() const { return true; }

  // Runs plot on the shared report from inside dir, so relative options such as "--out pictures"
  // land in the test's own directory and the shared run is left as it was.
  static Completed plot(const std::vector<std::string>& options, const fs::path& dir) {
    std::vector<std::string> args = {"plot", (*run_dir_ / "report.txt").string()};
    args.insert(args.end(), options.begin(), options.end());
    return run_cli(args, dir);
  }
  // A pointer because the run can be made only once the suite starts, and static because the suite
  // hooks are static and every test of the suite reads it.
  static fs::path* run_dir_;
};
fs::path* Plot::run_dir_ = nullptr;

TEST_F(Plot, WritesThePicturesAsPng) {
  const fs::path dir = fresh_dir("plot_png");
  const Completed c = plot({"--distances", run_dir_->string(), "--out", "pictures"}, dir);
  ASSERT_EQ(c.status, 0) << c.err;
  // The expected stdout: one line for each picture, with the path relative as --out gave it, in
  // the order of kPictures.
  std::string listed;
  for (const std::string& p : kPictures) {
    const fs::path file = dir / "pictures" / (p + ".png");
    listed += "pictures/" + p + ".png\n";
    ASSERT_TRUE(fs::exists(file)) << file;
    // The eight-byte PNG signature. None of its bytes is zero, so comparing with a C string covers
    // all eight.
    EXPECT_EQ(read_file(file).substr(0, 8), "\x89PNG\r\n\x1a\n") << file;
    EXPECT_GT(fs::file_size(file), 20000u) << file;  // a drawn figure, not an empty canvas
  }
  EXPECT_EQ(c.out, listed);
}

TEST_F(Plot, WritesSvgOnRequestAndTheSameRunGivesTheSamePictures) {
  const fs::path a = fresh_dir("plot_svg_a");
  const fs::path b = fresh_dir("plot_svg_b");
  // Without --out the pictures go straight into the working directory, so each of the two runs
  // needs its own.
  for (const fs::path& dir : {a, b}) {
    const Completed c = plot({"--distances", run_dir_->string(), "--format", "svg"}, dir);
    ASSERT_EQ(c.status, 0) << c.err;
  }
  for (const std::string& p : kPictures) {
    const std::string svg = read_file(a / (p + ".svg"));
    // rfind from position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << p;
    EXPECT_NE(svg.find("<svg"), std::string::npos) << p;
    // Byte equality: a creation date or randomly salted element ids in the SVG would fail here.
    EXPECT_EQ(svg, read_file(b / (p + ".svg"))) << p;
  }
}

// A chemistry's run, drawn from its summary: the species' counts and the
// reactions against time, the same run giving the same pictures.
TEST_F(Plot, AChemistrysRunDrawsItsCountsFromItsSummary) {
  const fs::path dir = fresh_dir("plot_chemistry");
  // The last report time, 1000 ps, is the end time of 1e-9 s, so the curves reach the end of the
  // run.
  write_file(dir / "c.toml",
             "[run]\ntrials = 20\nend_time_s = 1e-9\n[output]\nreport_times_ps = [10, 100, 1000]\n"
             "[chemistry.species.a]\ndiffusion_m2_per_s = 1e-9\n[chemistry.species.b]\ndiffusion_m2_per_s = 1e-9\n"
             "[[chemistry.reactions]]\nreactants = [\"a\", \"b\"]\nradius_nm = 0.5\nprobability = 1.0\n"
             "[[chemistry.start]]\nspecies = \"a\"\ncount = 4\nsphere_radius_nm = 2\n"
             "[[chemistry.start]]\nspecies = \"b\"\ncount = 4\nsphere_radius_nm = 2\n");
  const Completed run = run_cli({"run", "--model", "c.toml", "--summary", "s.json"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  write_file(dir / "report.txt", run.out);
  // Here a and b are output directories, not the species: the same report and summary are drawn
  // twice to be compared below.
  for (const char* out : {"a", "b"}) {
    const Completed c = run_cli({"plot", "report.txt", "--summary", "s.json", "--out", out, "--format", "svg"}, dir);
    ASSERT_EQ(c.status, 0) << c.err;
    // The exact listing also shows that a chemistry gets no survival or outcomes picture.
    EXPECT_EQ(c.out, std::string(out) + "/species_counts.svg\n" + out + "/reaction_counts.svg\n");
  }
  for (const char* p : {"species_counts", "reaction_counts"}) {
    const std::string svg = read_file(dir / "a" / (std::string(p) + ".svg"));
    EXPECT_NE(svg.find("<svg"), std::string::npos) << p;
    EXPECT_EQ(svg, read_file(dir / "b" / (std::string(p) + ".svg"))) << p;
  }
}

TEST_F(Plot, WithoutDistancesDrawsSurvivalAndOutcomesOnly) {
  const fs::path dir = fresh_dir("plot_report_only");
  const Completed c = plot({}, dir);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_TRUE(fs::exists(dir / "survival.png"));
  EXPECT_TRUE(fs::exists(dir / "outcomes.png"));
  EXPECT_FALSE(fs::exists(dir / "distances_12.png"));
}

// Groups of the given kind of matplotlib collection in an SVG picture.
int collections(const std::string& svg, const std::string& kind) {
  int n = 0;
  // The quote before the kind and the underscore after it tie the match to a whole id prefix: ids
  // PolyCollection_1 to PolyCollection_3 give 3. Searching on from at + 1 counts each id once.
  for (std::size_t at = svg.find("id=\"" + kind + "_"); at != std::string::npos;
       at = svg.find("id=\"" + kind + "_", at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(Plot, TheTrialCountGivesBandsAndErrorBars) {
  const fs::path trials = fresh_dir("plot_errors_trials");
  const fs::path summary = fresh_dir("plot_errors_summary");
  const fs::path plain = fresh_dir("plot_errors_none");
  // 30 is the count the shared run was made with, so these pictures must equal those drawn from
  // its summary.
  const Completed by_trials = plot({"--format", "svg", "--trials", "30"}, trials);
  const Completed by_summary = plot({"--format", "svg", "--summary", (*run_dir_ / "summary.json").string()}, summary);
  const Completed without = plot({"--format", "svg"}, plain);
  for (const Completed* c : {&by_trials, &by_summary, &without}) ASSERT_EQ(c->status, 0) << c->err;
  EXPECT_EQ(by_trials.err, "");
  EXPECT_EQ(by_summary.err, "");
  // An unknown trial count is no failure: the status is 0 and the pictures are drawn, with this
  // note on stderr.
  EXPECT_EQ(without.err,
            "radsim plot: no error bars: the number of trials is not known (give --trials N or --summary FILE)\n");
  for (const char* p : {"survival.svg", "outcomes.svg"}) {
    EXPECT_EQ(read_file(summary / p), read_file(trials / p)) << p;  // the summary's count is the run's
  }
  // A band around each of the three curves, a set of error bars on the outcomes.
  EXPECT_EQ(collections(read_file(trials / "survival.svg"), "PolyCollection"), 3);
  EXPECT_EQ(collections(read_file(trials / "outcomes.svg"), "LineCollection"), 1);
  // The control for the counts above: without a trial count neither collection appears, so those
  // found there come from the bands and bars and not from axes or curves.
  EXPECT_EQ(collections(read_file(plain / "survival.svg"), "PolyCollection"), 0);
  EXPECT_EQ(collections(read_file(plain / "outcomes.svg"), "LineCollection"), 0);
  // The count sets the width: another count, other pictures.
  const fs::path more = fresh_dir("plot_errors_more");
  // The report is unchanged and --trials is taken at its word, so only the width of the bands can
  // make the pictures differ.
  ASSERT_EQ(plot({"--format", "svg", "--trials", "3000"}, more).status, 0);
  EXPECT_NE(read_file(more / "survival.svg"), read_file(trials / "survival.svg"));
}

// Checked before the interpreter starts: these need no matplotlib.
class PlotRefuses : public Plot {
  bool needs_matplotlib() const override { return false; }
};

TEST_F(PlotRefuses, BadReportWithTheLineAtFault) {
  const std::string report = read_file(*run_dir_ / "report.txt");
  const std::size_t line57 = [&] {
    std::size_t pos = 0;
    for (int i = 1; i < 57; ++i) pos = report.find('\n', pos) + 1;
    return pos;
  }();
  struct Case {
    std::string text, message;
  };
  // Three cuts around one line. Thirty characters without a line end are a truncated line; with a
  // line end they are a complete line of the wrong length, 30 against 4 x 15 = 60 or 6 x 15 = 90.
  // A cut on the boundary leaves 56 good lines, so the fault is put at the last of them.
  const std::vector<Case> cases = {
      {report.substr(0, line57 + 30), "report.txt: line 57: the file ends inside this line (truncated)"},
      {report.substr(0, line57 + 30) + "\n",
       "report.txt: line 57: expected 4 fields of 15 characters (a survival line) or 6 (the outcome "
       "line), found 30 characters"},
      {report.substr(0, line57), "report.txt: line 56: the report ends without its outcome line"},
  };
  for (const Case& c : cases) {
    const fs::path dir = fresh_dir("plot_bad_report");
    write_file(dir / "report.txt", c.text);
    const Completed r = run_cli({"plot", "report.txt", "--out", "pictures"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("radsim plot: " + c.message, 0), 0u) << r.err;
    // The first line end is also the last character, so the message is a single line. The prefix
    // check above is what rules out an empty one.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "pictures"));
  }
}

TEST_F(PlotRefuses, BadDistanceFileOrMissingFileOrBadOption) {
  const fs::path dir = fresh_dir("plot_bad_distances");
  const std::string rd13 = read_file(*run_dir_ / "rd13_001.out");
  // The first distance file is intact, so the refusal has to come from the second.
  write_file(dir / "rd12_001.out", read_file(*run_dir_ / "rd12_001.out"));
  // The 166 characters are the last line with its line end. The cut falls on a line boundary, so
  // the file counts as too short, not as truncated inside a line.
  write_file(dir / "rd13_001.out", rd13.substr(0, rd13.size() - 166));  // last line lost
  Completed r = plot({"--distances", dir.string()}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("rd13_001.out: line 10001: the file ends after 10000 lines"), std::string::npos)
      << r.err;

  // Called directly because plot() puts the good report in front of the options.
  r = run_cli({"plot", "no_such_report.txt"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "radsim plot: no_such_report.txt: No such file or directory\n");

  r = plot({"--distances", (dir / "nowhere").string()}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nowhere/rd12_001.out: No such file or directory"), std::string::npos) << r.err;

  // Misuse of the command line exits with 2, against 1 for a file that is missing or bad, and the
  // message names the option.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--format", "gif"}, std::vector<std::string>{"--colour", "red"}}) {
    r = plot(bad, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(bad[0]), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  r = run_cli({"plot"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("REPORT"), std::string::npos) << r.err;
}

TEST_F(PlotRefuses, SummaryThatCannotGiveTheTrialCount) {
  const fs::path dir = fresh_dir("plot_bad_summary");
  std::string other = read_file(*run_dir_ / "summary.json");
  const std::string key = "\"pair_reaction\": ";
  const std::size_t value = other.find(key) + key.size();
  // Replaces the text between the key and the next comma. No run of 30 trials has the fraction
  // 0.125, since 0.125 x 30 = 3.75 is not a whole count, so the value is sure to differ from the
  // report's.
  other.replace(value, other.find(',', value) - value, "0.125");  // the fraction of another run
  write_file(dir / "other.json", other);
  // The first 200 characters leave the JSON object unclosed, so it fails to parse; list.json below
  // parses but is not an object.
  write_file(dir / "cut.json", read_file(*run_dir_ / "summary.json").substr(0, 200));
  write_file(dir / "list.json", "[1, 2, 3]\n");
  struct Case {
    std::string file, message;
  };
  const std::vector<Case> cases = {
      {"other.json", "other.json: not the summary of the run in the report (outcome fraction pair_reaction differs)"},
      {"cut.json", "cut.json: not a JSON run summary of radsim run --summary"},
      {"list.json", "list.json: not a run summary (no trials_run or outcome_fractions)"},
      {"missing.json", "missing.json: No such file or directory"},
  };
  for (const Case& c : cases) {
    const Completed r = plot({"--summary", c.file, "--out", "pictures"}, dir);
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "radsim plot: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(dir / "pictures")) << c.file;
  }
  // The last pair is refused for giving the count twice: other.json alone would exit with 1, as
  // above, but the clash of options gives 2.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--trials", "0"}, std::vector<std::string>{"--trials", "many"},
        std::vector<std::string>{"--trials", "30", "--summary", "other.json"}}) {
    const Completed r = plot(bad, dir);
    EXPECT_EQ(r.status, 2) << bad[1];
    EXPECT_NE(r.err.find("--trials"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "pictures"));
  }
}

}  // namespace
}  // namespace radsim::test

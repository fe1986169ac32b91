// A command stopped by a signal ends its plotting process and waits for it,
// leaves no picture half written, says in one line how to go on, and ends
// by that signal; a sweep stopped at its pictures goes on with --resume.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "support.hpp"

namespace radsim::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Waits (at most 60 s) until path exists.
bool appears(const fs::path& path) {
  for (int i = 0; i < 6000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

bool no_temporary_in(const fs::path& dir) {
  for (const std::string& name : entries(dir)) {
    if (name.find(".tmp") != std::string::npos) return false;
  }
  return true;
}

TEST(StoppedCommands, PlotEndsItsPlottingProcessFirst) {
  const fs::path dir = fresh_dir("stopped_plot");
  const Completed run = run_cli({"run", "near", "--trials", "20", "--steps", "2000"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  write_file(dir / "report.txt", run.out);
  Child plot(RADSIM_CLI, {"plot", "report.txt", "--distances", ".", "--out", "p", "--trials", "20"}, dir);
  // Stopped as the first of its four pictures is being written (its
  // temporary file, or the picture itself, is there), so that three are
  // still to be drawn however fast the plotting goes and however late
  // this process sees the file.
  bool started = false;
  for (int i = 0; i < 6000 && !started; ++i) {
    started = fs::is_directory(dir / "p") && !entries(dir / "p").empty();
    if (!started) std::this_thread::sleep_for(milliseconds(2));
  }
  ASSERT_TRUE(started);
  ::kill(plot.pid(), SIGTERM);
  EXPECT_EQ(plot.wait_at_most(seconds(60)), 128 + SIGTERM);
  EXPECT_NE(plot.err().find("radsim plot: stopped by SIGTERM; the plotting process ended with it"),
            std::string::npos)
      << plot.err();
  // Nothing is drawn once radsim has ended: its plotting process ended first.
  const std::vector<std::string> left = entries(dir / "p");
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_EQ(entries(dir / "p"), left);
  EXPECT_LT(left.size(), 4u) << "the stop came after the last picture";
  EXPECT_TRUE(no_temporary_in(dir / "p"));
}

TEST(StoppedCommands, ASweepStoppedAtItsPicturesSaysHowToGoOn) {
  const fs::path dir = fresh_dir("stopped_sweep_pictures");
  Child sweep(RADSIM_CLI,
              {"sweep", "near", "--trials", "2", "--steps", "200", "--vary", "target.radius_nm=1,2", "--out", "sw"},
              dir);
  ASSERT_TRUE(appears(dir / "sw" / "plots"));
  ::kill(sweep.pid(), SIGTERM);
  EXPECT_EQ(sweep.wait_at_most(seconds(60)), 128 + SIGTERM);
  EXPECT_NE(sweep.err().find("radsim sweep: stopped by SIGTERM; the plotting process ended with it, leaving no "
                             "picture half written; radsim sweep --resume sw draws the pictures"),
            std::string::npos)
      << sweep.err();
  EXPECT_TRUE(no_temporary_in(dir / "sw" / "plots"));
  const Completed resumed = run_cli({"sweep", "--resume", "sw"}, dir);
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_GT(fs::file_size(dir / "sw" / "plots" / "outcome_fractions.png"), 0u);
}

}  // namespace
}  // namespace radsim::test

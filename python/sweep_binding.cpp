// radsim._radsim.SweepJob: the plan and points of a sweep as radsim sweep
// forms them (studies/sweep_plan.hpp), each point run in memory as
// radsim.run runs one, and the sweep's tables (sweep.json, sweep.csv)
// formed from the points' summaries by the functions that write the
// command's, so that a point and the tables are the command's.
#include <pybind11/stl.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bindings.hpp"
#include "studies/sweep.hpp"
#include "studies/sweep_plan.hpp"

namespace py = pybind11;

namespace radsim::python {

namespace {

using nlohmann::ordered_json;

class SweepJob {
 public:
  // axes: (key, text) with the text of --vary KEY=TEXT (a list V1,V2,... or
  // a range START:STOP:COUNT[:log]), or (key, [texts]) with each value as
  // the text --set KEY=VALUE reads.
  SweepJob(const Model& model, const std::vector<std::pair<std::string, py::object>>& axes, int32_t threads,
           const std::string& gaussian_table, const py::object& goal) {
    plan_.base = run_config(model, threads, gaussian_table, goal);
    plan_.pictures = "none";  // Python draws its own
    for (const auto& [key, values] : axes) {
      SweepAxis axis;
      std::string e;
      if (py::isinstance<py::str>(values)) {
        e = parse_vary(key + "=" + values.cast<std::string>(), axis);
      } else {
        e = values_axis(key, values.cast<std::vector<std::string>>(), axis);
      }
      if (!e.empty()) throw py::value_error("--vary: " + e);
      plan_.axes.push_back(std::move(axis));
    }
    if (const std::string e = sweep_points(plan_, points_); !e.empty()) throw py::value_error(e);
  }

  std::size_t size() const { return points_.size(); }

  // Point k's name ("001") and its model.
  std::string name(std::size_t k) const { return point(k).name; }
  Model model(std::size_t k) const { return point(k).cfg.model; }

  py::dict run_point(std::size_t k, const py::object& progress) const { return run_to_python(point(k).cfg, progress); }

  // Readies dir as radsim sweep --out DIR does and writes the plan.
  void begin(const std::string& dir) const {
    if (const std::string e = begin_sweep_dir(plan_, points_, dir, "radsim"); !e.empty()) throw py::value_error(e);
  }

  // sweep.json with the results and sweep.csv, from the summaries of every
  // point in order; written into dir as well when it is not None.
  std::pair<std::string, std::string> results(const std::vector<std::string>& summary_texts,
                                              const py::object& dir) const {
    if (summary_texts.size() != points_.size()) throw py::value_error("a summary for every point is needed");
    std::vector<ordered_json> summaries;
    for (const std::string& t : summary_texts) summaries.push_back(ordered_json::parse(t));
    if (!dir.is_none()) {
      const std::string e = write_sweep_results(plan_, points_, summaries, dir.cast<std::string>());
      if (!e.empty()) throw std::runtime_error("radsim: " + e);
    }
    return {sweep_results_json(plan_, points_, summaries).dump(2) + "\n", sweep_csv(plan_, points_, summaries)};
  }

 private:
  const SweepPoint& point(std::size_t k) const {
    if (k >= points_.size()) throw py::index_error("no point " + std::to_string(k));
    return points_[k];
  }

  SweepPlan plan_;
  std::vector<SweepPoint> points_;
};

}  // namespace

void bind_sweep(py::module_& m) {
  py::class_<SweepJob>(m, "SweepJob", "The points of a sweep, as radsim sweep forms them; radsim.sweep runs it.")
      .def(py::init<const Model&, const std::vector<std::pair<std::string, py::object>>&, int32_t,
                    const std::string&, const py::object&>(),
           py::arg("model"), py::arg("axes"), py::arg("threads"), py::arg("gaussian_table"), py::arg("goal"))
      .def("__len__", &SweepJob::size, "The number of points.")
      .def("name", &SweepJob::name, py::arg("k"), "The directory name of point k (\"001\", ...).")
      .def("model", &SweepJob::model, py::arg("k"), "The model of point k.")
      .def("run_point", &SweepJob::run_point, py::arg("k"), py::arg("progress"),
           "Runs point k as run_model runs a model; the same texts and arrays.")
      .def("begin", &SweepJob::begin, py::arg("dir"),
           "Readies dir as radsim sweep --out DIR does (refusing one with a sweep) and writes the plan.")
      .def("results", &SweepJob::results, py::arg("summaries"), py::arg("dir"),
           "(sweep.json, sweep.csv) of the points' summary texts, written into dir unless it is None.");
}

}  // namespace radsim::python

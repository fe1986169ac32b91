// The compiled part of the Python module radsim (_radsim): the model, the
// run and the sweep, each bound in a file of its own. The Python files of
// the package (radsim/*.py) give them their final form and their
// docstrings.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "model/model.hpp"
#include "engines/run_config.hpp"

namespace radsim::python {

void bind_model(pybind11::module_& m);
void bind_run(pybind11::module_& m);
void bind_sweep(pybind11::module_& m);

// The configuration of a run of model on `threads` threads, the Gaussian
// table "auto", "yes" or "no", and the precision goal None or (standard
// error, check every, outcome names). Raises ValueError with the command
// line's message for a bad value.
RunConfig run_config(const Model& model, int32_t threads, const std::string& gaussian_table,
                     const pybind11::object& goal);

// Runs cfg (its model checked, its mode-4 table read) on threads of its
// own, the calling thread watching for signals and calling
// progress(trials_done, trials_total) (None: no calls); returns the texts
// of the command's files and the arrays read from them, or raises what a
// signal handler or the callback raised once the run has stopped.
pybind11::dict run_to_python(const RunConfig& cfg, const pybind11::object& progress);

}  // namespace radsim::python

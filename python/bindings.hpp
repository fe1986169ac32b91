// The compiled part of the Python module radsim (_radsim): the model and
// the run, each bound in a file of its own. The Python files of the
// package (radsim/*.py) give them their final form and their docstrings.
#pragma once

#include <pybind11/pybind11.h>

namespace radsim::python {

void bind_model(pybind11::module_& m);
void bind_run(pybind11::module_& m);

}  // namespace radsim::python

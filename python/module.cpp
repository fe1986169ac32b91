#include "bindings.hpp"

PYBIND11_MODULE(_radsim, m) {
  m.doc() = "The engine of radsim, bound for the Python package radsim (import radsim, not this).";
  radsim::python::bind_model(m);
  radsim::python::bind_run(m);
  radsim::python::bind_sweep(m);
}

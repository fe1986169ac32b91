// radsim.Model: the model of a run (model/model.hpp) with its named keys,
// read, set and checked by the functions the command line uses, so that a
// value means the same and a bad one is refused with the same message.
#include <Python.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "model/model.hpp"
#include "model/model_checks.hpp"
#include "model/model_keys.hpp"
#include "model/run_file.hpp"
#include "model/shipped_chemistry.hpp"

namespace py = pybind11;

namespace radsim::python {

namespace {

// A Python value as a key reads it. A str is read as the text of
// --set KEY=VALUE is ("3e8", "none", "per-trial"), so that it is accepted
// and refused exactly as on the command line; bool, int and float are
// typed values, as in a run file; a list or tuple is a list of them. numpy
// scalars and arrays count as the Python values of their tolist().
KeyValue key_value_of(const py::handle& v, const std::string& key) {
  if (py::isinstance<py::bool_>(v)) return KeyValue{v.cast<bool>()};
  if (py::isinstance<py::str>(v)) return KeyValue{KeyValue::Text{v.cast<std::string>()}};
  if (PyLong_Check(v.ptr())) {
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    // Beyond 64 bits signed (a seed above 2^63 - 1): its digits, which
    // the seed reads as the command line does.
    if (overflow != 0) return KeyValue{KeyValue::Text{py::str(v).cast<std::string>()}};
    return KeyValue{static_cast<int64_t>(x)};
  }
  if (PyFloat_Check(v.ptr())) return KeyValue{PyFloat_AsDouble(v.ptr())};
  if (py::isinstance<py::list>(v) || py::isinstance<py::tuple>(v)) {
    std::vector<KeyValue> list;
    for (const py::handle item : v) list.push_back(key_value_of(item, key));
    return KeyValue{std::move(list)};
  }
  if (PyObject_HasAttrString(v.ptr(), "tolist")) return key_value_of(v.attr("tolist")(), key);
  throw py::type_error(key + ": a value of type " + py::str(py::type::handle_of(v).attr("__name__")).cast<std::string>() +
                       " is none of bool, int, float, str or a list of them");
}

py::object python_value(const KeyValue& value) {
  struct Converter {
    py::object operator()(bool b) const { return py::bool_(b); }
    py::object operator()(int64_t i) const { return py::int_(i); }
    py::object operator()(double d) const { return py::float_(d); }
    py::object operator()(const std::string& s) const { return py::str(s); }
    py::object operator()(const std::vector<KeyValue>& items) const {
      py::list out;
      for (const KeyValue& item : items) out.append(python_value(item));
      return out;
    }
    // A key's get never gives a text.
    py::object operator()(const KeyValue::Text& t) const { return py::str(t.text); }
  };
  return std::visit(Converter{}, value.v);
}

// radsim.UnknownKeyError: both a KeyError (what model[key] has raised) and
// a ValueError (what model.set has raised and docs/PYTHON.md names), its
// str the message itself, as a ValueError's is.
py::handle unknown_key_error;

void make_unknown_key_error(py::module_& m) {
  PyObject* bases = PyTuple_Pack(2, PyExc_KeyError, PyExc_ValueError);
  PyObject* dict = PyDict_New();
  PyObject* str = PyObject_GetAttrString(PyExc_BaseException, "__str__");
  PyDict_SetItemString(dict, "__str__", str);
  PyDict_SetItemString(dict, "__module__", py::str("radsim").ptr());
  unknown_key_error = PyErr_NewExceptionWithDoc(
      "radsim.UnknownKeyError",
      "A name that is no key of the model: both a KeyError and a ValueError, its message naming the "
      "nearest known key.",
      bases, dict);
  Py_DECREF(str);
  Py_DECREF(dict);
  Py_DECREF(bases);
  if (!unknown_key_error) throw py::error_already_set();
  m.attr("UnknownKeyError") = unknown_key_error;
}

[[noreturn]] void raise_unknown_key(const std::string& key) {
  PyErr_SetString(unknown_key_error.ptr(), unknown_key_problem(key).c_str());
  throw py::error_already_set();
}

// A key as Python gives it: a str, or TypeError.
std::string key_name(const py::object& key) {
  if (!py::isinstance<py::str>(key)) {
    throw py::type_error("a key of the model is a str (\"target.radius_nm\"), not " +
                         py::str(py::type::handle_of(key).attr("__name__")).cast<std::string>());
  }
  return key.cast<std::string>();
}

void set_key(Model& m, const py::object& key_object, const py::object& value) {
  const std::string key = key_name(key_object);
  if (find_model_key(key) == nullptr) raise_unknown_key(key);
  if (const std::string e = set_model_key(m, key, key_value_of(value, key)); !e.empty()) throw py::value_error(e);
}

py::object get_key(const Model& m, const py::object& key_object) {
  const std::string key = key_name(key_object);
  const ModelKey* k = find_model_key(key);
  if (k == nullptr) raise_unknown_key(key);
  const KeyValue v = k->get(m);
  // A seed above 2^63 - 1 is held as its digits (TOML has no larger
  // integer); in Python it is an int like any other seed.
  if (key == "run.seed" && std::holds_alternative<std::string>(v.v)) return py::int_(py::str(std::get<std::string>(v.v)));
  return python_value(v);
}

Model variant_model(const py::object& name_object) {
  if (!py::isinstance<py::str>(name_object)) {
    throw py::type_error("variant: far, mid or near, a str, not " +
                         py::str(py::type::handle_of(name_object).attr("__name__")).cast<std::string>());
  }
  const std::string name = name_object.cast<std::string>();
  if (is_shipped_chemistry(name)) {
    // The chemistry radsim ships under that name, read as its run file.
    Model m;
    if (const std::string e = read_shipped_chemistry(name, m); !e.empty()) throw py::value_error(e);
    return m;
  }
  const std::optional<Variant> v = variant_by_name(name);
  if (!v) throw py::value_error("\"" + name + "\" is no variant: far, mid or near (or water, a shipped chemistry)");
  return Model::for_variant(*v);
}

// A path, or the text of a run file: a str with a line break or an "="
// is the text (no run file is without "base = ..."), any other a path.
Model model_from_toml(const py::object& source) {
  Model m;
  std::string e;
  if (py::isinstance<py::str>(source)) {
    const std::string s = source.cast<std::string>();
    if (s.find('\n') != std::string::npos || s.find('=') != std::string::npos) {
      e = read_run_file_text(s, "<run file text>", m);
    } else {
      e = read_run_file(s, m);
    }
  } else if (PyObject_HasAttrString(source.ptr(), "__fspath__")) {
    const py::object path = py::module_::import("os").attr("fsdecode")(source);
    e = read_run_file(path.cast<std::string>(), m);
  } else {
    // bytes too: a run file's text is a str, and bytes as a path would
    // take a text for a file name.
    throw py::type_error("from_toml: a path (str or os.PathLike) or the text of a run file (str), not " +
                         py::str(py::type::handle_of(source).attr("__name__")).cast<std::string>());
  }
  if (!e.empty()) throw py::value_error(e);
  return m;
}

std::string model_toml(const Model& m) {
  return run_file_text(m, "radsim run file, written by the Python module radsim.\n"
                          "Run it with: radsim run --model FILE, or radsim.Model.from_toml(FILE)");
}

// "radsim.Model('near', target.radius_nm=2.0)": the base and every key
// whose value is not the base variant's.
std::string model_repr(const Model& m) {
  const Model base = Model::for_variant(*variant_by_name(m.base));
  std::string out = "radsim.Model('" + m.base + "'";
  for (const ModelKey& k : model_keys()) {
    const KeyValue v = k.get(m);
    if (!same_value(v, k.get(base))) out += ", " + k.name + "=" + toml_text(v);
  }
  return out + ")";
}

}  // namespace

void bind_model(py::module_& m) {
  make_unknown_key_error(m);
  py::class_<Model>(m, "Model", R"doc(
The model of a run: every constant of the physics, the run's size, its
random streams and what it records, each a named key with its unit
("target.radius_nm", "species.oh.diffusion_m2_per_s", "run.trials", ...).
The keys are those of run files and of `radsim run --set KEY=VALUE`
(docs/MODEL.md; `Model.keys()` lists them, `to_toml()` shows every one
with its unit and what it does).

Make one with Model.variant("far"|"mid"|"near") or Model.from_toml(...),
change keys with model.set(key, value) or model[key] = value, read them
with model[key]. A value is checked as the command line checks it; a bad
value raises ValueError with the command line's message, an unknown key
radsim.UnknownKeyError (both a KeyError and a ValueError), a key or value
of the wrong type TypeError.
)doc")
      .def(py::init(&variant_model), py::arg("variant") = "far", "The same as Model.variant(variant).")
      .def_static("variant", &variant_model, py::arg("name"), R"doc(
The model of one of the three programs: "far" (site 6 nm from the target
axis, OH scavenged at 3e8 per second), "mid" (4 nm, 1e9 per second, no
distance files) or "near" (1.2 nm, no scavenging), every key at the
program's value; or "water", the chemistry of water radiolysis radsim
ships (chemistry/water.toml, docs/WATER.md), as its run file reads.
)doc")
      .def_static("from_toml", &model_from_toml, py::arg("path_or_text"), R"doc(
The model of a run file (TOML: base = "far", then any keys in their
tables), as `radsim run --model FILE` reads it. path_or_text is a path
(str or os.PathLike) or the text of the file itself: a str holding a line
break or an "=" is taken as the text. Raises ValueError with the command
line's message (a TOML syntax error with line and column, an unknown key
with the nearest known one, a value out of range, a file that cannot be
read or is a directory); anything else (bytes among them) raises
TypeError. The keys are checked one by one; how they go together (OH and
H3O+ both charged, adaptive stepping in the single stream) is checked
when the model runs, after the options of radsim.run are set (check()).
)doc")
      .def("set", &set_key, py::arg("key"), py::arg("value"), R"doc(
Sets one key: model.set("target.radius_nm", 2.0). A str value is read as
`--set KEY=VALUE` reads its text ("none", "per-trial", "3e8"); bool, int,
float and lists of them as the values of a run file. Raises ValueError
with the message of `radsim run --set` (without its "radsim: --set: ")
for a value the key refuses, radsim.UnknownKeyError (a ValueError and a
KeyError) with that message for an unknown key; the model is then
unchanged.
)doc")
      .def("__setitem__", &set_key, py::arg("key"), py::arg("value"), "The same as set(key, value).")
      .def("__getitem__", &get_key, py::arg("key"), R"doc(
The value of a key as a run file holds it: bool, int, float, str ("none",
"time-dependent", "single", ...) or a list. An unknown key raises
radsim.UnknownKeyError (a KeyError and a ValueError) naming the nearest
known one.
)doc")
      .def("__contains__",
           [](const Model&, const py::object& key) {
             return py::isinstance<py::str>(key) && find_model_key(key.cast<std::string>()) != nullptr;
           })
      .def_static(
          "keys",
          [] {
            std::vector<std::string> names;
            for (const ModelKey& k : model_keys()) names.push_back(k.name);
            return names;
          },
          "Every key of the model, in the order of a run file.")
      .def_property_readonly("base", [](const Model& self) { return self.base; },
                             "The variant whose values the model started from: far, mid or near.")
      .def("to_toml", &model_toml, R"doc(
The complete run file of the model, as `radsim model show` writes one:
every key in its table with its unit and a line on what it does, each
value written so that it reads back to the same double. Model.from_toml
of it gives this model again.
)doc")
      .def("check", [](const Model& self) { return check_model(self); },
           "\"\" when the model can run, otherwise the one line radsim run would refuse it with.")
      .def("copy", [](const Model& self) { return Model(self); }, "An independent copy.")
      .def("__copy__", [](const Model& self) { return Model(self); })
      .def("__deepcopy__", [](const Model& self, const py::dict&) { return Model(self); }, py::arg("memo"))
      .def("__eq__", [](const Model& a, const Model& b) { return a == b; }, py::is_operator())
      .def("__repr__", &model_repr)
      // Pickled as its run file, which reads back to the same model.
      .def(py::pickle([](const Model& self) { return model_toml(self); },
                      [](const std::string& text) { return model_from_toml(py::str(text)); }));
}

}  // namespace radsim::python

// What a run measures: a set of observables, each fed by the record of
// every finished trial (records/trial_record.hpp) in trial order.
//
// An observable adds trials, forms its values, saves its part of a run
// record (a partial run, a checkpoint, a chunk of an MPI run) and adds the
// trials such a part holds, writes its part of the run summary, and hands
// its arrays to Python. A model names its observables (TrialModel); a new
// model adds observables of its own without touching these.
//
// Every observable keeps integer counts, which do not depend on the order
// in which trials are added, and forms its doubles from them once at the
// end (finish): so a run's values are the same bits whatever threads,
// processes or merged parts ran its trials. Where order does matter (a
// survival row held at 0, observables/species_survival.hpp) the
// observable says so and keeps what it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "records/trial_record.hpp"

namespace radsim {

// An array of an observable's values with its shape (first index slowest).
struct NamedArray {
  std::string name;
  std::vector<std::size_t> shape;
  std::vector<double> values;
};

class Observable {
 public:
  explicit Observable(std::string name) : name_(std::move(name)) {}
  virtual ~Observable() = default;
  Observable& operator=(const Observable&) = delete;

  const std::string& name() const { return name_; }

  // The same observable with no trial in it.
  virtual std::unique_ptr<Observable> fresh() const = 0;
  // A copy of it, trials and all.
  virtual std::unique_ptr<Observable> clone() const = 0;
  // From now on it keeps what a record of its trials needs that its counts
  // do not hold (the removals of each trial in order); before save().
  virtual void keep_trials() {}
  // Adds the next finished trial of a run of ntrial trials.
  virtual void add(const TrialRecord& r, int32_t ntrial) = 0;
  // Forms its values from its counts, each trial weighing 1.0 / ntrial.
  // May be called again after more trials.
  virtual void finish(int32_t ntrial) = 0;

  // Its keys of a run record, holding every trial added.
  virtual void save(nlohmann::json& record) const = 0;
  // What is wrong with its keys of a record said to hold `trials` trials,
  // or "" (the record comes from a file or another process).
  virtual std::string check_saved(const nlohmann::json& record, int64_t trials) const = 0;
  // Adds the trials of a checked record, which follow those already in.
  virtual void add_saved(const nlohmann::json& record, int32_t ntrial) = 0;

  // Its part of the run summary, after finish(); trials_run: the trials
  // its fractions are of.
  virtual void summarise(nlohmann::ordered_json& summary, int64_t trials_run) const {
    (void)summary;
    (void)trials_run;
  }
  // Its values as arrays, after finish().
  virtual std::vector<NamedArray> arrays() const { return {}; }
  // The largest standard error so far of the quantity called `quantity`
  // (one of its rows, over every report time), from its counts: what a
  // precision goal on that quantity reads; none when it has no such
  // quantity or too few trials to tell.
  virtual std::optional<double> standard_error_of(const std::string& quantity) const {
    (void)quantity;
    return std::nullopt;
  }
  // Whether it has a quantity of that name.
  virtual bool has_quantity(const std::string& quantity) const {
    (void)quantity;
    return false;
  }

 protected:
  Observable(const Observable&) = default;

 private:
  std::string name_;
};

// The observables of a run, in the order their summary parts are written.
class Observables {
 public:
  Observables() = default;
  Observables(Observables&&) = default;
  Observables& operator=(Observables&&) = default;
  Observables(const Observables& o);
  Observables& operator=(const Observables& o);

  template <class T>
  T& add_observable(std::unique_ptr<T> o) {
    T& ref = *o;
    items_.push_back(std::move(o));
    return ref;
  }

  // The same observables with no trial in them.
  Observables fresh() const;
  void keep_trials();
  void add(const TrialRecord& r, int32_t ntrial);
  void finish(int32_t ntrial);
  void save(nlohmann::json& record) const;
  std::string check_saved(const nlohmann::json& record, int64_t trials) const;
  void add_saved(const nlohmann::json& record, int32_t ntrial);
  void summarise(nlohmann::ordered_json& summary, int64_t trials_run) const;
  std::vector<NamedArray> arrays() const;

  // The observable called name, or null.
  const Observable* find(const std::string& name) const;
  // A quantity named "<observable>.<quantity>" ("species_counts.e_aq"):
  // whether there is one, and its largest standard error so far.
  bool has_quantity(const std::string& name) const;
  std::optional<double> standard_error_of(const std::string& name) const;
  // The observable called name as a T (std::logic_error when it is not
  // there or of another kind: a model asks for its own observables).
  template <class T>
  const T& get(const std::string& name) const {
    const T* t = dynamic_cast<const T*>(find(name));
    if (t == nullptr) missing(name);
    return *t;
  }
  template <class T>
  T& get(const std::string& name) {
    return const_cast<T&>(static_cast<const Observables&>(*this).get<T>(name));
  }

  std::size_t size() const { return items_.size(); }
  const Observable& operator[](std::size_t i) const { return *items_[i]; }

 private:
  [[noreturn]] static void missing(const std::string& name);
  std::vector<std::unique_ptr<Observable>> items_;
};

// Successive sums of one weight: g[n] is 0.0 plus w added n times, one
// addition at a time, the value of a cell that counted n trials.
const std::vector<double>& weight_sums(std::vector<double>& g, double& formed_with, double w, uint64_t n);

}  // namespace radsim

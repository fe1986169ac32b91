#include "observables/observable.hpp"

#include <stdexcept>

namespace radsim {

Observables::Observables(const Observables& o) {
  for (const auto& item : o.items_) items_.push_back(item->clone());
}

Observables& Observables::operator=(const Observables& o) {
  if (this != &o) *this = Observables(o);
  return *this;
}

Observables Observables::fresh() const {
  Observables o;
  for (const auto& item : items_) o.items_.push_back(item->fresh());
  return o;
}

void Observables::keep_trials() {
  for (auto& item : items_) item->keep_trials();
}

void Observables::add(const TrialRecord& r, int32_t ntrial) {
  for (auto& item : items_) item->add(r, ntrial);
}

void Observables::finish(int32_t ntrial) {
  for (auto& item : items_) item->finish(ntrial);
}

void Observables::save(nlohmann::json& record) const {
  for (const auto& item : items_) item->save(record);
}

std::string Observables::check_saved(const nlohmann::json& record, int64_t trials) const {
  for (const auto& item : items_) {
    if (std::string e = item->check_saved(record, trials); !e.empty()) return e;
  }
  return {};
}

void Observables::add_saved(const nlohmann::json& record, int32_t ntrial) {
  for (auto& item : items_) item->add_saved(record, ntrial);
}

void Observables::summarise(nlohmann::ordered_json& summary, int64_t trials_run) const {
  for (const auto& item : items_) item->summarise(summary, trials_run);
}

std::vector<NamedArray> Observables::arrays() const {
  std::vector<NamedArray> out;
  for (const auto& item : items_) {
    for (NamedArray& a : item->arrays()) out.push_back(std::move(a));
  }
  return out;
}

const Observable* Observables::find(const std::string& name) const {
  for (const auto& item : items_) {
    if (item->name() == name) return item.get();
  }
  return nullptr;
}

namespace {

// The observable and its quantity of "<observable>.<quantity>".
std::pair<std::string, std::string> split_quantity(const std::string& name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

bool Observables::has_quantity(const std::string& name) const {
  const auto [observable, quantity] = split_quantity(name);
  const Observable* o = find(observable);
  return o != nullptr && o->has_quantity(quantity);
}

std::optional<double> Observables::standard_error_of(const std::string& name) const {
  const auto [observable, quantity] = split_quantity(name);
  const Observable* o = find(observable);
  return o != nullptr ? o->standard_error_of(quantity) : std::nullopt;
}

void Observables::missing(const std::string& name) {
  throw std::logic_error("the run has no observable \"" + name + "\" of the kind asked for");
}

const std::vector<double>& weight_sums(std::vector<double>& g, double& formed_with, double w, uint64_t n) {
  if (formed_with != w || g.empty()) {
    g.assign(1, 0.0);
    formed_with = w;
  }
  while (g.size() <= n) g.push_back(g.back() + w);
  return g;
}

}  // namespace radsim

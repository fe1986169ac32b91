// A field of the model named by its path of members, for the keys
// (model_keys.hpp): read through a const Model it gives a const reference,
// through a Model one that can be set, so a key's getter reads a const
// Model as it is.
#pragma once

#include <array>
#include <cstddef>

#include "model/model.hpp"

namespace radsim {

// m.*section.*member: Field{&Model::run, &Model::Run::trials}.
template <class Section, class T>
struct Field {
  Section Model::*section;
  T Section::*member;
  const T& operator()(const Model& m) const { return m.*section.*member; }
  T& operator()(Model& m) const { return m.*section.*member; }
};
// Spelled out for compilers without deduction for aggregates.
template <class Section, class T>
Field(Section Model::*, T Section::*) -> Field<Section, T>;

// (m.*table)[index].*member: TableField{&Model::species, 2, &Model::Species::charge}.
template <class Entry, std::size_t N, class T>
struct TableField {
  std::array<Entry, N> Model::*table;
  std::size_t index;
  T Entry::*member;
  const T& operator()(const Model& m) const { return (m.*table)[index].*member; }
  T& operator()(Model& m) const { return (m.*table)[index].*member; }
};
template <class Entry, std::size_t N, class T>
TableField(std::array<Entry, N> Model::*, std::size_t, T Entry::*) -> TableField<Entry, N, T>;

}  // namespace radsim

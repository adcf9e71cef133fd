// Criteria: immutable conditions on documents, combined without changing their
// operands. Safe to share between threads and queries.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "marl/document.h"

namespace marl {

// Answers whether a document is wanted. Runs while the engine holds its lock:
// it must not call operations of the same database.
using Predicate = std::function<bool(const Document&)>;

class Criteria {
 public:
  explicit Criteria(Predicate p);

  // Whether `doc` satisfies the condition.
  bool operator()(const Document& doc) const { return (*p_)(doc); }

  // Holds when this holds and then `other` holds (`other` is not evaluated
  // when this fails).
  Criteria andAlso(const Criteria& other) const;
  // Holds when this holds, or else when `other` holds.
  Criteria orElse(const Criteria& other) const;
  // Holds when this does not.
  Criteria negated() const;

 private:
  std::shared_ptr<const Predicate> p_;  // never null
};

// A handle on one dotted field path, made by Field.
class FieldPath {
 public:
  explicit FieldPath(std::string name) : name_(std::move(name)) {}

  // Holds for a document whose value at the path deep-equals `value` once
  // normalized; a missing path counts as null. A value that cannot be
  // normalized (NaN) selects nothing.
  Criteria eq(Json value) const;
  // Holds for a document that Has the path.
  Criteria exists() const;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

inline FieldPath field(std::string name) {
  return FieldPath(std::move(name));
}

}  // namespace marl

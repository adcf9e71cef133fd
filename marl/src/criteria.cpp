/*
 * Builds conditions as closures over shared, constant predicates. Combining or negating wraps the
 * operands' predicates in a new one, and a FieldPath turns a path into a leaf condition.
 */
#include "marl/criteria.h"

namespace marl {

Criteria::Criteria(Predicate p) : p_(std::make_shared<const Predicate>(std::move(p))) {}

Criteria Criteria::andAlso(const Criteria& other) const {
  // Captures the shared pointers rather than the Criteria objects, so the result stays valid after
  // both operands are gone.
  return Criteria([a = p_, b = other.p_](const Document& d) { return (*a)(d) && (*b)(d); });
}

Criteria Criteria::orElse(const Criteria& other) const {
  return Criteria([a = p_, b = other.p_](const Document& d) { return (*a)(d) || (*b)(d); });
}

Criteria Criteria::negated() const {
  return Criteria([a = p_](const Document& d) { return !(*a)(d); });
}

Criteria FieldPath::eq(Json value) const {
  // The value never changes, so normalizing it once gives what every
  // evaluation would.
  auto normalized = normalize(value);
  if (!normalized) return Criteria([](const Document&) { return false; });
  // The path is copied, so the condition may outlive its FieldPath.
  return Criteria([name = name_, want = std::move(*normalized)](const Document& d) {
    return deepEqual(d.get(name), want);
  });
}

Criteria FieldPath::exists() const {
  return Criteria([name = name_](const Document& d) { return d.has(name); });
}

}  // namespace marl

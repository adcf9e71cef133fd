#include "marl/criteria.h"

namespace marl {

Criteria::Criteria(Predicate p) : p_(std::make_shared<const Predicate>(std::move(p))) {}

Criteria Criteria::And(const Criteria& other) const {
  return Criteria([a = p_, b = other.p_](const Document& d) { return (*a)(d) && (*b)(d); });
}

Criteria Criteria::Or(const Criteria& other) const {
  return Criteria([a = p_, b = other.p_](const Document& d) { return (*a)(d) || (*b)(d); });
}

Criteria Criteria::Not() const {
  return Criteria([a = p_](const Document& d) { return !(*a)(d); });
}

Criteria FieldPath::Eq(Json value) const {
  // The value never changes, so normalizing it once gives what every
  // evaluation would.
  auto normalized = normalize(value);
  if (!normalized) return Criteria([](const Document&) { return false; });
  return Criteria([name = name_, want = std::move(*normalized)](const Document& d) {
    return deepEqual(d.Get(name), want);
  });
}

Criteria FieldPath::Exists() const {
  return Criteria([name = name_](const Document& d) { return d.Has(name); });
}

}  // namespace marl

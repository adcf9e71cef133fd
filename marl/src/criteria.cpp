#include "marl/criteria.h"

namespace marl {

Criteria::Criteria(predicate p) : p_(std::make_shared<const predicate>(std::move(p))) {}

Criteria Criteria::And(const Criteria& other) const {
  return Criteria([a = p_, b = other.p_](const Document& d) { return (*a)(d) && (*b)(d); });
}

Criteria Criteria::Or(const Criteria& other) const {
  return Criteria([a = p_, b = other.p_](const Document& d) { return (*a)(d) || (*b)(d); });
}

Criteria Criteria::Not() const {
  return Criteria([a = p_](const Document& d) { return !(*a)(d); });
}

Criteria field::Eq(Json value) const {
  return Criteria([name = name_, value = std::move(value)](const Document& d) {
    auto normalized = normalize(value);
    if (!normalized) return false;
    return deepEqual(d.Get(name), *normalized);
  });
}

Criteria field::Exists() const {
  return Criteria([name = name_](const Document& d) { return d.Has(name); });
}

}  // namespace marl

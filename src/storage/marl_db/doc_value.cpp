// The readable form of a stored value that this database's messages quote.
#include "storage/marl_db/marl_db.h"

#include <string>

#include "marl/document.h"

namespace cartly {

namespace {

void appendValue(std::string& out, const marl::Json& value) {
  switch (value.type()) {
    case marl::Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendValue(out, member);
      }
      out += '}';
      break;
    }
    case marl::Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ' ';
        first = false;
        appendValue(out, element);
      }
      out += ']';
      break;
    }
    case marl::Json::value_t::string:
      out += value.get_ref<const std::string&>();
      break;
    default: {
      // Numbers, booleans and null in the store's own form (5, -1.5, true, null).
      auto text = marl::encodeJson(value);
      out += text ? *text : value.dump();
      break;
    }
  }
}

}  // namespace

std::string formatDocValue(const marl::Json& value) {
  std::string out;
  appendValue(out, value);
  return out;
}

}  // namespace cartly

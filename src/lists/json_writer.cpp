#include "lists/list_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "lists/utf8.h"

// The bytes of the JSON form are fixed (member order, escaping, number form)
// and no JSON library writes exactly those, so the writer is our own.

namespace cartly {
namespace {

void appendInt(std::string& out, int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// The shortest text that reads back as the same double (std::to_chars):
// whole numbers without a fraction ("3", "-0"), others as "1.75", "1e+21",
// "1e-07". JSON has no NaN or infinity: they are written as null, which reads
// back as 0 (the databases refuse to store them, see list_json.h).
void appendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// One member after the item's others, and only for an item that has details,
// so that items without them are written as they always were.
// ,"<name>":["…",…] (texts), only when there are any, so that details
// without them are written as they were before they existed.
void appendTexts(std::string& out, std::string_view name, const std::vector<std::string>& texts) {
  if (texts.empty()) return;
  out.append(",\"");
  out.append(name);
  out.append("\":[");
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendJsonString(out, texts[i]);
  }
  out.push_back(']');
}

void appendItemDetails(std::string& out, const ItemDetails& details) {
  out.append(",\"details\":{\"id\":");
  appendJsonString(out, details.id);
  out.append(",\"quantity\":");
  appendDouble(out, details.quantity);
  out.append(",\"note\":");
  appendJsonString(out, details.note);
  out.append(",\"unitId\":");
  appendJsonString(out, details.unitId);
  out.append(",\"foodId\":");
  appendJsonString(out, details.foodId);
  out.append(",\"labelId\":");
  appendJsonString(out, details.labelId);
  out.append(",\"position\":");
  appendDouble(out, details.position);
  if (!details.stamp.empty()) {
    out.append(",\"stamp\":");
    appendJsonString(out, details.stamp);
  }
  appendTexts(out, "recipes", details.recipes);
  out.push_back('}');
}

void appendItem(std::string& out, const Item& item) {
  out.append("{\"title\":");
  appendJsonString(out, item.title);
  out.append(",\"text\":");
  appendJsonString(out, item.text);
  out.append(",\"quantity\":");
  appendInt(out, item.quantity);
  out.append(item.checked ? ",\"checked\":true" : ",\"checked\":false");
  if (item.details) appendItemDetails(out, *item.details);
  out.push_back('}');
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      size_t len;
      char32_t r = utf8::decodeRune(s.substr(i), len);
      if (r == utf8::kReplacement && len == 1) {
        flush();
        out.append("\\ufffd");
        i += 1;
        run = i;
      } else if (r == 0x2028 || r == 0x2029) {
        flush();
        out.append(r == 0x2028 ? "\\u2028" : "\\u2029");
        i += len;
        run = i;
      } else {
        i += len;
      }
      continue;
    }
    if (b >= 0x20 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
      ++i;
      continue;
    }
    flush();
    switch (b) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    ++i;
    run = i;
  }
  flush();
  out.push_back('"');
}

std::string toJson(const Item& item) {
  std::string out;
  appendItem(out, item);
  return out;
}

std::string toJson(const List& list) {
  std::string out;
  size_t estimate = 48 + list.name.size() + list.group.size();
  for (const Item& item : list.items) {
    estimate += 56 + item.title.size() + item.text.size();
    if (item.details) estimate += 160 + item.details->note.size() + item.details->stamp.size();
  }
  out.reserve(estimate);
  out.append("{\"name\":");
  appendJsonString(out, list.name);
  out.append(",\"group\":");
  appendJsonString(out, list.group);
  out.append(",\"items\":");
  if (list.nullItems && list.items.empty()) {
    out.append("null");
  } else {
    out.push_back('[');
    for (size_t i = 0; i < list.items.size(); ++i) {
      if (i > 0) out.push_back(',');
      appendItem(out, list.items[i]);
    }
    out.push_back(']');
  }
  out.append(",\"id\":");
  appendInt(out, list.id);
  if (list.details) {
    out.append(",\"details\":{\"uuid\":");
    appendJsonString(out, list.details->uuid);
    out.append(",\"createdAt\":");
    appendJsonString(out, list.details->createdAt);
    out.append(",\"marker\":");
    appendJsonString(out, list.details->marker);
    appendTexts(out, "labelOrder", list.details->labelOrder);
    out.push_back('}');
  }
  out.push_back('}');
  return out;
}

}  // namespace cartly

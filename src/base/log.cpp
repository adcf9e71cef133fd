#include "base/log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace cartly {
namespace {

struct Logger {
  std::mutex mu;
  std::vector<std::string> secrets;
  std::function<void(const std::string&)> sink;
};

Logger& logger() {
  static Logger* l = new Logger();  // never destroyed: threads may log during exit
  return *l;
}

void redact(std::string& line, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    for (size_t pos = line.find(s); pos != std::string::npos; pos = line.find(s, pos + 4)) {
      line.replace(pos, s.size(), "****");
    }
  }
}

}  // namespace

namespace {

// Characters that end a URL written in a message: white space, quotes and
// angle brackets. Anything else may belong to a password typed unencoded.
bool endsUrl(char c) {
  return std::string_view("\"' \t\r\n<>").find(c) != std::string_view::npos;
}

bool schemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Where the user-info part of the address `s` (what follows "scheme://", or a
// whole word without a scheme) ends: the position of its '@', or npos. The
// authority ends at the first '/', '?' or '#'; an '@' inside it ends the
// user-info at the last one. A password may hold those characters unencoded,
// so when the authority has no '@' but reads "user:..." (not "host:port")
// and an '@' follows later, everything up to the last '@' is taken for
// user-info: hiding a path by mistake costs a log line its detail, showing a
// password costs more.
size_t userinfoEnd(std::string_view s) {
  const size_t authorityEnd = std::min(s.find_first_of("/?#"), s.size());
  const size_t at = s.substr(0, authorityEnd).rfind('@');
  if (at != std::string_view::npos) return at;
  const size_t colon = s.substr(0, authorityEnd).find(':');
  if (colon == std::string_view::npos) return std::string_view::npos;
  // "host:9000/...": a port, and an '@' further on is the path's or query's.
  const std::string_view afterColon = s.substr(colon + 1, authorityEnd - colon - 1);
  if (!afterColon.empty() && std::all_of(afterColon.begin(), afterColon.end(),
                                         [](char c) { return c >= '0' && c <= '9'; })) {
    return std::string_view::npos;
  }
  const size_t late = s.rfind('@');
  return late != std::string_view::npos && late >= authorityEnd ? late : std::string_view::npos;
}

// Appends `address` (no scheme) with its user-info `userinfo` hidden.
void appendHidden(std::string& out, std::string_view userinfo, std::string_view rest,
                  UrlCredentials how) {
  if (how == UrlCredentials::kMaskPassword) {
    const size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) {
      out.append("****");
    } else {
      out.append(userinfo.substr(0, colon + 1)).append("****");
    }
    out.push_back('@');
  }
  out.append(rest);
}

// One word of a message (no white space, quotes or angle brackets) with the
// credentials of the addresses in it hidden.
void redactWord(std::string_view word, UrlCredentials how, std::string& out) {
  const size_t scheme = word.find("://");
  if (scheme == std::string_view::npos) {
    // Without a scheme only "user:password@host" counts as an address: a
    // user name alone before an '@' reads as an e-mail address, and stays.
    const size_t at = userinfoEnd(word);
    const bool hostFollows =
        at != std::string_view::npos && at + 1 < word.size() &&
        (std::isalnum(static_cast<unsigned char>(word[at + 1])) || word[at + 1] == '[');
    if (!hostFollows || word.substr(0, at).find(':') == std::string_view::npos) {
      out.append(word);
      return;
    }
    appendHidden(out, word.substr(0, at), word.substr(at + 1), how);
    return;
  }
  const size_t start = scheme + 3;
  // A second address in the same word starts with the scheme before its "://".
  size_t end = word.size();
  if (size_t next = word.find("://", start); next != std::string_view::npos) {
    end = next;
    while (end > start && schemeChar(word[end - 1])) --end;
  }
  out.append(word.substr(0, start));
  std::string_view address = word.substr(start, end - start);
  const size_t at = userinfoEnd(address);
  if (at == std::string_view::npos) {
    out.append(address);
  } else {
    appendHidden(out, address.substr(0, at), address.substr(at + 1), how);
  }
  if (end < word.size()) redactWord(word.substr(end), how, out);
}

}  // namespace

std::string redactCredentials(std::string_view text, UrlCredentials how) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (endsUrl(text[pos])) {
      out.push_back(text[pos++]);
      continue;
    }
    size_t end = pos;
    while (end < text.size() && !endsUrl(text[end])) ++end;
    redactWord(text.substr(pos, end - pos), how, out);
    pos = end;
  }
  return out;
}

void logLine(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(prefix, n);
  line.append(redactCredentials(text));
  line.push_back('\n');

  Logger& l = logger();
  std::lock_guard lock(l.mu);
  redact(line, l.secrets);
  if (l.sink) {
    l.sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void registerSecret(std::string secret) {
  if (secret.size() < kMinSecretSize) return;
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  for (const auto& s : l.secrets) {
    if (s == secret) return;
  }
  l.secrets.push_back(std::move(secret));
}

void setLogSink(std::function<void(const std::string&)> sink) {
  Logger& l = logger();
  std::lock_guard lock(l.mu);
  l.sink = std::move(sink);
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `s` with every %XX decoded, and '+' read as a space when `plusIsSpace`.
std::string percentDecoded(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2])));
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// `s` with JSON's backslash escapes decoded wherever they stand (the text
// need not be JSON): \" \\ \/ \b \f \n \r \t and \uXXXX, pairs of
// surrogates joined.
std::string jsonUnescaped(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex4 = [&](size_t at) -> int64_t {
    if (at + 4 > s.size()) return -1;
    int64_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = hexDigit(s[at + k]);
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        int64_t cp = hex4(i + 1);
        if (cp < 0) {
          out.append("\\u");
          break;
        }
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 2 < s.size() && s[i + 1] == '\\' &&
            s[i + 2] == 'u') {
          int64_t low = hex4(i + 3);
          if (low >= 0xDC00 && low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        appendUtf8(out, static_cast<uint32_t>(cp));
        break;
      }
      default:
        out.push_back(c);
        break;
    }
  }
  return out;
}

// The base64 characters of `secret` that do not depend on what stands
// before or after it, when it starts `offset` bytes into an encoded text:
// enough to find it inside a longer encoded text whatever its alignment.
std::string base64Core(std::string_view secret, size_t offset, bool urlSafe) {
  static constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const char* alphabet = urlSafe ? kUrl : kStd;
  std::string bytes(offset, '\0');
  bytes.append(secret);
  const size_t firstBit = offset * 8, endBit = bytes.size() * 8;
  std::string out;
  for (size_t bit = 0; bit + 6 <= endBit; bit += 6) {
    if (bit < firstBit) continue;
    uint32_t v = 0;
    for (size_t b = bit; b < bit + 6; ++b) {
      v = (v << 1) | ((static_cast<unsigned char>(bytes[b / 8]) >> (7 - b % 8)) & 1);
    }
    out.push_back(alphabet[v]);
  }
  return out;
}

}  // namespace

bool revealsSecret(std::string_view text, std::string_view secret) {
  if (secret.empty()) return false;
  if (secret.size() < kMinSecretSize) return true;
  const std::string unescaped = jsonUnescaped(text);
  for (const std::string_view view : {text, std::string_view(unescaped)}) {
    for (const std::string& decoded :
         {std::string(view), percentDecoded(view, true), percentDecoded(view, false)}) {
      if (decoded.find(secret) != std::string::npos) return true;
    }
    for (size_t offset = 0; offset < 3; ++offset) {
      for (bool urlSafe : {false, true}) {
        if (view.find(base64Core(secret, offset, urlSafe)) != std::string_view::npos) return true;
      }
    }
  }
  return false;
}

}  // namespace cartly

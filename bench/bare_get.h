// The baseline of the network benchmarks: one GET with libcurl alone.
#pragma once

#include <curl/curl.h>

#include <string>

namespace cartly::bench {

inline size_t collectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// GETs `url` on `h` with `headers`, the answer's body into `body`; true on a
// 200.
inline bool bareGet(CURL* h, const std::string& url, curl_slist* headers, std::string& body) {
  body.clear();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  long status = 0;
  return curl_easy_perform(h) == CURLE_OK &&
         curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
}

}  // namespace cartly::bench

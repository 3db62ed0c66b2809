// curl_slist.h: the owner of a libcurl string list (request headers, resolve entries).
//
//   zel::net::slist_ptr headers;
//   zel::net::append(headers, "X-Test:1");   // throws std::bad_alloc when libcurl cannot grow it
//   curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
#pragma once
#include <memory>
#include <new>
#include <string>

#include <curl/curl.h>

namespace zel::net {

struct slist_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using slist_ptr = std::unique_ptr<curl_slist, slist_deleter>;

inline void append(slist_ptr& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    list.release();
    list.reset(grown);
}

} // namespace zel::net

/*
 * Runs NetErrorCode over a table of error domains and codes and compares each result with the
 * expected negative number, an unknown domain and a null one both giving -2.
 */
#include <gtest/gtest.h>

#include "engine/net_error.h"

namespace engine {

namespace {

TEST(NetErrorCodeTest, MapsWebKitAndGioErrors) {
  struct Case {
    const char* domain;
    int code;
    int expected;
  };
  for (const Case& c :
       {Case{"WebKitNetworkError", 302, -3}, Case{"WebKitPolicyError", 102, -3},
        Case{"WebKitNetworkError", 301, -302}, Case{"WebKitPolicyError", 101, -302},
        Case{"g-resolver-error-quark", 0, -105}, Case{"g-io-error-quark", 39, -102},
        Case{"g-io-error-quark", 1, -6}, Case{"something-else", 5, -2}, Case{nullptr, 0, -2}}) {
    // A null domain is printed as a word, since it cannot be streamed.
    EXPECT_EQ(NetErrorCode(c.domain, c.code), c.expected)
        << (c.domain ? c.domain : "null") << " " << c.code;
  }
}

}  // namespace
}  // namespace engine

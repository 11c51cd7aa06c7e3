/*
 * Checks the cookie jar through its public calls: creation order, deletion and ageing, refusals,
 * size and count limits, the round trip through text, and date parsing. Time is a plain argument,
 * so the tests move it by passing another number and need no waiting. The date tests repeat their
 * cases under several process locales, each set and restored by a scope object, and stop early
 * when a locale is not installed.
 */
#include "engine/cookie_jar.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <optional>
#include <string>

namespace engine {
namespace {

constexpr char kOrigin[] = "vokra://webapp";
constexpr int64_t kNow = 1'700'000'000;

TEST(CookieJarTest, SetReplaceAndReadInCreationOrder) {
  CookieJar jar;
  EXPECT_TRUE(jar.SetCookie(kOrigin, "a=1", kNow));
  EXPECT_TRUE(jar.SetCookie(kOrigin, " b = two ; path=/", kNow));
  EXPECT_TRUE(jar.SetCookie(kOrigin, "a=3", kNow));
  // The second "a" overwrites the first in its old place, so it still comes before b.
  EXPECT_EQ(jar.GetCookies(kOrigin, kNow), "a=3; b=two");
  EXPECT_EQ(jar.GetCookies("vokra://other", kNow), "");
}

TEST(CookieJarTest, ExpiryDeletesAndAgesOut) {
  CookieJar jar;
  jar.SetCookie(kOrigin, "a=1", kNow);
  jar.SetCookie(kOrigin, "b=2; max-age=10", kNow);
  jar.SetCookie(kOrigin, "c=3", kNow);
  // The date parses to 0, which SetCookie turns into 1 so that it counts as expired and not as a
  // session cookie.
  jar.SetCookie(kOrigin, "a=; expires=Thu, 01 Jan 1970 00:00:00 GMT", kNow);
  jar.SetCookie(kOrigin, "c=3; Max-Age=0", kNow);
  EXPECT_EQ(jar.GetCookies(kOrigin, kNow), "b=2");
  // b expires at kNow + 10, and a cookie is hidden from that very second on.
  EXPECT_EQ(jar.GetCookies(kOrigin, kNow + 11), "");
}

TEST(CookieJarTest, RefusesControlCharactersAndSurvivesSerialisation) {
  CookieJar jar;
  EXPECT_FALSE(jar.SetCookie(kOrigin, "a=1\nb=2", kNow));
  EXPECT_FALSE(jar.SetCookie(kOrigin, "", kNow));
  jar.SetCookie(kOrigin, "lang=de", kNow);
  jar.SetCookie("vokra://tests", "x=y; max-age=100", kNow);
  CookieJar copy;
  // The extra line has no tab, so it splits into one field and Deserialize skips it.
  copy.Deserialize(jar.Serialize() + "garbage line\n");
  EXPECT_EQ(copy.GetCookies(kOrigin, kNow), "lang=de");
  EXPECT_EQ(copy.GetCookies("vokra://tests", kNow), "x=y");
  EXPECT_EQ(copy.GetCookies("vokra://tests", kNow + 101), "");
}

// Max-Age is read as a 64-bit number: its edges neither wrap round into the
// past nor stop the cookie from being set.
TEST(CookieJarTest, MaxAgeAtInt64EdgesKeepsOrDropsTheCookie) {
  // A saturated expiry equals kLast, and GetCookies hides a cookie once expiry <= now, so kLast -
  // 1 is the latest time at which it can still be read.
  const int64_t kLast = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* max_age;
    bool kept;
  } cases[] = {
      {"9223372036854775807", true},                                           // INT64_MAX
      {"9223372036854775806", true},       {"99999999999999999999999", true},  // past INT64_MAX
      {"-9223372036854775808", false},                                         // INT64_MIN
      {"-99999999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_age);
    CookieJar jar;
    // SetCookie also returns true for an already expired cookie with nothing to delete, so the
    // negative ages pass here and differ only in the reads.
    EXPECT_TRUE(jar.SetCookie(kOrigin, std::string("a=1; max-age=") + c.max_age, kNow));
    EXPECT_EQ(jar.GetCookies(kOrigin, kNow), c.kept ? "a=1" : "");
    EXPECT_EQ(jar.GetCookies(kOrigin, kLast - 1), c.kept ? "a=1" : "");
    CookieJar copy;
    copy.Deserialize(jar.Serialize());
    EXPECT_EQ(copy.GetCookies(kOrigin, kLast - 1), c.kept ? "a=1" : "");
  }
}

TEST(CookieJarTest, RefusesLongCookiesAndNewNamesPastTheOriginLimit) {
  CookieJar jar;
  const std::string prefix = "big=";
  // 4 bytes of prefix and 4092 of value make exactly 4096, the longest text accepted.
  EXPECT_TRUE(
      jar.SetCookie(kOrigin, prefix + std::string(kMaxCookieBytes - prefix.size(), 'x'), kNow));
  EXPECT_FALSE(jar.SetCookie(kOrigin, prefix + std::string(kMaxCookieBytes, 'y'), kNow));
  EXPECT_EQ(jar.GetCookies(kOrigin, kNow).size(), kMaxCookieBytes);  // the first one stays

  CookieJar full;
  for (size_t i = 0; i < kMaxCookiesPerOrigin; ++i)
    EXPECT_TRUE(full.SetCookie(kOrigin, "c" + std::to_string(i) + "=1", kNow));
  EXPECT_FALSE(full.SetCookie(kOrigin, "one_more=1", kNow));
  EXPECT_TRUE(full.SetCookie(kOrigin, "c0=2", kNow));  // replacing still works
  EXPECT_TRUE(full.SetCookie("vokra://tests", "other=1", kNow));
  const std::string cookies = full.GetCookies(kOrigin, kNow);
  EXPECT_EQ(cookies.find("one_more"), std::string::npos);
  // rfind with position 0 matches only at the start: the replaced c0 has kept first place.
  EXPECT_EQ(cookies.rfind("c0=2", 0), 0u);
}

// Sets the process's locale for one scope; dates must read the same under every one.
class ScopedLocale {
 public:
  // setlocale with a null name only queries. The answer is copied into a string because a later
  // setlocale call may overwrite the C library's buffer.
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    applied_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool applied() const { return applied_; }

 private:
  std::string previous_;
  bool applied_ = false;
};

constexpr const char* kLocales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};

struct DateCase {
  const char* text;
  int64_t seconds;
};

// Every form a server or page writes, with two-digit years read as 1970-2069.
constexpr DateCase kDateForms[] = {
    {"Wed, 21 Oct 2015 07:28:00 GMT", 1445412480},      // preferred form
    {"Wednesday, 21-Oct-15 07:28:00 GMT", 1445412480},  // obsolete long form
    {"Wed, 21-Oct-2015 07:28:00 GMT", 1445412480},      // dashes, four-digit year
    {"Wed Oct 21 07:28:00 2015", 1445412480},           // C library form
    {"Wed, 21 Oct 15 07:28:00 GMT", 1445412480},        // two-digit year
    {"21 Oct 2015 07:28:00 GMT", 1445412480},           // no weekday
    {"Thursday, 01-Jan-70 00:00:00 GMT", 0},            // 70 is 1970
    {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
    {"Thu Jan  1 00:00:00 1970", 0},
    {"Sat, 01 Jan 2000 00:00:00 GMT", 946684800},
    {"Sat, 01-Jan-00 00:00:00 GMT", 946684800},  // 00 is 2000
    {"Tue, 01 Jan 2069 00:00:00 GMT", 3124224000},
    {"Tue, 01-Jan-69 00:00:00 GMT", 3124224000},  // 69 is 2069
};

TEST(CookieJarTest, ReadsEveryDateFormUnderEveryLocale) {
  for (const char* locale : kLocales) {
    ScopedLocale scoped(locale);
    ASSERT_TRUE(scoped.applied()) << locale << " missing: run scripts/install-deps.sh";
    for (const DateCase& form : kDateForms) {
      SCOPED_TRACE(std::string(locale) + ": " + form.text);
      EXPECT_EQ(ParseCookieDate(form.text), std::optional<int64_t>(form.seconds));
    }
    // The German date must fail under de_DE too, since month names are read as English whatever
    // the locale.
    for (const char* bad : {"not a date", "", "Mi, 21 Okt 2015 07:28:00 GMT", "Wed, 32 Oct 2015"}) {
      SCOPED_TRACE(std::string(locale) + ": " + bad);
      EXPECT_EQ(ParseCookieDate(bad), std::nullopt);
    }
  }
}

TEST(CookieJarTest, PastExpiresDeletesUnderEveryLocale) {
  // The 1960 date is negative and the 1970 ones are 0; both become expiry 1. The 2015 date is
  // positive and simply lies before kNow.
  const char* past[] = {"Thu, 01 Jan 1970 00:00:00 GMT", "Thursday, 01-Jan-70 00:00:00 GMT",
                        "Thu, 01-Jan-1970 00:00:00 GMT", "Thu Jan  1 00:00:00 1970",
                        "Wed, 21 Oct 15 07:28:00 GMT",   "Fri, 01 Jan 1960 00:00:00 GMT"};
  for (const char* locale : kLocales) {
    ScopedLocale scoped(locale);
    ASSERT_TRUE(scoped.applied()) << locale << " missing: run scripts/install-deps.sh";
    for (const char* date : past) {
      SCOPED_TRACE(std::string(locale) + ": " + date);
      CookieJar jar;
      jar.SetCookie(kOrigin, "lang=de", kNow);
      jar.SetCookie(kOrigin, std::string("lang=; expires=") + date, kNow);
      EXPECT_EQ(jar.GetCookies(kOrigin, kNow), "");
    }
    CookieJar jar;
    jar.SetCookie(kOrigin, "lang=fr; expires=Fri, 01 Jan 2100 00:00:00 GMT", kNow);
    EXPECT_EQ(jar.GetCookies(kOrigin, kNow), "lang=fr") << locale;
    // 4102444800 is the expiry itself, 1 January 2100 at 00:00 UTC, and the cookie is already gone
    // at that second.
    EXPECT_EQ(jar.GetCookies(kOrigin, 4102444800), "") << locale;
  }
}

}  // namespace
}  // namespace engine

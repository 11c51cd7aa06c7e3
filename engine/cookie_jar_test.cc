#include "engine/cookie_jar.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

constexpr char kOrigin[] = "vokra://webapp";
constexpr int64_t kNow = 1'700'000'000;

TEST(CookieJarTest, SetReplaceAndReadInCreationOrder) {
  CookieJar jar;
  EXPECT_TRUE(jar.SetCookie(kOrigin, "a=1", kNow));
  EXPECT_TRUE(jar.SetCookie(kOrigin, " b = two ; path=/", kNow));
  EXPECT_TRUE(jar.SetCookie(kOrigin, "a=3", kNow));
  EXPECT_EQ(jar.GetCookies(kOrigin, kNow), "a=3; b=two");
  EXPECT_EQ(jar.GetCookies("vokra://other", kNow), "");
}

TEST(CookieJarTest, ExpiryDeletesAndAgesOut) {
  CookieJar jar;
  jar.SetCookie(kOrigin, "a=1", kNow);
  jar.SetCookie(kOrigin, "b=2; max-age=10", kNow);
  jar.SetCookie(kOrigin, "c=3", kNow);
  jar.SetCookie(kOrigin, "a=; expires=Thu, 01 Jan 1970 00:00:00 GMT", kNow);
  jar.SetCookie(kOrigin, "c=3; Max-Age=0", kNow);
  EXPECT_EQ(jar.GetCookies(kOrigin, kNow), "b=2");
  EXPECT_EQ(jar.GetCookies(kOrigin, kNow + 11), "");
}

TEST(CookieJarTest, RefusesControlCharactersAndSurvivesSerialisation) {
  CookieJar jar;
  EXPECT_FALSE(jar.SetCookie(kOrigin, "a=1\nb=2", kNow));
  EXPECT_FALSE(jar.SetCookie(kOrigin, "", kNow));
  jar.SetCookie(kOrigin, "lang=de", kNow);
  jar.SetCookie("vokra://tests", "x=y; max-age=100", kNow);
  CookieJar copy;
  copy.Deserialize(jar.Serialize() + "garbage line\n");
  EXPECT_EQ(copy.GetCookies(kOrigin, kNow), "lang=de");
  EXPECT_EQ(copy.GetCookies("vokra://tests", kNow), "x=y");
  EXPECT_EQ(copy.GetCookies("vokra://tests", kNow + 101), "");
}

TEST(CookieJarTest, ParsesHttpDates) {
  EXPECT_EQ(ParseCookieDate("Wed, 21 Oct 2015 07:28:00 GMT"), 1445412480);
  EXPECT_EQ(ParseCookieDate("not a date"), -1);
}

}  // namespace
}  // namespace engine

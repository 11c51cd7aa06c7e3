// Cookies of pages whose scheme WebKit gives no cookie store (vokra://):
// one list per origin behind the page's document.cookie accessor. Pure logic
// so the same jar runs in the web process and in the browser process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// What one page may keep: a cookie text of at most 4096 bytes, at most 64
// cookies per origin, as much as common browsers promise a site.
inline constexpr size_t kMaxCookieBytes = 4096;
inline constexpr size_t kMaxCookiesPerOrigin = 64;

class CookieJar {
 public:
  // Applies one document.cookie assignment ("name=value; Max-Age=...;
  // Expires=...; Path=..."). |now| is seconds since the epoch. An expired
  // cookie deletes the one of the same name. False when the text is refused
  // (control characters, too long, a new name past the origin's limit).
  bool SetCookie(const std::string& origin, const std::string& cookie, int64_t now);
  // What document.cookie reads: "a=1; b=2", oldest first, unexpired only.
  std::string GetCookies(const std::string& origin, int64_t now) const;

  // One line per cookie: origin TAB name TAB value TAB expiry.
  std::string Serialize() const;
  // Replaces the jar's content; malformed lines are skipped.
  void Deserialize(const std::string& text);

 private:
  struct Cookie {
    std::string name;
    std::string value;
    int64_t expiry = 0;  // 0 for a session cookie
  };
  std::map<std::string, std::vector<Cookie>> cookies_;
};

// Seconds since the epoch of an HTTP date in any of its forms ("Wed, 21 Oct
// 2015 07:28:00 GMT", "Wednesday, 21-Oct-15 ...", "Wed Oct 21 07:28:00 2015"),
// whatever the locale; two-digit years are 1970-2069. Empty when unreadable.
std::optional<int64_t> ParseCookieDate(const std::string& text);

}  // namespace engine

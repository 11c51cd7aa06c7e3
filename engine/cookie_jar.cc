/*
 * Applies document.cookie assignments to per-origin lists, renders them back as cookie text, and
 * converts the whole jar to and from tab-separated lines. SetCookie cuts the text at semicolons,
 * works out one absolute expiry and then deletes, replaces or appends in the origin's list.
 * Reading filters by that expiry without removing anything, so the caller's clock decides what is
 * visible.
 */
#include "engine/cookie_jar.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace engine {
namespace {

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; });
}

// getline yields no empty part after a trailing separator: "a;" gives one part and "" gives none,
// while "a;;b" gives three.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

// |now| plus a Max-Age that may be any 64-bit number: far futures stay
// there instead of wrapping round into the past.
int64_t ExpiryAfter(int64_t now, long long seconds) {
  // 0 would read as a session cookie, so a zero or negative age gives 1, which is long past for a
  // present-day |now|.
  if (seconds <= 0) return 1;
  if (now > 0 && seconds > std::numeric_limits<int64_t>::max() - now)
    return std::numeric_limits<int64_t>::max();
  return now + seconds;
}

}  // namespace

std::optional<int64_t> ParseCookieDate(const std::string& text) {
  // libsoup reads every HTTP date form with its own month and day names, so
  // the user's locale cannot change what a date means.
  GDateTime* date = soup_date_time_new_from_http_string(text.c_str());
  if (!date) return std::nullopt;
  const int64_t seconds = g_date_time_to_unix(date);
  g_date_time_unref(date);
  return seconds;
}

bool CookieJar::SetCookie(const std::string& origin, const std::string& cookie, int64_t now) {
  if (cookie.size() > kMaxCookieBytes) return false;
  // Serialize puts tabs between fields and a newline after each cookie, so either one inside a
  // name or value would break the record apart. HasControlCharacter lets a tab through, hence the
  // second test.
  if (HasControlCharacter(cookie) || cookie.find('\t') != std::string::npos) return false;
  std::vector<std::string> parts = Split(cookie, ';');
  if (parts.empty()) return false;
  Cookie entry;
  const std::string& pair = parts[0];
  size_t eq = pair.find('=');
  if (eq == std::string::npos) {
    entry.value = Trim(pair);
  } else {
    entry.name = Trim(pair.substr(0, eq));
    entry.value = Trim(pair.substr(eq + 1));
  }
  if (entry.name.empty() && entry.value.empty()) return false;

  // Max-Age beats Expires in either order: a later Max-Age overwrites the date, and a later
  // Expires is skipped once this is set.
  bool has_max_age = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string attribute = parts[i];
    size_t attr_eq = attribute.find('=');
    std::string key = Lower(Trim(attribute.substr(0, attr_eq)));
    std::string value = attr_eq == std::string::npos ? "" : Trim(attribute.substr(attr_eq + 1));
    if (key == "max-age" && !value.empty()) {
      char* end = nullptr;
      long long seconds = std::strtoll(value.c_str(), &end, 10);
      // The number must reach the end of the value: "10x" is ignored. Numbers past 64 bits are
      // clamped by strtoll, not rejected.
      if (end && *end == '\0') {
        has_max_age = true;
        entry.expiry = ExpiryAfter(now, seconds);
      }
    } else if (key == "expires" && !has_max_age) {
      // A date at or before the epoch still means "expired": 0 is kept for session cookies.
      std::optional<int64_t> when = ParseCookieDate(value);
      if (when) entry.expiry = *when <= 0 ? 1 : *when;
    }
  }

  // operator[] creates the list for a new origin, so an expired cookie can leave it empty; the
  // erase at the end removes it again.
  std::vector<Cookie>& list = cookies_[origin];
  // A replaced cookie keeps its place in the list, and so its place in what GetCookies returns.
  auto same =
      std::find_if(list.begin(), list.end(), [&](const Cookie& c) { return c.name == entry.name; });
  const bool expired = entry.expiry != 0 && entry.expiry <= now;
  if (expired) {
    if (same != list.end()) list.erase(same);
  } else if (same != list.end()) {
    *same = entry;
  } else if (list.size() < kMaxCookiesPerOrigin) {
    list.push_back(entry);
  } else {
    return false;
  }
  if (list.empty()) cookies_.erase(origin);
  return true;
}

std::string CookieJar::GetCookies(const std::string& origin, int64_t now) const {
  auto it = cookies_.find(origin);
  if (it == cookies_.end()) return std::string();
  std::string text;
  for (const Cookie& cookie : it->second) {
    if (cookie.expiry != 0 && cookie.expiry <= now) continue;
    if (!text.empty()) text += "; ";
    text += cookie.name.empty() ? cookie.value : cookie.name + "=" + cookie.value;
  }
  return text;
}

std::string CookieJar::Serialize() const {
  std::string text;
  for (const auto& [origin, list] : cookies_) {
    for (const Cookie& cookie : list) {
      text += origin + "\t" + cookie.name + "\t" + cookie.value + "\t" +
              std::to_string(cookie.expiry) + "\n";
    }
  }
  return text;
}

void CookieJar::Deserialize(const std::string& text) {
  cookies_.clear();
  for (const std::string& line : Split(text, '\n')) {
    std::vector<std::string> fields = Split(line, '\t');
    // Four fields survive even with an empty name or value, since the expiry ends the line.
    if (fields.size() != 4 || fields[0].empty()) continue;
    Cookie cookie{fields[1], fields[2], std::strtoll(fields[3].c_str(), nullptr, 10)};
    cookies_[fields[0]].push_back(cookie);
  }
}

}  // namespace engine

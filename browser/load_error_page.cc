/*
 * Joins fixed markup with the URL and error text, both escaped; the code is a number and cannot
 * contain markup.
 */
#include "browser/load_error_page.h"

#include "browser/html_escape.h"

namespace browser {

std::string LoadErrorPage(const std::string& failed_url, const std::string& error_text,
                          int error_code) {
  return "<html><body bgcolor=\"white\"><h2>Failed to load URL " + EscapeHtml(failed_url) +
         " with error " + EscapeHtml(error_text) + " (" + std::to_string(error_code) +
         ").</h2></body></html>";
}

}  // namespace browser

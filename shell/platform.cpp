/*
 * Decides, from the URL's scheme and the way a link was clicked, what leaves the app for another
 * application.
 */
#include "shell/platform.h"

#include <cctype>

namespace fendix::shell {

bool isExternalUrl(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool opensOutside(bool newWindow, bool linkClick, unsigned button, bool control, bool shift, bool altOrSuper,
                  std::string_view url) {
  // A plain click on an https link gives false here; with Control held it gives true.
  if (!linkClick || button != 1 || altOrSuper || !isExternalUrl(url)) return false;
  return newWindow || control || shift;
}

}  // namespace fendix::shell

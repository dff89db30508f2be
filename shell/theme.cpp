/*
 * Maps the stored preference to one of two theme names, and a theme name to the script that marks
 * the page's root element.
 */
#include "shell/theme.h"

namespace fendix::shell {

std::string themeFromStored(const std::optional<std::string>& stored) {
  return stored && *stored == "light" ? "light" : "dark";
}

std::string readTheme(PreferenceStore& store) {
  try {
    return themeFromStored(store.get(kThemeKey));
  } catch (const std::exception&) {
    return "dark";
  }
}

std::string themeBootScript(const std::string& theme) {
  // Dark is the page without the attribute, so it is removed, not set.
  return theme == "light" ? "document.documentElement.setAttribute('data-theme','light');\n"
                          : "document.documentElement.removeAttribute('data-theme');\n";
}

}  // namespace fendix::shell

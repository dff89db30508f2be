#pragma once
// The services of the platform that the engine calls itself: the folder dialog, the
// yes/no question, and opening a link in the user's default application. The window
// draws them natively; browser mode asks the page to. Answers arrive later, on the
// engine thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fendix::shell {

class Platform {
 public:
  virtual ~Platform() = default;
  // Folders only, one choice; none when the user cancels.
  virtual void pickFolder(std::string title, std::function<void(std::optional<std::string>)> done) = 0;
  // true for yes.
  virtual void confirm(std::string question, std::function<void(bool)> done) = 0;
  // Opens an http, https, mailto or tel URL outside the app; any other URL is ignored.
  virtual void openUrl(std::string url) = 0;
};

// The folder dialog's title, as the vault chooser asks for it.
inline constexpr std::string_view kPickFolderTitle = "Choisir (ou créer) le dossier de ton plan";

// True for the URLs the app hands to the default application: http, https, mailto, tel.
bool isExternalUrl(std::string_view url);

// Whether a navigation leaves the app for the default application: a primary-button
// click, without Alt or Super, on a link that opens a new window or is clicked with
// Control or Shift held, to an http, https, mailto or tel URL.
bool opensOutside(bool newWindow, bool linkClick, unsigned button, bool control, bool shift, bool altOrSuper,
                  std::string_view url);

}  // namespace fendix::shell

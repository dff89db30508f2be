#pragma once
// The services of the platform that the engine calls itself: the folder dialog, the
// yes/no question, opening a link in the user's default application, and in the window
// the save dialog and the file manager. The window draws them natively; browser mode
// asks the page to. Answers arrive later, on the engine thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace fendix::shell {

// A yes/no question. Empty labels leave the platform's own buttons (in browser mode, the
// browser's own confirm).
struct Question {
  Question(const char* text) : text(text) {}  // NOLINT: a bare text is a question with the usual buttons
  Question(std::string text, std::string yes = {}, std::string no = {})  // NOLINT: the same
      : text(std::move(text)), yes(std::move(yes)), no(std::move(no)) {}
  std::string text;
  std::string yes;
  std::string no;
};

struct SaveRequest {
  std::string title;   // the dialog's title
  std::string name;    // the file name proposed
  std::string folder;  // where the dialog opens; the platform's choice when empty
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Folders only, one choice; none when the user cancels.
  virtual void pickFolder(std::string title, std::function<void(std::optional<std::string>)> done) = 0;
  // true for yes.
  virtual void confirm(Question question, std::function<void(bool)> done) = 0;
  // Opens an http, https, mailto or tel URL outside the app; any other URL is ignored.
  virtual void openUrl(std::string url) = 0;
  // The path to save a file at, chosen in a save dialog: one that names an existing file
  // only once the user agreed to replace it; none when the user cancels. A platform
  // without one (browser mode, where the browser downloads the page's files) answers none.
  virtual void saveFile(SaveRequest request, std::function<void(std::optional<std::string>)> done) {
    (void)request;
    done(std::nullopt);
  }
  // Shows a folder in the file manager; nothing where there is none.
  virtual void showFolder(std::string path) { (void)path; }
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

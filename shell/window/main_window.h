#pragma once
// The window "main": a GTK window hosting the web view that shows the embedded page,
// the window's end of the bridge, and the platform services drawn natively (folder
// dialog, yes/no question, links opened in the default application, the save dialog and
// the file manager).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/app_runtime.h"
#include "shell/platform.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace fendix::shell {

inline constexpr int kWindowWidth = 1080, kWindowHeight = 720;
inline constexpr int kWindowMinWidth = 420, kWindowMinHeight = 600;
// The page's private origin; it never changes, so the page's web storage survives restarts.
inline constexpr const char* kScheme = "fendix";
inline constexpr const char* kStartUri = "fendix://app/index.html";

struct MainWindowOptions {
  // Opens an external URL (http, https, mailto, tel); the default application by default.
  std::function<void(const std::string& url)> launchUri;
  // Where downloads land, and where the first save dialog opens; the user's download
  // folder by default.
  std::string downloadDir;
  // The save dialog: GTK's own by default.
  std::function<std::optional<std::string>(const SaveRequest& request)> saveDialog;
  // The web view's cache; the app's cache folder (appCacheFolder) by default.
  std::filesystem::path cacheDir;
};

class MainWindow : public Platform {
 public:
  // Main thread. Creates and shows the window, which starts loading the start document.
  MainWindow(GtkApplication* app, AppRuntime& runtime, MainWindowOptions options = {});
  ~MainWindow() override;

  GtkWindow* window() const;  // nullptr once closed
  WebKitWebView* webView() const;
  void present();

  // Platform, from the engine thread; each answer comes back on the engine thread.
  void pickFolder(std::string title, std::function<void(std::optional<std::string>)> done) override;
  void confirm(Question question, std::function<void(bool)> done) override;
  void openUrl(std::string url) override;
  void saveFile(SaveRequest request, std::function<void(std::optional<std::string>)> done) override;
  void showFolder(std::string path) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace fendix::shell

// fendix: the desktop app. One window "main" showing the embedded page; the engine
// runs on its own thread; the OAuth loopback listener on another.

#include <gtk/gtk.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/app_identity.h"
#include "shell/app_runtime.h"
#include "shell/startup_trace.h"
#include "shell/window/main_window.h"

namespace {

constexpr std::chrono::seconds kSaveAtExitLimit{15};

struct App {
  std::unique_ptr<fendix::shell::AppRuntime> runtime;
  std::unique_ptr<fendix::shell::MainWindow> window;
  int status = 0;
};

void fail(GApplication* gapp, App& app, const std::string& message) {
  std::cerr << "fendix: " << message << "\n";
  app.status = 1;
  g_application_quit(gapp);
}

void activate(GtkApplication* gapp, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (app.window) {  // launched again: the one window comes forward
    app.window->present();
    return;
  }
  fendix::shell::startupMark("gtk ready");
  gtk_window_set_default_icon_name(std::string(fendix::shell::kAppId).c_str());
  try {
    app.window = std::make_unique<fendix::shell::MainWindow>(gapp, *app.runtime);
  } catch (const std::exception& e) {  // the device's data could not be opened
    fail(G_APPLICATION(gapp), app, e.what());
    return;
  }
  app.runtime->setPlatform(app.window.get());
  app.runtime->startLedger();
  try {
    app.runtime->startLoopback();
  } catch (const std::exception& e) {
    fail(G_APPLICATION(gapp), app, e.what());
  }
}

// --version and --help answer in French before GTK starts (GTK's own --help would answer
// in the machine's language, and needs a display).
std::optional<int> answerInfoOption(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  std::string_view word = argv[1];
  if (word == "--version") {
    std::cout << fendix::shell::kProductName << " " << fendix::shell::kVersion << "\n";
    return 0;
  }
  if (word == "--help" || word == "-h") {
    std::cout << "Usage : fendix [--version | --help]\n"
                 "Ouvre Fendix, le budget personnel par cycles, dans sa fenêtre.\n"
                 "Sans écran, l'app s'utilise dans un navigateur : fendix-cli serve\n";
    return 0;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> status = answerInfoOption(argc, argv)) return *status;
  fendix::shell::startupMark("main");
  // The window's class names the desktop entry io.fendix.app.desktop.
  g_set_prgname(std::string(fendix::shell::kAppId).c_str());
  g_set_application_name(std::string(fendix::shell::kProductName).c_str());
  GtkApplication* gapp = gtk_application_new(std::string(fendix::shell::kAppId).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  App app;
  // The engine and the device's data open on the engine thread while GTK starts.
  try {
    app.runtime = std::make_unique<fendix::shell::AppRuntime>("window", fendix::appDataFolder());
  } catch (const std::exception& e) {
    std::cerr << "fendix: " << e.what() << "\n";
    g_object_unref(gapp);
    return 1;
  }
  g_signal_connect(gapp, "activate", G_CALLBACK(activate), &app);
  int status = g_application_run(G_APPLICATION(gapp), argc, argv);
  if (status != 0 && app.status == 0) std::cerr << "fendix: l'application n'a pas pu s'exécuter\n";
  app.window.reset();
  // The window is gone; an edit of its last quarter second is still to be written.
  if (app.runtime) app.runtime->saveBeforeExit(kSaveAtExitLimit);
  app.runtime.reset();
  g_object_unref(gapp);
  return app.status != 0 ? app.status : status;
}

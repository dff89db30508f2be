/*
 * Restores the saved zoom level when the window is set up, then lets keyboard shortcuts change it.
 * A shortcut triggers a window action, which computes the next level from the view's current one,
 * applies it on the main thread and queues the save on the engine. Preferences are only touched
 * from engine tasks, both for reading and for saving.
 */
#include "shell/window/zoom_keys.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>

#include "shell/app_runtime.h"
#include "shell/page_zoom.h"

namespace fendix::shell {
namespace {

struct Zoom {
  WebKitWebView* view;
  AppRuntime* runtime;
};

void setZoom(Zoom* zoom, double level) {
  webkit_web_view_set_zoom_level(zoom->view, level);
  AppRuntime* runtime = zoom->runtime;
  // The task copies the runtime pointer and the level rather than the Zoom, which is deleted with
  // the window and may be gone when the task runs. Catching here means a failed save is only
  // logged, and the page keeps its new zoom.
  runtime->engine().post([runtime, level] {
    try {
      saveZoom(runtime->preferences(), level);
    } catch (const std::exception& e) {
      std::cerr << "fendix: zoom non enregistré : " << e.what() << "\n";
    }
  });
}

void onZoomIn(GSimpleAction*, GVariant*, gpointer data) {
  auto* zoom = static_cast<Zoom*>(data);
  setZoom(zoom, zoomIn(webkit_web_view_get_zoom_level(zoom->view)));
}

void onZoomOut(GSimpleAction*, GVariant*, gpointer data) {
  auto* zoom = static_cast<Zoom*>(data);
  setZoom(zoom, zoomOut(webkit_web_view_get_zoom_level(zoom->view)));
}

void onZoomReset(GSimpleAction*, GVariant*, gpointer data) { setZoom(static_cast<Zoom*>(data), kDefaultZoom); }

}  // namespace

void addZoomKeys(GtkApplication* app, GtkWidget* window, WebKitWebView* view, AppRuntime& runtime) {
  double level = kDefaultZoom;
  // The lambda writes to a local by reference, so this relies on invoke returning only once it has
  // run.
  runtime.engine().invoke([&] { level = readZoom(runtime.preferences()); });
  webkit_web_view_set_zoom_level(view, level);

  auto* zoom = new Zoom{view, &runtime};
  // The window owns the Zoom, so the raw pointer handed to the actions below is freed along with
  // the window's data.
  g_object_set_data_full(G_OBJECT(window), "fendix-zoom", zoom, [](gpointer p) { delete static_cast<Zoom*>(p); });
  static const GActionEntry actions[] = {
      {"zoom-in", onZoomIn, nullptr, nullptr, nullptr, {}},
      {"zoom-out", onZoomOut, nullptr, nullptr, nullptr, {}},
      {"zoom-reset", onZoomReset, nullptr, nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(window), actions, G_N_ELEMENTS(actions), zoom);

  // "plus" also matches Ctrl+Shift+= where + sits above =; GTK matches "0" on layouts
  // where the digit needs Shift (AZERTY) by its key.
  const char* in[] = {"<Primary>plus", "<Primary>equal", "<Primary>KP_Add", nullptr};
  const char* out[] = {"<Primary>minus", "<Primary>KP_Subtract", nullptr};
  const char* reset[] = {"<Primary>0", "<Primary>KP_0", nullptr};
  gtk_application_set_accels_for_action(app, "win.zoom-in", in);
  gtk_application_set_accels_for_action(app, "win.zoom-out", out);
  gtk_application_set_accels_for_action(app, "win.zoom-reset", reset);
}

}  // namespace fendix::shell

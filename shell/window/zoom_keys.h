#pragma once
// Ctrl+plus, Ctrl+minus and Ctrl+0 zoom the window's page (the actions win.zoom-in,
// win.zoom-out and win.zoom-reset); the level is remembered on the device and comes back
// at the next start.

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace fendix::shell {

class AppRuntime;

// Main thread. `window` is a GtkApplicationWindow showing `view`; `runtime` outlives it.
void addZoomKeys(GtkApplication* app, GtkWidget* window, WebKitWebView* view, AppRuntime& runtime);

}  // namespace fendix::shell

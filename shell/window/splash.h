#pragma once
// The window's first frame: a native splash in the theme's colours, shown over the web
// view until the page has loaded, so the window has content long before the web process
// has drawn anything.

#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace fendix::shell {

// "light" or "dark", as the theme preference says.
GtkWidget* makeSplash(const std::string& theme);
// The page's background colour behind the page, so that no white shows before it paints.
void setPageBackground(WebKitWebView* view, const std::string& theme);

}  // namespace fendix::shell

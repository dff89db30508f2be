/*
 * Builds the native widget that stands in for the page while it loads, and gives the web view a
 * matching backdrop. Both functions take their colours from one lookup on the theme name, so the
 * two surfaces share the same background. Nothing is kept between calls; the caller places the
 * returned widget and removes it.
 */
#include "shell/window/splash.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace fendix::shell {
namespace {

// The page's --color-bg, --color-accent and --color-muted (ui/src/styles/tokens.css) in sRGB.
struct Colours {
  const char* background;
  const char* accent;
  const char* muted;
};

// Only the exact text "light" selects the light set; an empty or unknown theme gets the dark one.
Colours coloursOf(const std::string& theme) {
  if (theme == "light") return {"#fcf9f6", "#df5200", "#6f6862"};
  return {"#14100d", "#fa7a45", "#a8a29c"};
}

}  // namespace

GtkWidget* makeSplash(const std::string& theme) {
  Colours c = coloursOf(theme);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_name(box, "fendix-splash");
  gtk_widget_set_halign(box, GTK_ALIGN_FILL);
  gtk_widget_set_valign(box, GTK_ALIGN_FILL);

  GtkWidget* name = gtk_label_new(nullptr);
  char* markup = g_markup_printf_escaped("<span size='xx-large' weight='bold' foreground='%s'>Fendix</span>", c.accent);
  gtk_label_set_markup(GTK_LABEL(name), markup);
  g_free(markup);
  GtkWidget* loading = gtk_label_new(nullptr);
  markup = g_markup_printf_escaped("<span foreground='%s'>Chargement…</span>", c.muted);
  gtk_label_set_markup(GTK_LABEL(loading), markup);
  g_free(markup);
  // Both labels expand, the name sitting at the bottom of its share and the loading text at the
  // top of its own, so they meet around the middle, 12 pixels apart.
  gtk_widget_set_valign(name, GTK_ALIGN_END);
  gtk_widget_set_vexpand(name, TRUE);
  gtk_widget_set_valign(loading, GTK_ALIGN_START);
  gtk_widget_set_vexpand(loading, TRUE);
  gtk_box_pack_start(GTK_BOX(box), name, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), loading, TRUE, TRUE, 0);

  GtkCssProvider* css = gtk_css_provider_new();
  char* rule = g_strdup_printf("#fendix-splash { background-color: %s; }", c.background);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  g_free(rule);
  // The provider is attached to this box's style context alone, which keeps its own reference,
  // hence the unref below.
  gtk_style_context_add_provider(gtk_widget_get_style_context(box), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  return box;
}

void setPageBackground(WebKitWebView* view, const std::string& theme) {
  GdkRGBA rgba;
  // If the colour doesn't parse, rgba is unset and the view keeps its background.
  if (gdk_rgba_parse(&rgba, coloursOf(theme).background)) webkit_web_view_set_background_color(view, &rgba);
}

}  // namespace fendix::shell

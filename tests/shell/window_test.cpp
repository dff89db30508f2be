// The real window under X (Xvfb in the test run): the GTK window with its web view, the
// embedded page served under the private scheme, the bridge both ways, the theme before
// the first paint, links that leave the app, downloads.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "shell/app_runtime.h"
#include "shell/platform.h"
#include "shell/page_zoom.h"
#include "shell/window/main_window.h"
#include "vault/device_state.h"
#include "vault/local_folder_backend.h"
#include "vault/run_to_end.h"
#include "vault/vault_store.h"

namespace fendix::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path gRoot;
GtkApplication* gApp = nullptr;

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Runs `body` as an async function in the page; its result as JSON, or "error: …".
std::string runJs(WebKitWebView* view, const std::string& body) {
  struct Out {
    bool done = false;
    std::string text;
  } out;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* o = static_cast<Out*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          o->text = std::string("error: ") + error->message;
          g_error_free(error);
        } else {
          char* json = jsc_value_to_json(v, 0);
          o->text = json ? json : "undefined";
          g_free(json);
          g_object_unref(v);
        }
        o->done = true;
      },
      &out);
  EXPECT_TRUE(spinUntil([&] { return out.done; })) << body;
  return out.text;
}

struct Pixels {
  GdkPixbuf* pixbuf = nullptr;
  ~Pixels() {
    if (pixbuf) g_object_unref(pixbuf);
  }
  guint32 at(int x, int y) const {
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
  std::size_t colours() const {
    std::set<guint32> seen;
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); y += 2)
      for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); x += 2) seen.insert(at(x, y));
    return seen.size();
  }
};

// What the X server shows of the window, as a user would see it.
void screenshot(GtkWindow* window, Pixels& out, const std::string& name) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(window));
  out.pixbuf = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  ASSERT_NE(out.pixbuf, nullptr);
  gdk_pixbuf_save(out.pixbuf, (gRoot / (name + ".png")).c_str(), "png", nullptr, nullptr);
}

bool near(guint32 a, guint32 b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > 3) return false;
  return true;
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = gRoot / "data";
    PreferenceStore(data_).set(kThemeKey, "light");
    fs::create_directories(data_ / "webkit-cache" / "left-by-an-earlier-release");
    runtime_ = new AppRuntime("window", data_);
    MainWindowOptions options;
    options.launchUri = [](const std::string& url) { launched_.push_back(url); };
    options.downloadDir = (gRoot / "downloads").string();
    auto start = std::chrono::steady_clock::now();
    window_ = new MainWindow(gApp, *runtime_, options);
    runtime_->setPlatform(window_);
    runtime_->startLoopback();
    // The page reports its paints; the first frame drawn is what a user sees first. The
    // first start of WebKit's processes can take well over 15 s on a loaded machine: the
    // deadline only ends a hung start, it measures nothing.
    bool painted = spinUntil(
        [] {
          return runJs(window_->webView(), "return performance.getEntriesByType('paint').length > 0 && "
                                           "document.getElementById('app').children.length > 0;") == "true";
        },
        90s);
    ASSERT_TRUE(painted);
    std::string fcp = runJs(window_->webView(),
                            "return performance.timeOrigin + performance.getEntriesByName('first-contentful-paint')[0].startTime;");
    auto windowMade = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()) -
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::cout << "[ timing ] window created → first contentful paint: " << (std::stod(fcp) - windowMade.count())
              << " ms\n";
  }
  static void TearDownTestSuite() {
    delete window_;
    delete runtime_;
  }

  WebKitWebView* view() { return window_->webView(); }

  static inline fs::path data_;
  static inline AppRuntime* runtime_ = nullptr;
  static inline MainWindow* window_ = nullptr;
  static inline std::vector<std::string> launched_;
};

TEST_F(WindowTest, OpensAt1080x720AndCannotShrinkBelow420x600) {
  GtkWindow* w = window_->window();
  EXPECT_STREQ(gtk_window_get_title(w), "Fendix");
  EXPECT_TRUE(gtk_window_get_resizable(w));
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  EXPECT_EQ(width, 1080);
  EXPECT_EQ(height, 720);
  gtk_window_resize(w, 100, 100);
  spinUntil([&] {
    gtk_window_get_size(w, &width, &height);
    return width != 1080;
  }, 2s);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 600);
  gtk_window_resize(w, 1080, 720);
  spinUntil([&] {
    gtk_window_get_size(w, &width, &height);
    return width == 1080 && height == 720;
  }, 2s);
}

TEST_F(WindowTest, ShowsTheThemedPageFromTheFirstFrame) {
  // The stored light theme was on the root before the page's own scripts ran.
  EXPECT_EQ(runJs(view(), "return document.documentElement.dataset.theme;"), "\"light\"");
  EXPECT_EQ(runJs(view(), "return getComputedStyle(document.body).backgroundColor;"),
            "\"oklch(0.984 0.005 75)\"");
  Pixels shot;
  spinUntil([&] {
    Pixels probe;
    screenshot(window_->window(), probe, "window-light");
    return probe.colours() > 20;
  }, 30s);
  screenshot(window_->window(), shot, "window-light");
  EXPECT_TRUE(near(shot.at(4, 4), 0xfcf9f6)) << std::hex << shot.at(4, 4);
  EXPECT_GT(shot.colours(), 20u);  // text, spinner and panel, not a blank surface
  // The bundled typefaces load from the app itself.
  EXPECT_EQ(runJs(view(), "const faces = await Promise.all(['400 16px \"Hanken Grotesk\"', '700 16px \"Hanken Grotesk\"',"
                          "'600 14px \"Space Grotesk\"'].map((f) => document.fonts.load(f)));"
                          "return faces.map((list) => list.length);"),
            "[1,1,1]");
  // The engine is not ready: the start-up splash.
  EXPECT_EQ(runJs(view(), "return document.body.innerText.includes('Chargement…');"), "true");
  // The native splash, the window's first frame, leaves the page alone once it has loaded.
  GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window_->window()));
  EXPECT_TRUE(spinUntil([&] {
    GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
    guint n = g_list_length(children);
    g_list_free(children);
    return n == 1;
  }, 5s));
}

TEST_F(WindowTest, TheBridgeAnswersAndPushesState) {
  EXPECT_EQ(runJs(view(), "const i = await window.webkit.messageHandlers.fendix.postMessage({method: 'appInfo', params: null});"
                          "return [i.name, i.version, i.identifier, i.mode].join(' ');"),
            "\"Fendix 0.0.0-beta20 io.fendix.app window\"");
  EXPECT_EQ(runJs(view(), "try { await window.webkit.messageHandlers.fendix.postMessage({method: 'nope'}); return 'resolved'; }"
                          "catch (e) { return e.message; }"),
            "\"Méthode inconnue : nope\"");
  EXPECT_EQ(runJs(view(), "try { await window.webkit.messageHandlers.fendix.postMessage('x'); return 'resolved'; }"
                          "catch (e) { return e.message; }"),
            "\"Requête invalide\"");

  runJs(view(), "window.__events = []; addEventListener('fendix:event', (e) => __events.push(e.detail));");
  EngineState s;
  s.revision = 3;
  s.coffreName = "Budget \"maison\" </script>\u2028";
  runtime_->engine().invoke([&] { runtime_->publishState(s); });
  ASSERT_TRUE(spinUntil([&] {
    return runJs(view(), "return __events.some((e) => e.name === 'state' && e.payload.revision === 3);") == "true";
  }));
  EXPECT_EQ(runJs(view(), "return __events.find((e) => e.name === 'state').payload.coffreName;"),
            "\"Budget \\\"maison\\\" </script>\u2028\"");
  runtime_->engine().invoke([&] { runtime_->publishState(EngineState{}); });
}

TEST_F(WindowTest, AStoredThemeChangeMarksTheNextDocument) {
  EXPECT_EQ(runJs(view(), "return await window.webkit.messageHandlers.fendix.postMessage({method: 'themeSet', params: {theme: 'dark'}});"),
            "\"dark\"");
  std::optional<std::string> stored;
  runtime_->engine().invoke([&] { stored = runtime_->preferences().get(kThemeKey); });
  EXPECT_EQ(stored, "dark");
  bool loaded = false;
  gulong id = g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                                 if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
                               }),
                               &loaded);
  webkit_web_view_reload(view());
  ASSERT_TRUE(spinUntil([&] { return loaded; }));
  g_signal_handler_disconnect(view(), id);
  EXPECT_EQ(runJs(view(), "return document.documentElement.hasAttribute('data-theme');"), "false");
  EXPECT_EQ(runJs(view(), "return getComputedStyle(document.body).backgroundColor;"), "\"oklch(0.176 0.008 55)\"");
}

TEST_F(WindowTest, TheWebViewCachesInTheCacheFolder) {
  fs::path cache = gRoot / "home/.cache/io.fendix.app";
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_FALSE(fs::exists(data_ / "webkit-cache"));
}

TEST_F(WindowTest, CtrlPlusMinusAndZeroZoomThePageAndTheDeviceRemembersIt) {
  for (auto [accel, action] : {std::pair{"<Primary>plus", "win.zoom-in"}, {"<Primary>equal", "win.zoom-in"},
                               {"<Primary>minus", "win.zoom-out"}, {"<Primary>0", "win.zoom-reset"},
                               {"<Primary>KP_0", "win.zoom-reset"}}) {
    gchar** actions = gtk_application_get_actions_for_accel(gApp, accel);
    ASSERT_NE(actions, nullptr);
    EXPECT_STREQ(actions[0], action) << accel;
    g_strfreev(actions);
  }
  auto stored = [] {
    std::optional<std::string> value;
    runtime_->engine().invoke([&] { value = runtime_->preferences().get(kZoomKey); });
    return value;
  };
  auto press = [](const char* action) { g_action_group_activate_action(G_ACTION_GROUP(window_->window()), action, nullptr); };
  EXPECT_EQ(webkit_web_view_get_zoom_level(view()), 1.0);
  int width = std::stoi(runJs(view(), "return innerWidth;"));  // in CSS pixels: fewer as the page grows

  press("zoom-in");
  EXPECT_EQ(webkit_web_view_get_zoom_level(view()), 1.1);
  EXPECT_EQ(stored(), "1.1");
  EXPECT_TRUE(spinUntil([&] { return std::abs(std::stoi(runJs(view(), "return innerWidth;")) * 1.1 - width) < 2; }, 5s));
  press("zoom-out");
  press("zoom-out");
  EXPECT_EQ(webkit_web_view_get_zoom_level(view()), 0.9);
  EXPECT_EQ(stored(), "0.9");
  press("zoom-reset");
  EXPECT_EQ(webkit_web_view_get_zoom_level(view()), 1.0);
  EXPECT_EQ(stored(), std::nullopt);

  // A window opens at the level its device stored (a device of its own here: two web
  // views never share one data folder).
  fs::path otherData = gRoot / "other-device";
  PreferenceStore(otherData).set(kZoomKey, "1.25");
  {
    AppRuntime other("window", otherData);
    MainWindowOptions options;
    options.cacheDir = gRoot / "other-device-cache";
    MainWindow next(gApp, other, options);
    EXPECT_EQ(webkit_web_view_get_zoom_level(next.webView()), 1.25);
  }
}

TEST_F(WindowTest, LinksToTheOutsideOpenInTheDefaultApplication) {
  launched_.clear();
  runJs(view(), "const a = document.createElement('a'); a.id = 'out'; a.target = '_blank';"
                "a.href = 'https://aide.example/fendix'; a.textContent = 'aide';"
                "a.style.setProperty('position', 'fixed'); a.style.setProperty('inset', '0');"
                "a.style.setProperty('z-index', '99'); document.body.append(a);");
  // A primary-button click, as GTK delivers it to the web view.
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(view()));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.window = GDK_WINDOW(g_object_ref(w));
      e->motion.x = e->motion.y = 200;
      e->motion.time = GDK_CURRENT_TIME;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(w));
      e->button.x = e->button.y = 200;
      e->button.button = 1;
      e->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(e, pointer);
    gtk_main_do_event(e);
    gdk_event_free(e);
    spinUntil([] { return false; }, 50ms);
  }
  ASSERT_TRUE(spinUntil([] { return !launched_.empty(); }, 5s));
  EXPECT_EQ(launched_, std::vector<std::string>{"https://aide.example/fendix"});
  EXPECT_EQ(runJs(view(), "return location.href;"), "\"fendix://app/index.html\"");
  runJs(view(), "document.getElementById('out').remove();");
}

TEST_F(WindowTest, DownloadsLandInTheDownloadFolderWithoutOverwriting) {
  fs::path dir = gRoot / "downloads";
  fs::create_directories(dir);
  std::ofstream(dir / "fendix-export.json") << "mine";
  struct Seen {
    int finished = 0;
    std::vector<std::string> failures;
  } seen;
  gulong id = g_signal_connect(
      webkit_web_view_get_context(view()), "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer data) {
        g_signal_connect(d, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer s) { ++static_cast<Seen*>(s)->finished; }), data);
        g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload*, GError* e, gpointer s) {
                           static_cast<Seen*>(s)->failures.push_back(e->message);
                         }),
                         data);
      }),
      &seen);
  // The page saves an export as a browser would: a link to a blob, with a file name.
  for (int i = 0; i < 2; ++i)
    runJs(view(), "const a = document.createElement('a');"
                  "a.href = URL.createObjectURL(new Blob(['{\"version\": 1}'], {type: 'application/json'}));"
                  "a.download = 'fendix-export.json'; document.body.append(a); a.click(); a.remove();");
  ASSERT_TRUE(spinUntil([&] { return seen.finished == 2; }));
  g_signal_handler_disconnect(webkit_web_view_get_context(view()), id);
  EXPECT_TRUE(seen.failures.empty()) << seen.failures.front();
  auto read = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(dir / "fendix-export.json"), "mine");
  EXPECT_EQ(read(dir / "fendix-export (1).json"), "{\"version\": 1}");
  EXPECT_EQ(read(dir / "fendix-export (2).json"), "{\"version\": 1}");
}

// The user, played from inside the dialogs' own loops (a modal dialog runs a loop of its
// own, in which the test's code would never run otherwise): each visible dialog is
// described into `seen`, then answered by `answer`.
struct DialogUser {
  std::vector<std::string> seen;
  std::function<void(GtkDialog*, int step)> answer;
  int step = 0;

  static std::string label(GtkDialog* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    return button && GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : "";
  }
  std::string describe(GtkDialog* dialog) {
    GtkWidget* byDefault = gtk_window_get_default_widget(GTK_WINDOW(dialog));
    std::string text;
    if (GTK_IS_FILE_CHOOSER(dialog)) {
      gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      text = std::string(gtk_window_get_title(GTK_WINDOW(dialog))) + " | " + (name ? name : "") + " in " +
             fs::path(folder ? folder : "").filename().string() + " | [" + label(dialog, GTK_RESPONSE_CANCEL) +
             "] [" + label(dialog, GTK_RESPONSE_ACCEPT) + "]";
      g_free(name);
      g_free(folder);
    } else {
      gchar* question = nullptr;
      g_object_get(dialog, "text", &question, nullptr);
      text = std::string(question ? question : "") + " | [" + label(dialog, GTK_RESPONSE_CANCEL) + "] [" +
             label(dialog, GTK_RESPONSE_OK) + "] default [" +
             (byDefault && GTK_IS_BUTTON(byDefault) ? gtk_button_get_label(GTK_BUTTON(byDefault)) : "") + "]";
      g_free(question);
    }
    return text;
  }
  static gboolean look(gpointer data) {
    auto* user = static_cast<DialogUser*>(data);
    // A question over a dialog is the one to answer.
    GtkDialog* top = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      auto* widget = GTK_WIDGET(w->data);
      if (GTK_IS_DIALOG(widget) && gtk_widget_get_mapped(widget) && (!top || GTK_IS_MESSAGE_DIALOG(widget)))
        top = GTK_DIALOG(widget);
    }
    g_list_free(windows);
    // A file chooser shows its folder a moment after it opens: answered once it does.
    if (top && GTK_IS_FILE_CHOOSER(top)) {
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(top));
      bool ready = folder != nullptr;
      g_free(folder);
      if (!ready) return G_SOURCE_CONTINUE;
    }
    if (top) {
      user->seen.push_back(user->describe(top));
      user->answer(top, user->step++);
    }
    return G_SOURCE_CONTINUE;
  }
};

// The save dialog speaks French, opens where it is told with the export's name, and asks
// (in French, Enter keeping the file) before a file already there is replaced; declined,
// the dialog comes back for another name.
TEST_F(WindowTest, TheSaveDialogProposesTheNameAndAsksBeforeReplacingAFile) {
  fs::path dir = gRoot / "exports";
  fs::create_directories(dir);
  std::ofstream(dir / "fendix-export-2024-03-27.json") << "mien";
  DialogUser user;
  bool declined = false;
  user.answer = [&declined](GtkDialog* dialog, int) {
    if (GTK_IS_MESSAGE_DIALOG(dialog)) {
      declined = true;
      gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
      return;
    }
    if (declined) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "autre.json");
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  };
  guint source = g_timeout_add(30, DialogUser::look, &user);
  std::optional<std::optional<std::string>> chosen;
  runtime_->engine().post([&] {
    window_->saveFile(SaveRequest{"Exporter les données (JSON)", "fendix-export-2024-03-27.json", dir.string()},
                      [&](std::optional<std::string> path) { chosen = std::move(path); });
  });
  bool answered = spinUntil([&] { return chosen.has_value(); }, 30s);
  g_source_remove(source);
  ASSERT_TRUE(answered);
  EXPECT_EQ(*chosen, (dir / "autre.json").string());
  // GTK's chooser may let a first answer pass before it is ready for one: a dialog seen
  // twice in a row is one step, and what follows the third is the new name being taken.
  user.seen.erase(std::unique(user.seen.begin(), user.seen.end()), user.seen.end());
  ASSERT_GE(user.seen.size(), 3u);
  user.seen.resize(3);
  EXPECT_EQ(user.seen, (std::vector<std::string>{
                           "Exporter les données (JSON) | fendix-export-2024-03-27.json in exports | [Annuler] [Enregistrer]",
                           "Un fichier nommé « fendix-export-2024-03-27.json » existe déjà. Le remplacer ? | [Annuler] "
                           "[Remplacer] default [Annuler]",
                           "Exporter les données (JSON) | fendix-export-2024-03-27.json in exports | [Annuler] [Enregistrer]",
                       }));
}

// Whether the view has left the app's document, or started to.
bool leavingTheApp(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return webkit_web_view_is_loading(view) || !uri || std::string(uri) != "fendix://app/index.html";
}

// Keys as GTK delivers them to the focused web view, one press and release per character.
void typeKeys(GtkWidget* widget, std::string_view text) {
  GdkWindow* w = gtk_widget_get_window(widget);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  for (char c : text) {
    guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c)));
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0 ? keys[0].keycode : 0;
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
      GdkEvent* e = gdk_event_new(type);
      e->key.window = GDK_WINDOW(g_object_ref(w));
      e->key.keyval = keyval;
      e->key.hardware_keycode = code;
      e->key.time = GDK_CURRENT_TIME;
      e->key.string = g_strdup(type == GDK_KEY_PRESS ? std::string(1, c).c_str() : "");
      e->key.length = type == GDK_KEY_PRESS ? 1 : 0;
      gdk_event_set_device(e, keyboard);
      gtk_main_do_event(e);
      gdk_event_free(e);
    }
    spinUntil([] { return false; }, 30ms);
  }
}

// A French user on a system without a French locale (this program runs under LC_ALL=C):
// "12,50" typed key by key in quick entry is accepted and recorded as 12,50 € of expense.
TEST_F(WindowTest, AnAmountTypedWithACommaIsAcceptedUnderTheCLocale) {
  ASSERT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  fs::path vault = gRoot / "amount-vault";
  runToEnd(VaultStore::create(std::make_shared<LocalFolderBackend>(vault.string()), "t", StoreState{},
                              "2024-01-01T00:00:00.000Z"));
  AppRuntime runtime("window", gRoot / "amount-device");
  MainWindowOptions options;
  options.cacheDir = gRoot / "amount-cache";
  MainWindow window(gApp, runtime, options);
  runtime.setPlatform(&window);
  runtime.startLedger();
  WebKitWebView* page = window.webView();
  auto call = [&](const std::string& method, const std::string& params) {
    return runJs(page, "return await window.webkit.messageHandlers.fendix.postMessage({method: '" + method +
                           "', params: " + params + "});");
  };
  ASSERT_TRUE(spinUntil([&] { return runJs(page, "return !!document.getElementById('app');") == "true"; }));
  call("bind", "{binding: {backend: 'local', path: " + json::write(json::Value(vault.string())) + "}}");
  auto button = [](const std::string& name) {
    return "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '" + name + "')";
  };
  ASSERT_TRUE(spinUntil([&] { return runJs(page, "return !!" + button("Nouvelle dépense") + ";") == "true"; }));
  runJs(page, button("Nouvelle dépense") + ".click();");
  ASSERT_TRUE(spinUntil([&] { return runJs(page, "return !!document.getElementById('amount');") == "true"; }));

  gtk_widget_grab_focus(GTK_WIDGET(page));
  // The web process takes the keys in its own time: each field is filled before the next.
  auto typeInto = [&](const std::string& id, std::string_view text) {
    runJs(page, "document.getElementById('" + id + "').focus();");
    typeKeys(GTK_WIDGET(page), text);
    std::string value;
    EXPECT_TRUE(spinUntil([&] {
      value = runJs(page, "return document.getElementById('" + id + "').value;");
      return value == json::write(json::Value(std::string(text)));
    }, 5s)) << id << " holds " << value;
  };
  typeInto("description", "Courses");
  typeInto("amount", "12,50");
  EXPECT_EQ(runJs(page, "return " + button("Ajouter la dépense") + ".disabled;"), "false");
  runJs(page, button("Ajouter la dépense") + ".click();");

  std::string rows;
  EXPECT_TRUE(spinUntil([&] {
    rows = call("historyWindow", "{offset: 0, limit: 5}");
    return rows.find("Courses") != std::string::npos;
  })) << rows;
  EXPECT_NE(rows.find("\"amount\":\"-12,50 €\""), std::string::npos) << rows;
}

TEST_F(WindowTest, YTheWindowNeverShowsAnotherDocument) {
  for (const char* target : {"https://ailleurs.example/", "file:///etc/hostname", "about:blank"}) {
    runJs(view(), std::string("location.href = '") + target + "'; return true;");
    // A refused navigation leaves no trace to wait for: give an allowed one time to start.
    EXPECT_FALSE(spinUntil([&] { return leavingTheApp(view()); }, 1500ms)) << target;
  }
  EXPECT_EQ(runJs(view(), "return location.href;"), "\"fendix://app/index.html\"");
  EXPECT_EQ(runJs(view(), "return (await window.webkit.messageHandlers.fendix.postMessage({method: 'appInfo'})).mode;"),
            "\"window\"");
}

// Runs last: it shows a document from elsewhere, which only the test itself can load
// (it holds the window's navigation rule back meanwhile).
TEST_F(WindowTest, ZOnlyTheAppsOwnDocumentsReachTheBridge) {
  gulong rule = g_signal_handler_find(view(), G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
                                      nullptr, nullptr, nullptr);
  ASSERT_NE(rule, 0u);
  g_signal_handler_block(view(), rule);
  webkit_web_view_load_html(view(), "<p>ailleurs</p>", "https://ailleurs.example/");
  ASSERT_TRUE(spinUntil([&] { return runJs(view(), "return location.host;") == "\"ailleurs.example\""; }));
  g_signal_handler_unblock(view(), rule);
  EXPECT_EQ(runJs(view(), "try { await window.webkit.messageHandlers.fendix.postMessage({method: 'appInfo'}); return 'answered'; }"
                          "catch (e) { return e.message; }"),
            "\"Accès refusé\"");

  // Once the app's document is asked for, the view names it at once, though the foreign
  // document still runs until the new one is committed: its calls stay refused all along.
  std::string before;
  runtime_->engine().invoke([&] { before = *runtime_->preferences().get(kThemeKey); });
  std::string other = before == "light" ? "dark" : "light";
  runJs(view(), "setInterval(() => window.webkit.messageHandlers.fendix.postMessage("
                "{method: 'themeSet', params: {theme: '" + other + "'}}).catch(() => {}), 0); return true;");
  spinUntil([] { return false; }, 100ms);
  bool loaded = false;
  gulong id = g_signal_connect(view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer f) {
                                 if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(f) = true;
                               }),
                               &loaded);
  webkit_web_view_load_uri(view(), kStartUri);
  EXPECT_STREQ(webkit_web_view_get_uri(view()), kStartUri);
  ASSERT_TRUE(spinUntil([&] { return loaded; }));
  g_signal_handler_disconnect(view(), id);
  std::string after;
  runtime_->engine().invoke([&] { after = *runtime_->preferences().get(kThemeKey); });
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace fendix::shell

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  namespace fs = std::filesystem;
  fendix::shell::gRoot = fs::temp_directory_path() / ("fendix-window-" + std::to_string(::getpid()));
  fs::remove_all(fendix::shell::gRoot);
  fs::create_directories(fendix::shell::gRoot / "home");
  // Nothing of the test lands in the real user's folders.
  setenv("HOME", (fendix::shell::gRoot / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (fendix::shell::gRoot / "home/.local/share").c_str(), 1);
  setenv("XDG_CACHE_HOME", (fendix::shell::gRoot / "home/.cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (fendix::shell::gRoot / "home/.config").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // The window as a system without a French locale shows it: the page must not depend on
  // the system's decimal mark.
  setenv("LC_ALL", "C", 1);
  setenv("LANG", "C", 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "no display: run under xvfb-run\n";
    return 1;
  }
  fendix::shell::gApp = gtk_application_new("io.fendix.app.tests", G_APPLICATION_NON_UNIQUE);
  g_application_register(G_APPLICATION(fendix::shell::gApp), nullptr, nullptr);
  int status = RUN_ALL_TESTS();
  g_object_unref(fendix::shell::gApp);
  std::cout << "screenshots in " << fendix::shell::gRoot << "\n";
  return status;
}

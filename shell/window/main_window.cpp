/*
 * Shows the embedded page in a GTK window through a WebKit view, and carries calls, events,
 * downloads and links between that page and the rest of the app. A script message from the page is
 * posted to the engine thread, and its answer returns through runOnMain, because GTK and WebKit
 * objects belong to the main thread. The dialogs go the other way: they run on the main thread and
 * post their answers to the engine. The committed address is the gate for both script messages and
 * events, which pass only while an app document is on show.
 */
#include "shell/window/main_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <iostream>

#include "shell/app_identity.h"
#include "shell/bridge_params.h"
#include "shell/documents.h"
#include "shell/download_path.h"
#include "shell/startup_trace.h"
#include "shell/theme.h"
#include "shell/window/splash.h"
#include "shell/window/zoom_keys.h"
#include "vault/app_folders.h"

namespace fendix::shell {

namespace {

// Runs `fn` on the GTK main thread, later.
void runOnMain(std::function<void()> fn) {
  // May be called from any thread. The function lives on the heap until GLib's destroy callback
  // deletes it after its single run. The priority is that of ordinary events; an idle's usual one
  // would put it behind redraws.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool isAppUri(const char* uri) { return uri && g_str_has_prefix(uri, "fendix://app/"); }

std::string defaultDownloadDir() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  // Null when the user has no such folder configured. GLib owns the text, which is copied into the
  // result and not freed.
  if (dir && *dir) return dir;
  return std::string(g_get_home_dir()) + "/Downloads";
}

// A modal yes/no question over `parent`, on the main thread.
bool ask(GtkWindow* parent, const Question& question) {
  // The question goes through "%s" so that a percent sign in it, for example in a file name, isn't
  // read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                             question.text.c_str());
  // GTK's own labels are English without a French locale: ours are given.
  bool labelled = !question.yes.empty();
  // The question's own "no" label counts only along with a "yes" label: with "yes" alone the
  // buttons are "Annuler" and that label, with "no" alone they are "Annuler" and "OK".
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), labelled && !question.no.empty() ? question.no.c_str() : "Annuler",
                         GTK_RESPONSE_CANCEL, labelled ? question.yes.c_str() : "OK", GTK_RESPONSE_OK, nullptr);
  // A question with its own labels asks before something is made or replaced: Enter
  // keeps things as they are.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), labelled ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
  // Runs a nested main loop until an answer comes, so other main-thread work goes on meanwhile.
  // Closing the dialog gives another response than OK and counts as no.
  bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(dialog);
  return yes;
}

// The save dialog, on the main thread. A file already there is replaced only once the
// user agrees; otherwise the dialog comes back for another name.
std::optional<std::string> chooseSavePath(GtkWindow* parent, const SaveRequest& request) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(request.title.c_str(), parent,
                                                              GTK_FILE_CHOOSER_ACTION_SAVE, "Enregistrer", "Annuler");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(files, FALSE);  // asked below, in French
  // These start from the request and then follow the user's last pick. After a refusal to replace
  // /a/b.pdf, the chooser opens again in /a with b.pdf proposed.
  std::string folder = request.folder, name = request.name;
  std::optional<std::string> chosen;
  for (;;) {
    // Shown again after a refusal to replace, the chooser would forget where it was.
    gtk_file_chooser_set_current_folder(files, folder.c_str());
    gtk_file_chooser_set_current_name(files, name.c_str());
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) != GTK_RESPONSE_ACCEPT) break;
    gchar* path = gtk_file_chooser_get_filename(files);
    std::filesystem::path picked = path ? path : "";
    g_free(path);
    // A choice without a local path can't be written to, so the dialog is shown again.
    if (picked.empty()) continue;
    name = picked.filename().string();
    folder = picked.parent_path().string();
    if (!std::filesystem::exists(picked) ||
        ask(parent, Question("Un fichier nommé « " + name + " » existe déjà. Le remplacer ?", "Remplacer", "Annuler"))) {
      chosen = picked.string();
      break;
    }
  }
  // The native chooser is a plain object and not a widget, so it is released by its reference, not
  // destroyed.
  g_object_unref(chooser);
  return chosen;
}

void serveDocument(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  ResolvedDocument doc = resolveDocument(embeddedDocuments(), path ? path : "");
  if (!doc.document) {
    // WebKit keeps its own copy of the error, so this one is freed right after the request is
    // finished.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Introuvable");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string_view bytes = doc.document->content;
  // No destroy function is given: the stream reads the document's bytes in place, so they must
  // stay valid until WebKit has read them.
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, doc.contentType.c_str());
  // fetch() only sees a content type given as a header.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", doc.contentType.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes over the headers, which is why they aren't released below as the response
  // and the stream are.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// Held by a shared_ptr so that work queued for later can keep a weak_ptr and learn whether the
// window still exists. The signal handlers get a bare pointer instead.
struct MainWindow::Impl : std::enable_shared_from_this<MainWindow::Impl> {
  AppRuntime& runtime;
  MainWindowOptions options;
  GtkWidget* window = nullptr;
  GtkWidget* splash = nullptr;  // over the web view until the page has loaded
  // Borrowed: the overlay that contains the view holds the reference. The window's destroy handler
  // sets this to null, as it does for the window and the splash.
  WebKitWebView* view = nullptr;
  // This and the context are references of our own, released in the destructor after the window is
  // gone.
  WebKitUserContentManager* content = nullptr;
  WebKitWebContext* context = nullptr;
  int subscription = 0;
  // The address of the document on show. The view's own address names a load's target
  // as soon as it starts, while the previous document still runs.
  std::string committedUri;

  Impl(AppRuntime& r, MainWindowOptions o) : runtime(r), options(std::move(o)) {}

  // False before the first document is committed, after the web process has ended and once the
  // window is destroyed.
  bool showingApp() const { return view && isAppUri(committedUri.c_str()); }

  void setThemeScript(const std::string& theme) {
    // The old script goes first; otherwise a theme change would leave both in place, and each new
    // document would run them one after the other.
    webkit_user_content_manager_remove_all_scripts(content);
    const char* allow[] = {"fendix://app/*", nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(themeBootScript(theme).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  void deliverEvent(const std::string& name, const std::string& script, const std::string& payloadText) {
    // Done even when no app document is on show, so that the next one to load starts in the new
    // theme. The event itself is dropped in that case.
    if (name == "theme") setThemeScript(json::parse(payloadText).asString());
    if (showingApp())
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  void launch(const std::string& url) {
    // A launcher given in the options replaces the desktop's own.
    if (options.launchUri) {
      options.launchUri(url);
      return;
    }
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window ? GTK_WINDOW(window) : nullptr, url.c_str(), GDK_CURRENT_TIME, &error)) {
      std::cerr << "fendix: lien non ouvert : " << (error ? error->message : "?") << "\n";
      g_clear_error(&error);
    }
  }
};

namespace {

using Impl = MainWindow::Impl;

// Returning TRUE tells WebKit that the reply is taken care of, here at once for a refusal or later
// for a call that reaches the engine.
gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Only the app's own documents reach the engine.
  if (!impl->showingApp()) {
    webkit_script_message_reply_return_error_message(reply, "Accès refusé");
    return TRUE;
  }
  std::string method;
  json::Value params;
  try {
    // A value that has no JSON form gives null here and is read as JSON null.
    char* text = jsc_value_to_json(message, 0);
    json::Value call = json::parse(text ? text : "null");
    g_free(text);
    method = requiredText(call, "method");
    if (const json::Value* p = call.find("params")) params = *p;
    if (startupTraceOn()) startupMark("page calls " + method);
  } catch (const std::exception&) {
    webkit_script_message_reply_return_error_message(reply, "Requête invalide");
    return TRUE;
  }
  // WebKit's own hold on the reply ends with this handler, but the answer comes later. This
  // reference and the one on the script context travel through both threads and are released after
  // the answer, so a bridge method must reply exactly once: no reply leaks them, and a second
  // would release them twice.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = jsc_value_get_context(message);
  g_object_ref(js);
  AppRuntime& runtime = impl->runtime;
  runtime.engine().post([&runtime, method = std::move(method), params = std::move(params), reply, js]() mutable {
    runtime.bridge().call(method, std::move(params), [reply, js, method](BridgeResult result) {
      // The result is turned into text on the engine thread, which leaves the main thread only the
      // making of the script value.
      std::string text = result.ok ? json::write(result.value) : std::string();
      runOnMain([reply, js, method, result = std::move(result), text = std::move(text)] {
        if (result.ok) {
          JSCValue* value = jsc_value_new_from_json(js, text.c_str());
          webkit_script_message_reply_return_value(reply, value);
          g_object_unref(value);
          if (startupTraceOn()) startupMark("page answered " + method);
        } else {
          webkit_script_message_reply_return_error_message(reply, result.message.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
  });
  return TRUE;
}

// The order of the tests decides. Links for other applications are taken first, since the
// new-window test after them would drop those too. A plain click on an https link passes the first
// three tests unmatched and is then ignored as foreign to the app.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* impl = static_cast<Impl*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  guint mods = webkit_navigation_action_get_modifiers(action);
  bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (opensOutside(newWindow,
                   webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
                   webkit_navigation_action_get_mouse_button(action), mods & GDK_CONTROL_MASK, mods & GDK_SHIFT_MASK,
                   mods & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK), uri ? uri : "")) {
    // The address can't be null here: the empty text that stands in for null has no external
    // scheme.
    impl->launch(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (newWindow) {  // the app has exactly one window
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The page's own files (its exports) leave as downloads, never as documents.
  if (uri && g_str_has_prefix(uri, "blob:fendix://app/")) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // The window shows the app's own documents only: a link, a script or a dropped file
  // that would show anything else goes nowhere.
  if (!isAppUri(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // FALSE leaves the decision to WebKit, which loads the app's document.
  return FALSE;
}

// The page draws its first frame shortly after its load ends; the splash stays until then.
constexpr guint kSplashOverlapMs = 120;

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Applies while the splash exists, so later page loads set no timer. If two loads end within the
  // delay, the second timer finds the splash already null.
  if (event == WEBKIT_LOAD_FINISHED && impl->splash) {
    startupMark("page loaded");
    // The window may be closed before the timer fires, so the timer owns a weak pointer on the
    // heap, deleted along with it.
    std::weak_ptr<Impl> weak = impl->weak_from_this();
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kSplashOverlapMs,
        [](gpointer w) -> gboolean {
          if (auto i = static_cast<std::weak_ptr<Impl>*>(w)->lock(); i && i->splash) {
            gtk_widget_destroy(i->splash);
            i->splash = nullptr;
          }
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<Impl>(std::move(weak)), [](gpointer w) { delete static_cast<std::weak_ptr<Impl>*>(w); });
  }
  // The moment at which the new document replaces the old one, and so the point where the gate may
  // follow the new address.
  if (event == WEBKIT_LOAD_COMMITTED) {
    startupMark("page committed");
    const char* uri = webkit_web_view_get_uri(view);
    static_cast<Impl*>(data)->committedUri = uri ? uri : "";
  }
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  // No document is left to talk to, so the gate closes until another one is committed.
  static_cast<Impl*>(data)->committedUri.clear();
}

// The page's own menu is the app's; the web view's menu stays only where text is edited.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  // TRUE suppresses WebKit's menu.
  return !webkit_hit_test_result_context_is_editable(hit);
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  std::string dir = impl->options.downloadDir.empty() ? defaultDownloadDir() : impl->options.downloadDir;
  try {
    std::filesystem::path path = reserveDownloadPath(dir, suggested ? suggested : "");
    // The download takes its destination as a URI, which also escapes spaces and accents in the
    // file name.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // The reserved (empty) file is ours: the download fills it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } catch (const std::exception& e) {
    std::cerr << "fendix: " << e.what() << "\n";
    // Without a reserved path the download has nowhere to go; the reason is written to standard
    // error.
    webkit_download_cancel(download);
  }
  return TRUE;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // The signal belongs to each download object and not to the context, so it is connected anew for
  // every download.
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), data);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, AppRuntime& runtime, MainWindowOptions options)
    : impl_(std::make_shared<Impl>(runtime, std::move(options))) {
  Impl* impl = impl_.get();
  // First, before any object is made: the device's data may have failed to open.
  std::string theme;
  // The lambda fills a local variable by reference, so this relies on invoke returning only once
  // it has run. The theme is needed before the page, its background and the splash are made.
  runtime.engine().invoke([&] { theme = readTheme(runtime.preferences()); });
  startupMark("engine and device database open");
  std::filesystem::path data = runtime.dataDir();
  std::filesystem::path cache = impl->options.cacheDir.empty() ? appCacheFolder() : impl->options.cacheDir;
  // Earlier releases kept the cache among the data; it moved to the cache folder.
  std::error_code ignored;
  // The overload with an error code doesn't throw: a folder that can't be removed doesn't stop the
  // window, and an absent one is no error.
  std::filesystem::remove_all(data / "webkit-cache", ignored);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (data / "webkit").c_str(), "base-cache-directory", cache.c_str(), nullptr);
  impl->context = webkit_web_context_new_with_website_data_manager(manager);
  // The context holds its own reference to the manager.
  g_object_unref(manager);
  // Must come before the load below, which asks this scheme for its first document.
  webkit_web_context_register_uri_scheme(impl->context, kScheme, serveDocument, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(impl->context),
                                                        kScheme);
  g_signal_connect(impl->context, "download-started", G_CALLBACK(onDownloadStarted), impl);

  impl->content = webkit_user_content_manager_new();
  // The name is what the page's script addresses, and the signal's detail after "::" has to match
  // it.
  webkit_user_content_manager_register_script_message_handler_with_reply(impl->content, "fendix", nullptr);
  g_signal_connect(impl->content, "script-message-with-reply-received::fendix", G_CALLBACK(onScriptMessage), impl);

  // The context and the content manager can be given to a view only at its construction, so both
  // are made first.
  impl->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context, "user-content-manager",
                                            impl->content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(impl->view, "decide-policy", G_CALLBACK(onDecidePolicy), impl);
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(onLoadChanged), impl);
  g_signal_connect(impl->view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), impl);
  g_signal_connect(impl->view, "context-menu", G_CALLBACK(onContextMenu), nullptr);

  // The page starts loading, which starts the web process, before the window is made.
  impl->setThemeScript(theme);
  setPageBackground(impl->view, theme);
  webkit_web_view_load_uri(impl->view, kStartUri);
  startupMark("page load started");

  impl->window = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(impl->window);
  gtk_widget_set_name(impl->window, "main");
  gtk_window_set_role(window, "main");
  gtk_window_set_title(window, std::string(kProductName).c_str());
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  gtk_window_set_resizable(window, TRUE);
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_widget_set_size_request(GTK_WIDGET(impl->view), kWindowMinWidth, kWindowMinHeight);
  GtkWidget* overlay = gtk_overlay_new();
  // The page is the overlay's main child and the splash is laid over it, which hides the page
  // while it loads.
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(impl->view));
  impl->splash = makeSplash(theme);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), impl->splash);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  // The user may close the window well before this object is destroyed. Clearing the pointers
  // makes later events and dialogs see that it is gone. The unary plus turns the lambda into the
  // plain function pointer that G_CALLBACK casts.
  g_signal_connect(impl->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* i = static_cast<Impl*>(data);
                     i->window = nullptr;
                     i->splash = nullptr;
                     i->view = nullptr;
                   }),
                   impl);

  // Engine events reach the page as a DOM event; the theme also renews the script
  // that marks the root before the next document's first paint.
  std::weak_ptr<Impl> weak = impl_;
  runtime.engine().invoke([&] {
    // Subscribed on the engine thread, where the destructor unsubscribes too. The handler holds a
    // weak pointer, so the subscription doesn't keep the window's state alive.
    impl->subscription = runtime.bridge().subscribe([weak](const std::string& name, const json::Value& payload) {
      std::string payloadText = json::write(payload);
      std::string quoted;
      json::appendQuoted(quoted, name);
      // JSON text is also a script literal, so the payload goes in as it is. For the theme event
      // the detail reads {name:"theme",payload:"light"}.
      std::string script = "window.dispatchEvent(new CustomEvent('fendix:event',{detail:{name:" + quoted +
                           ",payload:" + payloadText + "}}));";
      runOnMain([weak, name, script = std::move(script), payloadText = std::move(payloadText)] {
        if (auto i = weak.lock()) i->deliverEvent(name, script, payloadText);
      });
    });
  });

  addZoomKeys(app, impl->window, impl->view, runtime);

  gtk_widget_show_all(impl->window);
  gtk_window_present(window);
  startupMark("window shown");
}

MainWindow::~MainWindow() {
  Impl* impl = impl_.get();
  // Comes first, so that no further event is queued for a window being taken down; events already
  // queued find the weak pointer expired.
  impl->runtime.engine().invoke([impl] { impl->runtime.bridge().unsubscribe(impl->subscription); });
  // Runs the destroy handler, which writes to the Impl, so this has to happen while the Impl is
  // still alive. It is skipped when the user has already closed the window.
  if (impl->window) gtk_widget_destroy(impl->window);
  g_object_unref(impl->content);
  g_object_unref(impl->context);
}

GtkWindow* MainWindow::window() const { return impl_->window ? GTK_WINDOW(impl_->window) : nullptr; }
// Null once the window has been destroyed.
WebKitWebView* MainWindow::webView() const { return impl_->view; }

void MainWindow::present() {
  if (impl_->window) gtk_window_present(GTK_WINDOW(impl_->window));
}

// Returns at once; the dialog runs later on the main thread and the answer is posted to the engine
// thread. The engine is held by a bare pointer, so it must outlive the queued work. If the window
// is gone by then, the dialog opens without a parent and still answers.
void MainWindow::pickFolder(std::string title, std::function<void(std::optional<std::string>)> done) {
  std::weak_ptr<Impl> weak = impl_;
  Engine* engine = &impl_->runtime.engine();
  runOnMain([weak, engine, title = std::move(title), done = std::move(done)]() mutable {
    auto impl = weak.lock();
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), impl && impl->window ? GTK_WINDOW(impl->window) : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Ouvrir", "Annuler");
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
      // Exactly one folder counts; an empty list leaves the answer at none. The name is copied,
      // since the list and its strings are freed next.
      if (files && !files->next) chosen = static_cast<const char*>(files->data);
      g_slist_free_full(files, g_free);
    }
    g_object_unref(chooser);
    engine->post([done = std::move(done), chosen = std::move(chosen)] { done(chosen); });
  });
}

void MainWindow::confirm(Question question, std::function<void(bool)> done) {
  std::weak_ptr<Impl> weak = impl_;
  Engine* engine = &impl_->runtime.engine();
  runOnMain([weak, engine, question = std::move(question), done = std::move(done)]() mutable {
    auto impl = weak.lock();
    // Blocks this queued function, not the engine thread, until the user answers.
    bool yes = ask(impl && impl->window ? GTK_WINDOW(impl->window) : nullptr, question);
    engine->post([done = std::move(done), yes] { done(yes); });
  });
}

void MainWindow::saveFile(SaveRequest request, std::function<void(std::optional<std::string>)> done) {
  std::weak_ptr<Impl> weak = impl_;
  Engine* engine = &impl_->runtime.engine();
  runOnMain([weak, engine, request = std::move(request), done = std::move(done)]() mutable {
    auto impl = weak.lock();
    // Filled in before either dialog runs, so a dialog given in the options sees the folder too.
    if (request.folder.empty())
      request.folder = impl && !impl->options.downloadDir.empty() ? impl->options.downloadDir : defaultDownloadDir();
    std::optional<std::string> chosen;
    // A save dialog given in the options takes the place of the GTK one, and its answer is passed
    // on unchanged.
    if (impl && impl->options.saveDialog)
      chosen = impl->options.saveDialog(request);
    else
      chosen = chooseSavePath(impl && impl->window ? GTK_WINDOW(impl->window) : nullptr, request);
    engine->post([done = std::move(done), chosen = std::move(chosen)] { done(chosen); });
  });
}

void MainWindow::showFolder(std::string path) {
  std::weak_ptr<Impl> weak = impl_;
  runOnMain([weak, path = std::move(path)] {
    // Null for a path that isn't absolute, and then nothing is opened. The file URI goes straight
    // to launch, since openUrl would drop its scheme.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (auto impl = weak.lock(); impl && uri) impl->launch(uri);
    g_free(uri);
  });
}

void MainWindow::openUrl(std::string url) {
  // Checked before anything is queued: a file: or fendix: address ends here.
  if (!isExternalUrl(url)) return;
  std::weak_ptr<Impl> weak = impl_;
  runOnMain([weak, url = std::move(url)] {
    if (auto impl = weak.lock()) impl->launch(url);
  });
}

}  // namespace fendix::shell

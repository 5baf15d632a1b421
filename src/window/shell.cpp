/*
 * Shows the app's page in a GTK window and carries calls, answers and events between that page and
 * the app. run_window builds a Window, ties exit requests, signals and later starts to it, and
 * blocks in the GTK loop until the window is destroyed. A page message goes from on_message to
 * handle_message, which hands it to the services or to the command table; the answer returns as
 * JavaScript through run_answer and run_script. Answers and events may come from other threads, so
 * they pass through post_to_main, and their closures check the shared alive_ flag before they
 * touch the view.
 */
#include "window/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include "commands/update.hpp"
#include "platform/bridge.hpp"
#include "platform/known_folders.hpp"
#include "platform/kv_store.hpp"
#include "platform/locale.hpp"
#include "platform/opener.hpp"
#include "utils/random.hpp"
#include "platform/shell_services.hpp"
#include "platform/update.hpp"
#include "startup.hpp"
#include "utils/log.hpp"

namespace lorevane::window {
// The window is built on the platform layers throughout.
using namespace platform;

namespace {

constexpr std::string_view kTarget = "lorevane_lib::window";

// Runs `fn` on the GTK main thread, from any thread.
void post_to_main(std::function<void()> fn) {
  // GLib carries one untyped pointer, so the closure moves to the heap, and the destroy callback
  // frees it after its single run. On the thread that already runs the main context GLib calls it
  // at once, before this function returns, so a caller there must not count on a delay.
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

class Window final : public WindowOps, public startup::MainWindow {
 public:
  // Members are built in the order of their declaration, not of this list. hooks() takes a weak
  // pointer from alive_, and the services get the addresses of other members, so those must stay
  // declared above services_. Without a data directory the stores get a placeholder path instead
  // of failing the construction.
  Window(App& app, const config::AppContext& context)
      : app_(app),
        context_(context),
        token_(utils::random_hex(24)),
        stores_(app_data_dir(context.config.identifier).ok() ? *app_data_dir(context.config.identifier) : "/nonexistent"),
        updates_(update_options(context)),
        services_(context.permissions, stores_, events_, this, hooks(), &app_.managed<DialogGrants>(), &updates_) {}

  // The flag goes down first, so that a closure still waiting in the main loop finds it false, or
  // the weak pointer empty, and leaves the view alone. The app's listener captures this and has to
  // be removed as well.
  ~Window() override {
    *alive_ = false;
    if (listener_) app_.unlisten(listener_);
  }

  void build();
  int exit_code() const { return exit_code_; }
  // The code is stored before the window is destroyed, because the destroy signal ends gtk_main
  // and run_window then reads exit_code().
  void quit(int code) {
    exit_code_ = code;
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  // MainWindow
  void unminimize() override { gtk_window_deiconify(window_); }
  void focus() override { gtk_window_present(window_); }

  // WindowOps
  void start_dragging() override {
    // GTK needs the button, root position and time of the press that starts a move, and the page's
    // request carries none of them, so the last press kept by on_button_press is used. Button 0
    // means no press was seen yet, and nothing moves.
    if (press_.button) gtk_window_begin_move_drag(window_, press_.button, press_.x_root, press_.y_root, press_.time);
  }
  void toggle_maximize() override {
    if (gtk_window_is_maximized(window_))
      gtk_window_unmaximize(window_);
    else
      gtk_window_maximize(window_);
  }
  void file_dialog(const FileDialogRequest& request, Responder respond) override;

 private:
  // The callbacks through which the services reach the desktop and the page. Those that capture
  // this rely on services_ being destroyed before the members they use.
  ShellServices::Hooks hooks() {
    ShellServices::Hooks h;
    h.open_url = [](const std::string& url) { return open_uri(url); };
    h.reveal = [](const std::string& path) { return reveal_in_folder(path); };
    h.locale = [] { return os_locale(); };
    h.restart = [this]() -> Result<void> {
      return commands::update::force_quit_and_relaunch(app_, commands::update::current_exe(), ::getpid(),
                                                       std::chrono::milliseconds(0));
    };
    h.page_callback = [this, alive = std::weak_ptr<std::atomic<bool>>(alive_)](std::uint64_t callback,
                                                                              const Json& payload) {
      // The script text is made here, on the calling thread, since payload is only a reference and
      // need not live until the main thread gets to the closure.
      post_to_main([this, alive, script = callback_script(callback, payload)]() mutable {
        // Checked when the closure runs, not when it is posted: in between, the window may have
        // gone or the page may have navigated elsewhere.
        auto a = alive.lock();
        if (a && *a && page_is_ours()) run_script(std::move(script));
      });
    };
    return h;
  }

  // Static, because the constructor calls it before the object is complete. If the program's own
  // path cannot be found, the options carry an empty path.
  static update::Options update_options(const config::AppContext& context) {
    auto exe = commands::update::current_exe();
    return {update::read_settings(app_config_dir(context.config.identifier)), context.config.version,
            exe ? std::filesystem::path(*exe) : std::filesystem::path()};
  }

  // GTK and WebKit take plain function pointers, so the handlers are static and get the Window
  // through the user data pointer given when they are connected.
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);

  bool page_is_ours() const {
    // WebKit answers null while nothing has been loaded; that counts as a foreign page.
    const char* uri = webkit_web_view_get_uri(view_);
    return uri && classify_navigation(uri) == Navigation::Allow;
  }
  void handle_message(const std::string& text);
  void answer(std::uint64_t id, std::string cmd, Result<Json> result);
  void run_answer(std::string cmd, bool ok, std::string script);
  void run_script(std::string script, std::function<void(bool)> done = {});

  App& app_;
  // Held by reference: the context must outlive the window, as the asset requests read it for as
  // long as the page runs.
  const config::AppContext& context_;
  // Made once for each Window. build() puts it in the bridge script, and handle_message passes the
  // same value to the parser of every page message.
  std::string token_;
  KvStores stores_;
  // Shared between the services, which are given it at construction, and the app listener in
  // build(), which asks it for the scripts to run for an event.
  EventRegistry events_;
  // Before the services: their hooks hold it, and update threads may still
  // call them while the window is taken down.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  // Before the services that use it, so that it outlives them.
  update::Service updates_;
  ShellServices services_;
  // 0 means that no listener is registered, so the destructor has nothing to remove if build()
  // never ran.
  int listener_ = 0;
  // Stays 0 when the user closes the window; only quit() changes it.
  int exit_code_ = 0;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // The last button press on the view, kept for start_dragging.
  struct {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } press_;
};

// Creates the window and the view and starts the page. The scheme, the bridge script and the
// message handler must be in place before the load at the end, since the first page already
// depends on them. Throws std::out_of_range if the configuration lists no window.
void Window::build() {
  const config::WindowConfig& wc = context_.config.windows.at(0);
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, wc.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(wc.width), static_cast<int>(wc.height));
  GdkGeometry geometry{};
  geometry.min_width = static_cast<int>(wc.min_width);
  geometry.min_height = static_cast<int>(wc.min_height);
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, wc.resizable);
  gtk_window_set_decorated(window_, wc.decorations);
  const config::Icon& icon = context_.default_icon;
  if (!icon.rgba.empty()) {
    // The pixels are RGBA with 8 bits a channel and no padding between rows, so a row takes width
    // * 4 bytes: 128 for an icon 32 pixels wide. g_bytes_new copies them, and the window keeps its
    // own reference to the pixbuf, so both local references are dropped below.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
  }
  // The close button and quit() both end in this signal, so it is the one place that stops the
  // loop.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  WebKitWebContext* web_context = webkit_web_context_get_default();
  // The scheme constant is a string_view, which does not promise a closing NUL, hence the
  // temporary string; it lives until the call returns.
  webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(), on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  // Lets cross-origin requests under the app's scheme go through the CORS checks instead of being
  // refused for their scheme.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string bridge = bridge_user_script(token_);
  // Injected at document start, so the bridge exists before the page's own scripts run, and in the
  // top frame only, so that embedded frames are not given it.
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  std::string signal = "script-message-received::" + std::string(kMessageHandler);
  // Connected before the handler is registered below, so that no message can arrive while nobody
  // listens.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler(content, std::string(kMessageHandler).c_str());

  // The content manager can only be set while the view is constructed, so the view is made with
  // g_object_new. The view takes its own reference, and the local one is released after it.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  // Returning null tells WebKit that no view was made for the request.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;  // no second window
                   }),
                   nullptr);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // Events from the logic reach the page's listeners on this thread.
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  listener_ = app_.listen([this, alive](std::string_view event, const Json& payload) {
    // The event name and payload are copied into the closure, because the listener gets them as a
    // view and a reference that may end with the call.
    post_to_main([this, alive, event = std::string(event), payload] {
      auto a = alive.lock();
      if (!a || !*a || !page_is_ours()) return;
      // The listeners are looked up on delivery, so the scripts match those registered at that
      // moment, not when the event was sent.
      for (auto& s : events_.scripts_for(event, payload)) run_script(std::move(s));
    });
  });

  webkit_web_view_load_uri(view_, std::string(kAppStartUrl).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

// Answers one request under the app's scheme from the embedded assets. Each path through it
// finishes the request exactly once, with an error or with a response; a request left unfinished
// would keep the page waiting.
void Window::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Window*>(self_ptr);
  // The scheme is registered on the default web context, which other views could share, so only
  // requests from this window's view are served.
  if (webkit_uri_scheme_request_get_web_view(request) != self->view_) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not this window's page");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = config::serve_asset(*self->context_.assets, path ? path : "/", &self->context_.config.security.csp);
  if (!served) {
    utils::log::error(kTarget, "asset not found: {}", served.error());
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // g_bytes_new copies the body, as served ends with this function while WebKit may still be
  // reading. The stream and the response hold their own references, so the local ones can be
  // dropped at the end.
  GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  // The response takes ownership of the headers, which is why they are not released with the other
  // objects below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void Window::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self_ptr) {
  auto* self = static_cast<Window*>(self_ptr);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // The bridge sends its messages as strings; a value of another type is dropped without an
  // answer.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  self->handle_message(message);
}

// Parses one page message and sends it down one of two routes: service calls go to services_ and
// answer with a Json value, all other commands go to the app's command table and answer with text.
// Both routes return through the call's id, so answers may arrive in any order.
void Window::handle_message(const std::string& text) {
  // A page that ended up anywhere but the app's own scheme gets nothing.
  if (!page_is_ours()) return;
  auto call = parse_bridge_message(text, token_);
  if (!call) {
    // No usable id came out of the message, so there is no call to answer and a log entry is all
    // that remains.
    utils::log::warn(kTarget, "dropped a page message: {}", call.error());
    return;
  }
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  std::uint64_t id = call->id;
  std::string cmd = call->cmd;
  // A responder may be called from another thread, and long after this function has returned, even
  // when the window is gone. It therefore holds copies and a weak pointer, and looks at the flag
  // only on the main thread.
  Responder respond = [this, alive, id, cmd](Result<Json> r) {
    post_to_main([this, alive, id, cmd, r = std::move(r)]() mutable {
      auto a = alive.lock();
      if (a && *a) answer(id, cmd, std::move(r));
    });
  };
  if (ShellServices::is_service_call(cmd)) {
    services_.call(cmd, call->args, config::CallOrigin{"main", "main", true}, std::move(respond));
    return;
  }
  // Commands answer as text, as the browser-mode server sends them: one with
  // a text writer writes its records straight out, without a tree of them.
  TextResponder respond_text = [this, alive, id, cmd](Result<std::string> r) {
    post_to_main([this, alive, id, cmd, r = std::move(r)]() mutable {
      auto a = alive.lock();
      if (a && *a) run_answer(cmd, r.ok(), answer_script_text(id, r));
    });
  };
  // respond_text is passed as a copy, because a false result means that the command was not found
  // and the line below must still answer. Without that answer the page would wait for good.
  if (!invoke_text_handler(app_, cmd, std::move(call->args), respond_text))
    respond_text(Error{command_not_found(cmd)});
}

void Window::answer(std::uint64_t id, std::string cmd, Result<Json> result) {
  const bool ok = result.ok();
  run_answer(std::move(cmd), ok, answer_script(id, result));
}

// The script's own result tells whether the page still awaited this call, so the log line is
// written only after the script has run.
void Window::run_answer(std::string cmd, bool ok, std::string script) {
  run_script(std::move(script), [cmd = std::move(cmd), ok](bool taken) {
    utils::log::debug(kTarget, "answered {} ({}) to the page: {}", cmd, ok ? "ok" : "error", taken ? "taken" : "not awaited");
  });
}

// Evaluates a script in the page without waiting for it; call it on the GTK thread. The callback
// uses only the view it is handed and the boxed function, not the Window, so it may complete late.
// Without done a null pointer is passed and the result is dropped.
void Window::run_script(std::string script, std::function<void(bool)> done) {
  auto* boxed = done ? new std::function<void(bool)>(std::move(done)) : nullptr;
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer p) {
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
        // A script may fail or yield something other than a boolean, such as undefined; both count
        // as not taken.
        bool taken = v && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (error) {
          utils::log::warn(kTarget, "page script failed: {}", error->message);
          g_error_free(error);
        }
        if (v) g_object_unref(v);
        if (auto* fn = static_cast<std::function<void(bool)>*>(p)) {
          (*fn)(taken);
          // The callback owns the box. It also gets here after an error, so done is called and
          // freed in that case too.
          delete fn;
        }
      },
      boxed);
}

// Decides where a navigation may go. An allowed address loads in the view, but not as a new
// window; an external one is refused here and goes to the system's opener if the user caused it.
// TRUE tells WebKit that the decision has been made.
gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) {
  // Response decisions are left to WebKit's default. They are also of another type, so the cast
  // below would not fit them.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  Navigation n = classify_navigation(uri ? uri : "");
  if (n == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // The user gesture is required so that a script or redirect cannot open outside programs by
  // itself.
  if (n == Navigation::OpenExternally && webkit_navigation_action_is_user_gesture(action)) {
    std::string target = uri;
    // The opener runs on its own thread, so a slow one does not freeze the window. It works on a
    // copy, since the address belongs to the request.
    std::thread([target] {
      if (auto r = open_uri(target); !r) utils::log::warn(kTarget, "Failed to open {}: {}", target, r.error());
    }).detach();
  }
  return TRUE;
}

gboolean Window::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
  auto* self = static_cast<Window*>(self_ptr);
  self->press_.button = event->button;
  self->press_.x_root = static_cast<gint>(event->x_root);
  self->press_.y_root = static_cast<gint>(event->y_root);
  self->press_.time = event->time;
  // FALSE lets the press travel on to the page; it is only recorded here.
  return FALSE;
}

// Shows the dialog and returns at once; the response handler gives the answer later, from the main
// loop. The answer is the chosen path, or a null Json after a cancel or when the choice has no
// local file name.
void Window::file_dialog(const FileDialogRequest& request, Responder respond) {
  // save wins over directory if a request sets both.
  GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title ? request.title->c_str() : nullptr,
                                                             window_, action, request.save ? "_Save" : "_Open",
                                                             "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.default_path) {
    const std::string& p = *request.default_path;
    // An absolute path is split: for a save, "/home/u/a.txt" opens the folder "/home/u" with
    // "a.txt" filled in. A relative one names no folder, so it only serves as the suggested name
    // of a save.
    if (p.starts_with('/')) {
      gchar* dir = g_path_get_dirname(p.c_str());
      gchar* base = g_path_get_basename(p.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
      if (request.save) gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else if (request.save) {
      gtk_file_chooser_set_current_name(chooser, p.c_str());
    }
  }
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions come without the dot: "json" becomes the pattern "*.json".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  auto* boxed = new Responder(std::move(respond));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                     auto* r = static_cast<Responder*>(p);
                     Json picked = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                       if (name) picked = std::string(name);
                       g_free(name);
                     }
                     (*r)(picked);
                     delete r;
                     // Releases the reference from gtk_file_chooser_native_new. No toplevel window
                     // owns a native dialog, so it has to live until this point and be dropped
                     // here.
                     g_object_unref(d);
                   }),
                   boxed);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

int run_window(App& app, const config::AppContext& context, platform::InstanceServer* server) {
  Window window(app, context);
  window.build();

  // Exit requests come from other threads (relaunch); should the loop not
  // take one, the process ends with that code anyway.
  app.set_exit_handler([&window](int code) {
    // Destroying the window is work for the GTK thread, while the request may come from any other.
    post_to_main([&window, code] { window.quit(code); });
    std::thread([code] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      // _Exit skips destructors and exit handlers, so a stuck main thread cannot hold it up. If
      // the loop ends in time, the process is gone before the three seconds are over.
      std::_Exit(code);
    }).detach();
  });
  // A polite stop closes the window like its close button.
  for (int sig : {SIGTERM, SIGINT})
    g_unix_signal_add(sig, +[](gpointer w) -> gboolean {
      static_cast<Window*>(w)->quit(0);
      return G_SOURCE_REMOVE;
    }, &window);

  if (server) {
    // Started after build(), since the callback passes the window on and needs it to exist.
    server->start([&app, &window](InstanceMessage m) {
      post_to_main([&app, &window, m = std::move(m)] { startup::single_instance_callback(app, &window, m.args, m.cwd); });
    });
  }
  gtk_main();
  // The handler refers to the local window, so it is cleared before that goes out of scope.
  app.set_exit_handler({});
  return window.exit_code();
}

}  // namespace lorevane::window

/*
 * Checks the layer between the web page and the desktop shell: locale tags, messages from the
 * page, the scripts that carry answers and events back, link navigation, and the commands a page
 * may call. The free functions are tested with plain tables. ServicesTest builds ShellServices
 * over real stores in a temporary folder, with a fake window and hooks in place of the desktop.
 * Its call helper sends a command name, JSON arguments and a caller origin; the tests then look at
 * the answer and at the stores, events, grants and window the services share.
 */
#include "platform/shell_services.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/locale.hpp"

namespace lorevane::platform {
namespace {

namespace fs = std::filesystem;

TEST(Locale, MapsPosixLocalesToTags) {
  struct Case {
    const char *all, *messages, *lang;
    std::optional<std::string> tag;
  };
  // The first value that is neither null nor empty decides, in the order all, messages, lang. The
  // encoding after the dot and the modifier after @ are dropped and the underscore becomes a
  // hyphen, so zh_TW.UTF-8 gives zh-TW. C and POSIX name no language and give no tag.
  const Case cases[] = {
      {nullptr, nullptr, "zh_TW.UTF-8", "zh-TW"},
      {nullptr, nullptr, "de_DE@euro", "de-DE"},
      {"", "ko_KR.UTF-8", "en_US.UTF-8", "ko-KR"},  // empty LC_ALL does not count
      {"ja_JP", "ko_KR", "en_US", "ja-JP"},
      {nullptr, nullptr, "C.UTF-8", std::nullopt},
      {nullptr, nullptr, "POSIX", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
      {nullptr, nullptr, "en", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(locale_from(c.all, c.messages, c.lang), c.tag) << (c.lang ? c.lang : "-");
}

TEST(Bridge, MessagesNeedThePageToken) {
  auto call = parse_bridge_message(R"({"id":7,"cmd":"get_system_info","args":{"a":1},"token":"t0k"})", "t0k");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->cmd, "get_system_info");
  EXPECT_EQ(call->args, Json::parse(R"({"a":1})"));
  // Each of these breaks one rule: a wrong token, no token, a negative id, no command, an array
  // where an object is needed, and text that is not JSON.
  for (const char* bad : {R"({"id":7,"cmd":"x","token":"other"})", R"({"id":7,"cmd":"x"})",
                          R"({"id":-1,"cmd":"x","token":"t0k"})", R"({"id":7,"token":"t0k"})", "[1]", "{"})
    EXPECT_FALSE(parse_bridge_message(bad, "t0k")) << bad;
}

TEST(Bridge, ScriptsEscapeWhatCouldBreakOutOfThem) {
  // The input holds the character U+2028 itself, while the expected raw string holds its
  // six-character escape. Before ES2019, JavaScript took that character as a line end, which is
  // not allowed inside a string literal.
  std::string s = answer_script(3, Json(std::string("</script>\u2028\"")));
  EXPECT_EQ(s, R"(window.__LOREVANE_BRIDGE__.__resolve(3, true, "</script>\u2028\""))");
  // The second argument tells success from failure. An error's text is sent as a JSON string, so
  // its quotes arrive escaped.
  EXPECT_EQ(answer_script(4, Result<Json>(Error{"bad \"x\""})),
            R"(window.__LOREVANE_BRIDGE__.__resolve(4, false, "bad \"x\""))");
  // A record's own text goes out as written, its non-ASCII escaped alike.
  EXPECT_EQ(answer_script(5, raw_json(R"({"name":"\u00e9","s":"é\u2028😀","rate":1e-7})")),
            R"(window.__LOREVANE_BRIDGE__.__resolve(5, true, {"name":"\u00e9","s":"\u00e9\u2028\ud83d\ude00","rate":1e-7}))");
  // An answer written as text reads as the same script as its value.
  EXPECT_EQ(answer_script_text(6, Result<std::string>(std::string(R"({"s":"é\u2028😀"})"))),
            answer_script(6, raw_json(R"({"s":"é\u2028😀"})")));
  EXPECT_EQ(answer_script_text(7, Result<std::string>(Error{"bad \"x\""})), answer_script(7, Result<Json>(Error{"bad \"x\""})));
  std::string script = bridge_user_script("a\"b");
  // The token is placed inside a JavaScript string literal; an unescaped quote would end that
  // literal early.
  EXPECT_NE(script.find(R"(var token = "a\"b";)"), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.lorevane"), std::string::npos);
}

TEST(Bridge, NavigationStaysOnTheAppScheme) {
  struct Case {
    const char* uri;
    Navigation n;
  };
  // In these cases the scheme decides, in upper or lower case. The app's own pages load in the
  // window, web and mail links are passed outside, and other schemes or text without one are
  // refused.
  const Case cases[] = {
      {"lorevane://localhost/index.html", Navigation::Allow},
      {"LOREVANE://localhost/", Navigation::Allow},
      {"https://example.com", Navigation::OpenExternally},
      {"http://example.com", Navigation::OpenExternally},
      {"mailto:a@b.c", Navigation::OpenExternally},
      {"file:///home/u/a.jsonl", Navigation::Refuse},  // a dropped file
      {"data:text/html,hi", Navigation::Refuse},
      {"javascript:alert(1)", Navigation::Refuse},
      {"tel:1", Navigation::Refuse},
      {"about:blank", Navigation::Refuse},
      {"no scheme", Navigation::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_navigation(c.uri), c.n) << c.uri;
}

TEST(Bridge, EventsReachOnlyTheirListeners) {
  EventRegistry events;
  // listen takes the page's callback number, here 11, and returns an id of the registry's own. The
  // script calls the callback by its number and carries the id in the event object, and unlisten
  // wants that id.
  auto a = events.listen("cli-session-hint", 11);
  events.listen("session-file-changed", 12);
  auto scripts = events.scripts_for("cli-session-hint", Json::parse(R"({"kind":"folder","value":"/w"})"));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], "window.__LOREVANE_BRIDGE__.__callback(11, {\"event\":\"cli-session-hint\",\"id\":" +
                            std::to_string(a) + ",\"payload\":{\"kind\":\"folder\",\"value\":\"/w\"}})");
  events.unlisten("session-file-changed", a);  // wrong event name: kept
  // A null payload is enough here, since only the number of scripts counts.
  EXPECT_EQ(events.scripts_for("cli-session-hint", nullptr).size(), 1u);
  events.unlisten("cli-session-hint", a);
  EXPECT_TRUE(events.scripts_for("cli-session-hint", nullptr).empty());
}

// Counts the window commands and answers a file dialog at once, inside the file_dialog call, so no
// event loop is needed. A test sets answer before the call and reads last after it.
class FakeWindow : public WindowOps {
 public:
  void start_dragging() override { ++drags; }
  void toggle_maximize() override { ++toggles; }
  void file_dialog(const FileDialogRequest& r, Responder respond) override {
    last = r;
    respond(answer);
  }
  // Takes the shape a dialog can return: a string for one path, an array for several, null for a
  // cancelled dialog.
  Json answer = "/picked";
  int drags = 0, toggles = 0;
  FileDialogRequest last;
};

// Holds the objects ShellServices works on. The permission tables, stores, events, window and
// grants are declared before services_, so they are destroyed after it; keep that order when
// adding members.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep apart the folders of tests that run at the same time.
    dir_ = fs::temp_directory_path() / ("lrv-svc-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stores_ = std::make_unique<KvStores>((dir_ / "com.quorel.lorevane").string());
    ShellServices::Hooks hooks;
    // Records the link and reports success, so no browser is started and a test can see exactly
    // what got through.
    hooks.open_url = [this](const std::string& url) {
      opened.push_back(url);
      return ok();
    };
    hooks.locale = [] { return std::optional<std::string>("zh-TW"); };
    services_ = std::make_unique<ShellServices>(permissions_, *stores_, events_, &window_, hooks, &grants_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Works only for commands that answer before services_->call returns, because the responder
  // writes into a local variable. If no answer comes, the result stays the error "no answer". The
  // default origin is the one that the granted cases use.
  Result<Json> call(std::string_view name, const std::string& args, config::CallOrigin origin = {"main", "main", true}) {
    Result<Json> out = Error{"no answer"};
    services_->call(name, Json::parse(args), origin, [&](Result<Json> r) { out = std::move(r); });
    return out;
  }

  fs::path dir_;
  config::PermissionTables permissions_ = config::default_permissions();
  std::unique_ptr<KvStores> stores_;
  EventRegistry events_;
  FakeWindow window_;
  DialogGrants grants_;
  std::unique_ptr<ShellServices> services_;
  std::vector<std::string> opened;
};

TEST_F(ServicesTest, OnlyGrantedCommandsFromTheMainAppPage) {
  struct Case {
    const char* name;
    config::CallOrigin origin;
    bool allowed;
  };
  // A grant depends on the command and on the origin: plugin:app|version passes from the main app
  // page, but fails from another window or with the last origin field false. The other commands
  // are refused even from the main page.
  const Case cases[] = {
      {"plugin:app|version", {"main", "main", true}, true},
      {"plugin:store|delete", {"main", "main", true}, false},
      {"plugin:store|clear", {"main", "main", true}, false},
      {"plugin:process|exit", {"main", "main", true}, false},
      {"plugin:dialog|message", {"main", "main", true}, false},
      {"plugin:opener|open_path", {"main", "main", true}, false},
      {"plugin:os|hostname", {"main", "main", true}, false},
      {"plugin:app|version", {"other", "other", true}, false},
      {"plugin:app|version", {"main", "main", false}, false},
  };
  for (const auto& c : cases) {
    auto r = call(c.name, "{}", c.origin);
    if (c.allowed) {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
  // The version is spelled out, so this expectation has to change together with the app's version.
  EXPECT_EQ(call("plugin:app|version", "{}").value(), Json("1.32.2"));
  EXPECT_EQ(call("plugin:os|locale", "{}").value(), Json("zh-TW"));
}

TEST_F(ServicesTest, OpenerOpensOnlyWebAndMailLinks) {
  EXPECT_TRUE(call("plugin:opener|open_url", R"({"url":"https://example.com/x"})"));
  EXPECT_TRUE(call("plugin:opener|open_url", R"({"url":"mailto:a@b.c"})"));
  // The last link starts with a space. It is refused as it stands, not trimmed into an https link
  // first.
  for (const char* url : {"tel:1", "file:///etc/passwd", "javascript:x", " https://x"}) {
    auto r = call("plugin:opener|open_url", std::string(R"({"url":)") + Json(url).dump() + "}");
    EXPECT_FALSE(r) << url;
  }
  // An error answer alone would not show that nothing was opened; the hook's list does, and it
  // also shows that accepted links arrive unchanged and in order.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/x", "mailto:a@b.c"}));
}

TEST_F(ServicesTest, StoreLoadsSetsAndSavesWholeFiles) {
  auto rid = call("plugin:store|load", R"({"path":"settings.json","options":{"defaults":{"d":1},"autoSave":false}})");
  ASSERT_TRUE(rid) << rid.error();
  // load answers with a resource id. Its JSON text is pasted into the arguments of the later
  // commands, which find the store by it.
  std::string r = rid->dump();
  // get answers with a pair, the value and whether the key is there. A missing key gives null and
  // false, while "d" is found at once because load put the defaults in.
  EXPECT_EQ(call("plugin:store|get", R"({"rid":)" + r + R"(,"key":"missing"})").value(), Json::parse("[null,false]"));
  EXPECT_EQ(call("plugin:store|get", R"({"rid":)" + r + R"(,"key":"d"})").value(), Json::parse("[1,true]"));
  ASSERT_TRUE(call("plugin:store|set", R"({"rid":)" + r + R"(,"key":"quorelPath","value":"/home/u/.quorel"})"));
  fs::path file = dir_ / "com.quorel.lorevane" / "settings.json";
  EXPECT_FALSE(fs::exists(file)) << "nothing is written before save";
  ASSERT_TRUE(call("plugin:store|save", R"({"rid":)" + r + "}"));
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  // The default "d" is written too, not only the key that was set.
  EXPECT_EQ(Json::parse(text.str()), Json::parse(R"({"d":1,"quorelPath":"/home/u/.quorel"})"));
  // Masking with perms::all leaves out the set-id and sticky bits, so the comparison is with mode
  // 0700 alone.
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

  // A fresh process reads back what was saved.
  KvStores again(file.parent_path().string());
  // This second KvStores shares nothing with stores_ but the folder, so the value can only come
  // from the file.
  auto rid2 = again.load("settings.json", Json::object());
  ASSERT_TRUE(rid2);
  EXPECT_EQ(again.get(*rid2, "quorelPath").value(), Json::parse(R"(["/home/u/.quorel",true])"));
}

TEST_F(ServicesTest, StoreRefusesNamesAndFilesItMustNotTouch) {
  // A store name has to be a plain file name. Parent steps, absolute paths, subfolders and the
  // empty name are turned down at load, before there is an id to save with.
  for (const char* path : {"../evil.json", "/etc/passwd", "a/b.json", "..", ""}) {
    auto r = call("plugin:store|load", std::string(R"({"path":)") + Json(path).dump() + "}");
    EXPECT_FALSE(r) << path;
  }
  fs::path folder = dir_ / "com.quorel.lorevane";
  fs::create_directories(folder);
  std::ofstream(folder / "broken.json") << "{not json";
  // The file is parsed during load, so the failure shows here and no id is handed out through
  // which a save could replace the text.
  auto broken = call("plugin:store|load", R"({"path":"broken.json"})");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("Failed to parse store file"), std::string::npos);
  std::stringstream text;
  text << std::ifstream(folder / "broken.json").rdbuf();
  EXPECT_EQ(text.str(), "{not json") << "a broken file is kept as it was";

  // The link points to a file that does not exist, so load finds no content and still succeeds.
  // The save has to fail, and the target must stay absent, which shows that nothing was written
  // through the link.
  fs::create_symlink(dir_ / "target.json", folder / "linked.json");
  auto rid = call("plugin:store|load", R"({"path":"linked.json"})");
  ASSERT_TRUE(rid);
  auto saved = call("plugin:store|save", R"({"rid":)" + rid->dump() + "}");
  ASSERT_FALSE(saved);
  EXPECT_FALSE(fs::exists(dir_ / "target.json"));
}

TEST_F(ServicesTest, EventsDialogsAndWindowGoWhereTheyBelong) {
  auto id = call("plugin:event|listen", R"({"event":"cli-session-hint","target":{"kind":"Any"},"handler":5})");
  ASSERT_TRUE(id);
  // The command and the test share one registry, so the listener added through the service is
  // visible here directly.
  EXPECT_EQ(events_.scripts_for("cli-session-hint", nullptr).size(), 1u);
  ASSERT_TRUE(call("plugin:event|unlisten", R"({"event":"cli-session-hint","eventId":)" + id->dump() + "}"));
  EXPECT_TRUE(events_.scripts_for("cli-session-hint", nullptr).empty());

  auto picked = call("plugin:dialog|save",
                     R"({"options":{"defaultPath":"s.md","filters":[{"name":"Markdown","extensions":["md"]}]}})");
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, Json("/picked"));
  // Whether the page asked to save or to open reaches the window as a flag in a common request.
  EXPECT_TRUE(window_.last.save);
  EXPECT_EQ(window_.last.default_path, "s.md");
  ASSERT_EQ(window_.last.filters.size(), 1u);
  EXPECT_EQ(window_.last.filters[0].extensions, std::vector<std::string>{"md"});
  // filters must be a list of objects; a bare string is an error and not quietly ignored.
  EXPECT_FALSE(call("plugin:dialog|open", R"({"options":{"filters":"md"}})"));

  ASSERT_TRUE(call("plugin:dialog|open", R"({"options":{"directory":true,"multiple":false,"title":"Pick"}})"));
  EXPECT_TRUE(window_.last.directory);
  EXPECT_EQ(window_.last.title, "Pick");

  EXPECT_TRUE(call("plugin:window|start_dragging", "{}"));
  EXPECT_TRUE(call("plugin:window|internal_toggle_maximize", "{}"));
  EXPECT_EQ(window_.drags, 1);
  EXPECT_EQ(window_.toggles, 1);
}

TEST_F(ServicesTest, DialogAnswersAreGrantedForTheirOwnUse) {
  using Use = DialogGrants::Use;
  // A save answer grants writing and an open answer grants reading, and neither implies the other.
  window_.answer = "/home/u/export.md";
  ASSERT_TRUE(call("plugin:dialog|save", "{}"));
  EXPECT_TRUE(grants_.granted(Use::write, "/home/u/export.md"));
  EXPECT_FALSE(grants_.granted(Use::read, "/home/u/export.md")) << "a save answer does not open a file for reading";

  // An answer with several files grants each path by itself.
  window_.answer = Json::parse(R"(["/a/one.json","/a/two.json"])");
  ASSERT_TRUE(call("plugin:dialog|open", R"({"options":{"multiple":true}})"));
  EXPECT_TRUE(grants_.granted(Use::read, "/a/one.json"));
  EXPECT_TRUE(grants_.granted(Use::read, "/a/two.json"));
  EXPECT_FALSE(grants_.granted(Use::write, "/a/one.json"));

  window_.answer = "/a/folder";
  ASSERT_TRUE(call("plugin:dialog|open", R"({"options":{"directory":true}})"));
  EXPECT_FALSE(grants_.granted(Use::read, "/a/folder")) << "a chosen folder is no file";

  window_.answer = nullptr;  // cancelled
  // A cancelled dialog is still a successful call; only its answer is null.
  ASSERT_TRUE(call("plugin:dialog|save", "{}"));
  // The path differs from the one saved at the start of this test only by its trailing slash.
  EXPECT_FALSE(grants_.granted(Use::write, "/home/u/export.md/")) << "paths match exactly";
}

}  // namespace
}  // namespace lorevane::platform

/*
 * Checks how the Trae provider finds stored chats on disk and turns them into projects, sessions,
 * messages and search hits. The tests build workspace folders with SQLite databases in a
 * FixtureHome, take a context from it and compare what the provider's functions return. They
 * follow the path of the data: the storage folder, the workspaces in it, the one ItemTable row
 * chosen as chat store, then its conversations and their messages. A message's uuid is its
 * conversation's id, a hyphen and the entry's index, so a wrong row or conversation shows up in
 * the expected lists. The last test compares search with a plain conversion of the same stores.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "providers/kit/json_files.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/search_answers.hpp"
#include "providers/kit/text.hpp"
#include "trae_fixture.hpp"

namespace lorevane::providers::trae {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using testing::chat_workspace;
using testing::conversation_ids;
using testing::json_row;
using testing::said;
using testing::sessions_store;
using testing::uuids;
using testing::workspace;
using testing::workspace_folder;

// Two conversations: `a` (a system entry and a reply) and `b` (a question).
Json two_conversations() {
  // The system entry of `a` yields no message but still takes index 0, so the reply comes out as
  // a-1 and not a-0. Many expectations below rest on this.
  return sessions_store({{"a", Json::array({said("system", "s"), said("model", "ok")})},
                         {"b", Json::array({said("user", "hi b")})}});
}

// Sorted so that the comparison does not depend on the order in which the workspaces are listed.
std::vector<std::string> sorted_ids(const std::vector<Workspace>& workspaces) {
  std::vector<std::string> ids;
  for (const auto& w : workspaces) ids.push_back(w.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Keeps the order of the sessions, so comparing the result checks their order as well as their
// ids.
std::vector<std::string> session_ids(const std::vector<records::QuorelSession>& sessions) {
  std::vector<std::string> out;
  for (const auto& s : sessions) out.push_back(s.session_id);
  return out;
}

// An absent storage folder is not an error: the base path and detection give nullopt, while the
// scan, the search and both loads succeed with empty lists.
TEST(TraeBaseFolder, TheWorkspaceStorageOfTheConfigFolder) {
  FixtureHome h;
  const auto ctx = h.context();
  EXPECT_EQ(get_base_path(ctx), std::nullopt);
  EXPECT_EQ(detect(ctx), std::nullopt);
  EXPECT_TRUE(scan_projects(ctx)->empty());
  EXPECT_TRUE(search(ctx, "text", 10)->empty());
  EXPECT_TRUE(load_sessions(ctx, "trae://w1")->empty());
  EXPECT_TRUE(load_messages(ctx, "trae://w1#a")->empty());

  // A file in the folder's place is none; a link to a folder is one.
  h.write(".config/Trae/User/workspaceStorage", "");
  EXPECT_EQ(get_base_path(ctx), std::nullopt);
  // The plain file has to go first, since the link is created under the same name.
  fs::remove(h.at(".config/Trae/User/workspaceStorage"));
  // The database lies outside the storage path and is reached only through the link, so the two
  // sessions found below prove that a linked base folder is followed. A linked workspace folder
  // inside the base is refused, as later tests show.
  h.sqlite(".config/Trae/elsewhere/w1/state.vscdb", testing::database_sql({json_row("ChatStore", two_conversations())}));
  h.link(".config/Trae/User/workspaceStorage", h.at(".config/Trae/elsewhere"));
  EXPECT_EQ(get_base_path(ctx), h.at(".config/Trae/User/workspaceStorage"));
  EXPECT_EQ(load_sessions(ctx, "trae://w1")->size(), 2u);

  // XDG_CONFIG_HOME moves it; no variable takes Trae's own name.
  h.set_env("XDG_CONFIG_HOME", h.root().string() + "/cfg");
  // A new context is taken after the variable is set. The folder under .config still exists here,
  // so nullopt shows that there is no falling back to it while cfg holds no Trae folder.
  EXPECT_EQ(get_base_path(h.context()), std::nullopt);
  fs::create_directories(h.root() / "cfg/Trae/User/workspaceStorage");
  EXPECT_EQ(get_base_path(h.context()), h.root() / "cfg/Trae/User/workspaceStorage");
}

// A workspace counts when its folder is a real directory and its state.vscdb is a file or a link
// to one. The entries below break one of these conditions each, except w1, db-link and garbage.
TEST(TraeWorkspaces, PlainFoldersHoldingADatabaseFile) {
  FixtureHome h;
  const fs::path w1 = chat_workspace(h, "w1", two_conversations());
  // Holds a workspace.json but no database, so the folder address alone does not make a workspace.
  h.dir(fs::path(testing::kStorage) / "no-db");
  h.write(fs::path(testing::kStorage) / "no-db/workspace.json", R"({"folder":"file:///w/x"})");
  h.link(fs::path(testing::kStorage) / "linked", workspace_folder(h, "w1"));
  h.write(fs::path(testing::kStorage) / "plain-file", "x");
  // Here state.vscdb is itself a directory, which does not count as a database file.
  h.dir(fs::path(testing::kStorage) / "db-folder/state.vscdb");
  // Only the database is a link here and the folder around it is real, so this one is listed,
  // unlike `linked` above.
  h.link(fs::path(testing::kStorage) / "db-link/state.vscdb", w1);
  // Detection opens no database, so one that is no database still counts.
  h.write(fs::path(testing::kStorage) / "garbage/state.vscdb", "not a database, only text long enough for a header");

  const fs::path base = *get_base_path(h.context());
  EXPECT_EQ(sorted_ids(list_workspaces(base)), (std::vector<std::string>{"db-link", "garbage", "w1"}));
  for (const auto& w : list_workspaces(base)) EXPECT_EQ(w.db_path, base / w.id / "state.vscdb");
  EXPECT_EQ(detect(h.context()), (ProviderInfo{"trae", "Trae", base.string(), true}));

  // With the three workspaces gone, the base folder still holds no-db, linked, plain-file and
  // db-folder. Detection therefore still names the provider and its path, but the last field turns
  // false.
  fs::remove_all(base / "w1");
  fs::remove_all(base / "db-link");
  fs::remove_all(base / "garbage");
  EXPECT_EQ(detect(h.context()), (ProviderInfo{"trae", "Trae", base.string(), false}));
}

// The exact keys are tried first: the agent storage, then ChatStore, then the index. After them
// comes the greatest key starting with the ng prefix, then the greatest with the older prefix. The
// first row that is JSON text with at least one conversation wins, and rows are never merged.
TEST(TraeChatStore, TheFirstUsableRowOfTheKeysThenThePrefixes) {
  const Json one = sessions_store({{"ok", Json::array({said("user", "hi")})}});
  const Json none = sessions_store({});
  // Builds a store whose single conversation is named after the row it sits in, so the id that
  // comes back tells which row was chosen.
  auto holding = [](std::string id) { return sessions_store({{std::move(id), Json::array({said("user", "x")})}}); };
  // `rows` are key and SQL value pairs for ItemTable; `want` lists the conversation ids expected,
  // empty when no row is usable.
  struct Case {
    const char* name;
    testing::Rows rows;
    std::vector<std::string> want;
  };
  // The first case inserts its rows in reverse order of preference, so insertion order cannot give
  // the right answer by chance. In the fifth, ng-storage-2 is the greatest key but has no
  // conversations; ng-storage-1 is usable yet not tried, and the older prefix supplies "old". The
  // sixth has a prefix in the middle of a key, which is no match.
  const Case cases[] = {
      {"the agent storage before ChatStore before the index",
       {json_row("chat.ChatSessionStore.index", holding("index")), json_row("ChatStore", holding("chat")),
        json_row("memento/icube-ai-agent-storage", holding("agent"))},
       {"agent"}},
      {"a blob is passed over",
       {{"ChatStore", "CAST(" + testing::sql_text(one.dump()) + " AS BLOB)"},
        json_row("chat.ChatSessionStore.index", holding("index"))},
       {"index"}},
      {"a number, text that is no JSON and a store without conversations are passed over",
       {{"memento/icube-ai-agent-storage", "5"}, {"ChatStore", testing::sql_text("{\"sessions\":[")},
        json_row("chat.ChatSessionStore.index", none), json_row("memento/icube-ai-chat-storage-7f", holding("pfx"))},
       {"pfx"}},
      {"the greatest key of a prefix",
       {json_row("memento/icube-ai-ng-chat-storage-1", holding("ng1")),
        json_row("memento/icube-ai-ng-chat-storage-2", holding("ng2")),
        json_row("memento/icube-ai-chat-storage-9", holding("old"))},
       {"ng2"}},
      {"only the greatest key: when it is unusable the next prefix is tried",
       {json_row("memento/icube-ai-ng-chat-storage-2", none),
        json_row("memento/icube-ai-ng-chat-storage-1", holding("ng1")),
        json_row("memento/icube-ai-chat-storage-9", holding("old"))},
       {"old"}},
      {"a key that merely holds a prefix", {json_row("x-memento/icube-ai-chat-storage-1", one)}, {}},
      {"nothing", {json_row("other", one)}, {}},
  };
  for (const auto& c : cases) {
    // A fresh home for each case keeps the rows of one case out of the next, as all of them use
    // the workspace id "w".
    FixtureHome h;
    auto db = open_database(workspace(h, "w", c.rows));
    ASSERT_TRUE(db) << db.error();
    EXPECT_EQ(conversation_ids(load_chat_store(*db)), c.want) << c.name;
  }

  // A database without the table has no chat store either.
  FixtureHome h;
  // The database opens normally; only ItemTable is absent, and that gives an empty store instead
  // of a failure.
  auto db = open_database(h.sqlite(fs::path(testing::kStorage) / "w/state.vscdb", "CREATE TABLE other (k TEXT);"));
  ASSERT_TRUE(db) << db.error();
  EXPECT_TRUE(load_chat_store(*db).empty());
}

TEST(TraeChatStore, AValuePastTheJsonCapIsPassedOver) {
  // Both values are padded with trailing white space, which JSON allows: one
  // to a byte past the cap, one to the cap itself.
  const auto padded = [](std::string_view id, std::uint64_t size) {
    // The store as compact JSON, whose byte length is taken off the wanted size to get the
    // padding. `size` must exceed it, because the subtraction is unsigned and would wrap.
    const std::string head =
        sessions_store({{std::string(id), Json::array({said("user", "hi")})}}).dump();
    // SQLite's printf pads the empty string to the given width with spaces, so the value is the
    // JSON followed by that many blanks. With a head of 60 bytes and a size of 1000 the width is
    // 940. The database makes the padding itself, which keeps the INSERT statement short.
    return "printf('%s%" + std::to_string(size - head.size()) + "s', " + testing::sql_text(head) + ", '')";
  };
  FixtureHome h;
  // ChatStore is tried before the index, so "over" would be the answer if its value were accepted.
  // Getting "at" shows both that one byte too many is refused and that the cap itself is allowed.
  auto db = open_database(workspace(h, "w", {{"ChatStore", padded("over", kit::kMaxJsonFileBytes + 1)},
                                             {"chat.ChatSessionStore.index", padded("at", kit::kMaxJsonFileBytes)}}));
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(conversation_ids(load_chat_store(*db)), std::vector<std::string>{"at"});
}

TEST(TraeSessions, TheConversationsOfTheNamedWorkspace) {
  FixtureHome h;
  chat_workspace(h, "w1", two_conversations(), "file:///w/app");
  const auto ctx = h.context();
  // A session id is the workspace path, a # and the conversation's id, in the order of the store.
  auto sessions = load_sessions(ctx, "trae://w1");
  ASSERT_TRUE(sessions) << sessions.error();
  EXPECT_EQ(session_ids(*sessions), (std::vector<std::string>{"trae://w1#a", "trae://w1#b"}));
  for (const auto& s : *sessions) EXPECT_EQ(s.project_name, "app");
  EXPECT_EQ(load_sessions(ctx, "w1").value(), *sessions);
  EXPECT_EQ(uuids(load_messages(ctx, "trae://w1#a").value()), std::vector<std::string>{"a-1"});
}

TEST(TraeSessions, PathsThatNameNoWorkspaceGiveNothing) {
  FixtureHome h;
  chat_workspace(h, "w1", two_conversations());
  // This id climbs out of the storage folder and creates a real workspace beside it. A database
  // with a conversation `a` does exist there, so an id that escaped would return data and fail the
  // test.
  chat_workspace(h, "../outside", two_conversations());
  workspace(h, "no-chats", {json_row("ChatStore", sessions_store({}))});
  h.dir(fs::path(testing::kStorage) / "no-db");
  // A linked folder is no workspace, as in the listing.
  h.link(fs::path(testing::kStorage) / "wl", workspace_folder(h, "../outside"));
  // A database as a plain file of the base folder: an id cut at a NUL would name it.
  fs::copy_file(workspace_folder(h, "w1") / "state.vscdb", workspace_folder(h, "plain"));
  const auto ctx = h.context();
  // Makes sure the good workspace loads, so that the empty answers below come from the ids and not
  // from a broken fixture.
  ASSERT_EQ(load_sessions(ctx, "trae://w1")->size(), 2u);

  // The length is passed because a constructor from a plain literal would stop at the NUL and
  // leave just "plain".
  const std::string with_nul("plain\0x", 7);
  const std::string ids[] = {"", "..", "../outside", "w1/..", "x/../w1", "a\\w1", "w1/", with_nul, "wl",
                             "no-chats", "no-db", "missing", "TRAE://w1"};
  for (const auto& id : ids) {
    // Such ids must succeed with an empty list; an error is not accepted either.
    auto sessions = load_sessions(ctx, "trae://" + id);
    ASSERT_TRUE(sessions) << id << ": " << sessions.error();
    EXPECT_TRUE(sessions->empty()) << id;
    // Conversation `a` exists in w1, in the outside folder and in the copied database, so reaching
    // one of them would return a message.
    auto messages = load_messages(ctx, "trae://" + id + "#a");
    ASSERT_TRUE(messages) << id << ": " << messages.error();
    EXPECT_TRUE(messages->empty()) << id;
  }
  EXPECT_TRUE(load_sessions(ctx, "trae://")->empty());
}

// The path is split at its first #: what precedes it names the workspace, all that follows names
// the conversation.
TEST(TraeMessages, TheSessionPathNamesWorkspaceAndConversation) {
  FixtureHome h;
  // The ids are chosen to be awkward: an empty one, one that holds a # and a repeated `a`. The
  // second `a` starts with a user entry, so picking it would give a-0 instead of a-1.
  chat_workspace(h, "w1",
                 sessions_store({{"a", Json::array({said("system", "s"), said("model", "ok")})},
                                 {"", Json::array({said("user", "nameless")})},
                                 {"x#y", Json::array({said("user", "hashed")})},
                                 {"a", Json::array({said("user", "second a")})}}));
  const auto ctx = h.context();
  struct Case {
    std::string path;
    std::vector<std::string> want;
  };
  // An empty conversation id is valid and gives the uuid "-0". "x#y" keeps its own #, because the
  // split happens once. Ids are compared with case, and an unknown one gives an empty list, not an
  // error.
  const Case cases[] = {
      {"trae://w1#a", {"a-1"}},  // the first conversation of the id
      {"w1#a", {"a-1"}},
      {"trae://w1#", {"-0"}},
      {"trae://w1#x#y", {"x#y-0"}},
      {"trae://w1#b", {}},
      {"trae://w1#A", {}},
  };
  for (const auto& c : cases) {
    auto messages = load_messages(ctx, c.path);
    ASSERT_TRUE(messages) << c.path << ": " << messages.error();
    EXPECT_EQ(uuids(*messages), c.want) << c.path;
  }
  auto a = load_messages(ctx, "trae://w1#a").value();
  ASSERT_EQ(a.size(), 1u);
  // Text given as a plain string becomes a single text block, and the role "model" comes back as
  // "assistant".
  EXPECT_EQ(a[0].content, Json::parse(R"([{"type":"text","text":"ok"}])"));
  EXPECT_EQ(a[0].type, "assistant");

  // Without a # no conversation is named, which is an error here and not an empty list. The
  // message repeats the path exactly as given, with or without the prefix.
  for (const std::string path : {"trae://w1", "w1", "trae://"})
    EXPECT_EQ(load_messages(ctx, path).error(), "Invalid Trae session path: " + path);
}

TEST(TraeSessions, ADatabaseThatDoesNotOpenFailsOnlyTheLoads) {
  FixtureHome h;
  // The listing accepts this file because it does not open it, so the failure comes only when a
  // load needs the contents.
  h.write(fs::path(testing::kStorage) / "broken/state.vscdb", "not a database, only text long enough for a header");
  chat_workspace(h, "w1", two_conversations(), "file:///w/app");
  const auto ctx = h.context();
  // A load names one workspace, so its failure is reported to the caller.
  auto sessions = load_sessions(ctx, "trae://broken");
  ASSERT_FALSE(sessions);
  EXPECT_TRUE(sessions.error().starts_with("Failed to open Trae DB: ")) << sessions.error();
  auto messages = load_messages(ctx, "trae://broken#a");
  ASSERT_FALSE(messages);
  EXPECT_TRUE(messages.error().starts_with("Failed to open Trae DB: ")) << messages.error();

  // The scan and the search go over all workspaces, so they pass over the broken one and still
  // return what w1 holds.
  auto projects = scan_projects(ctx);
  ASSERT_TRUE(projects) << projects.error();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ((*projects)[0].path, "trae://w1");
  EXPECT_EQ(search(ctx, "ok", 10)->size(), 1u);
}

TEST(TraeProjects, OneRowPerWorkspaceWithChatsInListingOrder) {
  FixtureHome h;
  // Three entries, one of them a system entry. The project row counts entries and not converted
  // messages: "drive" expects 3, though loading both conversations would give just a-1 and b-0.
  const Json three = sessions_store({{"a", Json::array({said("system", "s"), said("model", "ok")})},
                                     {"b", Json::array({said("user", "hi b")})}});
  // The %3A decodes to a colon, and the slash before the drive letter stays: /c:/work/app.
  chat_workspace(h, "drive", three, "file:///c%3A/work/app");
  chat_workspace(h, "posix", sessions_store({{"p", Json::array({said("user", "q")})}}), "file:///home/u/app2");
  chat_workspace(h, "bare", sessions_store({{"n", Json::array({said("user", "q")})}}));
  // The scheme is matched with case, so this address is kept whole as the path. Its last component
  // still gives the name "y".
  chat_workspace(h, "upper", sessions_store({{"u", Json::array({said("user", "q")})}}), "FILE:///x/y");
  chat_workspace(h, "root", sessions_store({{"r", Json::array({said("user", "q")})}}), "file:///");
  // A file address is percent-decoded, as the editors of its family read it.
  const Json one = sessions_store({{"q", Json::array({said("user", "q")})}});
  // The space shows in the name as well as in the path, so decoding takes place before the last
  // component is cut off.
  chat_workspace(h, "spaced", one, "file:///home/u/trae%20proj");
  chat_workspace(h, "wide", one, "file:///home/u/%E6%97%A5%E8%A8%98");
  // %zz has no hex digits and %2 lacks its second one, so the text stays as written.
  chat_workspace(h, "bad-escapes", one, "file:///w/a%zz%2");
  // %FF is a proper escape, but the byte it gives is not valid UTF-8, so the address is left
  // undecoded.
  chat_workspace(h, "no-utf8", one, "file:///w/b%FF");
  // A plain path is not a file address, so its %20 is ordinary text and is not decoded.
  chat_workspace(h, "plain-path", one, "/w/c%20d");
  // Neither this workspace nor the broken one below may have a row: the first has no
  // conversations, the second cannot be opened.
  workspace(h, "no-chats", {json_row("ChatStore", sessions_store({}))});
  h.write(fs::path(testing::kStorage) / "broken/state.vscdb", "not a database, only text long enough for a header");
  // A folder that is no text is no folder.
  chat_workspace(h, "odd-folder", sessions_store({{"o", Json::array({said("user", "q")})}}));
  h.write(fs::path(testing::kStorage) / "odd-folder/workspace.json", R"({"folder":["file:///w"]})");

  // The expected row of a workspace, keyed by its id. Where no usable folder is given, name and
  // path are both the id.
  struct Want {
    std::string name, actual_path;
    std::uint64_t sessions, messages;
  };
  const std::map<std::string, Want> wanted = {
      {"drive", {"app", "/c:/work/app", 2, 3}},   {"posix", {"app2", "/home/u/app2", 1, 1}},
      {"bare", {"bare", "bare", 1, 1}},           {"upper", {"y", "FILE:///x/y", 1, 1}},
      {"root", {"/", "/", 1, 1}},                 {"odd-folder", {"odd-folder", "odd-folder", 1, 1}},
      {"spaced", {"trae proj", "/home/u/trae proj", 1, 1}},
      {"wide", {"\u65e5\u8a18", "/home/u/\u65e5\u8a18", 1, 1}},
      // Escapes that do not decode, or not to UTF-8 text, stay as written.
      {"bad-escapes", {"a%zz%2", "/w/a%zz%2", 1, 1}},
      {"no-utf8", {"b%FF", "/w/b%FF", 1, 1}},
      {"plain-path", {"c%20d", "/w/c%20d", 1, 1}},
  };
  // The expected order is taken from list_workspaces itself, since the test cannot know it
  // beforehand. Keeping only the wanted ids drops no-chats and broken.
  std::vector<std::string> order;
  for (const auto& w : list_workspaces(*get_base_path(h.context())))
    if (wanted.contains(w.id)) order.push_back("trae://" + w.id);

  auto projects = scan_projects(h.context());
  ASSERT_TRUE(projects) << projects.error();
  std::vector<std::string> paths;
  for (const auto& p : *projects) {
    paths.push_back(p.path);
    const auto& want = wanted.at(p.path.substr(7));
    EXPECT_EQ(p.name, want.name) << p.path;
    EXPECT_EQ(p.actual_path, want.actual_path) << p.path;
    EXPECT_EQ(p.session_count, want.sessions) << p.path;
    EXPECT_EQ(p.message_count, want.messages) << p.path;
    // The entries written by said() hold a role and a content but no time, so there is nothing to
    // date the project by.
    EXPECT_EQ(p.last_modified, "") << p.path;
    EXPECT_EQ(p.provider, "trae");
    EXPECT_EQ(p.storage_type, "sqlite");
    EXPECT_EQ(p.git_info, std::nullopt);
  }
  // Equal lists prove the order and also that no wanted workspace is absent from the scan.
  EXPECT_EQ(paths, order);

  // Sessions are named by the folder's last component, else by the id.
  const auto ctx = h.context();
  EXPECT_EQ(load_sessions(ctx, "trae://drive")->at(0).project_name, "app");
  EXPECT_EQ(load_sessions(ctx, "trae://bare")->at(0).project_name, "bare");
  // The root folder has no last component, so its sessions get an empty name, while the project
  // row above shows "/".
  EXPECT_EQ(load_sessions(ctx, "trae://root")->at(0).project_name, "");
  EXPECT_EQ(load_sessions(ctx, "trae://spaced")->at(0).project_name, "trae proj");
}

TEST(TraeSearch, EveryMessageInStoreOrderUpToTheLimit) {
  FixtureHome h;
  chat_workspace(h, "w1",
                 sessions_store({{"a", Json::array({said("system", "s"), said("model", "Ok, the Lantern")})},
                                 {"b", Json::array({said("user", "hi b"), said("assistant", "lantern lit")})}}),
                 "file:///w/app");
  const auto ctx = h.context();
  // Matching ignores case: the capitals find both "Lantern" and "lantern".
  auto hits = search(ctx, "LANTERN", 10);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(uuids(*hits), (std::vector<std::string>{"a-1", "b-1"}));
  for (const auto& m : *hits) EXPECT_EQ(m.project_name, "app");
  // The block's own "type" is searched too.
  EXPECT_EQ(uuids(search(ctx, "ext", 10).value()), (std::vector<std::string>{"a-1", "b-0", "b-1"}));
  // All three messages match, and the limit of 2 keeps the first two in store order. The system
  // entry is not among them, as it gives no message.
  EXPECT_EQ(uuids(search(ctx, "text", 2).value()), (std::vector<std::string>{"a-1", "b-0"}));
  // A limit of 0 means no hits, not an unlimited search.
  EXPECT_TRUE(search(ctx, "text", 0)->empty());
  EXPECT_TRUE(search(ctx, "wombat", 10)->empty());

  // Without a folder the hits carry an empty project name.
  FixtureHome bare;
  // Search differs here from load_sessions, which falls back to the workspace id when there is no
  // folder.
  chat_workspace(bare, "w2", sessions_store({{"c", Json::array({said("user", "lantern")})}}));
  auto bare_hits = search(bare.context(), "lantern", 10).value();
  ASSERT_EQ(bare_hits.size(), 1u);
  EXPECT_EQ(bare_hits[0].project_name, "");

  // The project name on a hit is percent-decoded just as it is for sessions and project rows.
  FixtureHome spaced;
  chat_workspace(spaced, "w3", sessions_store({{"d", Json::array({said("user", "lantern")})}}),
                 "file:///home/u/trae%20proj");
  auto spaced_hits = search(spaced.context(), "lantern", 10).value();
  ASSERT_EQ(spaced_hits.size(), 1u);
  EXPECT_EQ(spaced_hits[0].project_name, "trae proj");
}

// The conversations of a generated chat store as JSON text: entries of
// every role, texts under each of the keys that give one, summaries of
// nested nodes, values written back as JSON and plan items.
std::string generated_conversations(kit::fixtures::Dice& dice, int index) {
  namespace fx = kit::fixtures;
  constexpr const char* kRoles[] = {"user", "assistant", "model", "system", "bot"};
  Json list = Json::array();
  // At least one conversation, so the text returned is never empty and the caller can append more
  // after a comma.
  const int conversations = 1 + static_cast<int>(dice.below(3));
  for (int c = 0; c < conversations; ++c) {
    Json entries = Json::array();
    const int n = 1 + static_cast<int>(dice.below(5));
    for (int e = 0; e < n; ++e) {
      Json entry = {{"role", kRoles[dice.below(5)]}};
      switch (dice.below(5)) {
        case 0: entry["text"] = fx::words(dice); break;
        case 1: entry["content"] = {{"summary", fx::words(dice)}}; break;
        case 2: entry["message"] = {{"data", {{"summary", fx::words(dice)}}}}; break;
        // An object without a summary is written back as JSON text, which is what the query
        // "lines": looks for in the last test.
        case 3: entry["response"] = {{"lines", e}, {"note", fx::words(dice)}}; break;
        default: entry["content"] = fx::words(dice); break;
      }
      // Plan items come on top of whichever text was drawn, so one entry can supply both.
      if (dice.chance(20))
        entry["agentTaskContent"] = {{"guideline", {{"planItems", Json::array({{{"thought", fx::words(dice)}},
                                                                               {{"toolName", "terminal"}}})}}}};
      entries.push_back(entry);
    }
    // The workspace index is part of the id, so conversations of different stores stay apart:
    // store 7 begins with c7-0.
    list.push_back({{"id", "c" + std::to_string(index) + "-" + std::to_string(c)}, {"messages", entries}});
  }
  const std::string text = list.dump();
  // Cuts off the outer brackets, so that [{...},{...}] becomes {...},{...} and the caller can
  // extend the list before wrapping it.
  return text.substr(1, text.size() - 2);
}

// Entries whose words stand in the text only as escapes: a letter as a \u
// escape, the Kelvin sign and "İ" as escapes and as themselves, a Cyrillic
// word escaped, a line feed escape before a word, values written back as
// JSON (1E2 as 100.0, "[1, 2]" as [1,2]) and plan items joined by line feeds.
std::vector<std::string> escaped_entries() {
  // The raw literals keep their backslashes, so the escapes reach the stored JSON untouched. The
  // third entry holds the UTF-8 bytes themselves; its literal is split after \xAA and \xB0 because
  // the E and D that follow would otherwise be read as further hex digits.
  return {
      R"({"role":"user","content":"ne\u0065dle in the build"})",
      R"({"role":"assistant","content":"\u004e\u0045EDLE and \u212aEY, \u0130D"})",
      "{\"role\":\"user\",\"content\":\"the \xE2\x84\xAA" "EY given, \xC4\xB0" "D too\"}",
      R"({"role":"model","text":"\u041e\u0428\u0418\u0411\u041a\u0410 here"})",
      R"({"role":"user","content":"line\nbuild and tw\u006ffold"})",
      R"({"role":"assistant","content":{"n":1E2,"list":[1, 2]}})",
      R"({"role":"assistant","content":"plan","agentTaskContent":{"guideline":{"planItems":[{"thought":"first"},{"toolName":"gr\u0065p"}]}}})",
  };
}

// Search must give the same answers as converting each store and looking through the messages. The
// forty stores vary in escapes, folders and candidate rows. The extra workspace w-broken has the
// word "needle" in a ChatStore whose JSON is never closed, so its hits have to come from the index
// row behind it.
TEST(TraeSearch, SearchEqualsConvertingEveryChatStore) {
  FixtureHome h;
  // A fixed seed gives the same stores on each run, so a failure can be repeated.
  kit::fixtures::Dice dice(61);
  for (int i = 0; i < 40; ++i) {
    std::string list = generated_conversations(dice, i);
    // Two stores in three may get a conversation of escaped entries; the rest hold generated text
    // alone.
    if (i % 3 != 2) {
      std::string escaped;
      for (const auto& e : kit::fixtures::drawn_lines(escaped_entries(), i)) escaped += (escaped.empty() ? "" : ",") + e;
      // Appended as text, because going through Json would decode the escapes and write them back
      // in another form. An empty draw adds nothing.
      if (!escaped.empty()) list += R"(,{"id":"e)" + std::to_string(i) + R"(","messages":[)" + escaped + "]}";
    }
    const std::string store = testing::sql_text(R"({"sessions":[)" + list + "]}");
    const std::string id = "w" + std::to_string(i);
    // Each fifth store has no folder and so gives hits with an empty project name; the others
    // share three names. Store 4 has none, store 5 gets repo-2.
    const std::optional<std::string> folder =
        i % 5 == 4 ? std::nullopt : std::optional<std::string>("file:///w/repo-" + std::to_string(i % 3));
    // In case 1 the index row holds the searched words but must stay silent, because the ChatStore
    // before it is usable. In case 3 the agent storage comes first but has no conversations, so
    // ChatStore is the one read. The default has ChatStore alone.
    switch (i % 4) {
      // A later candidate that holds the words, behind a store that has none.
      case 1: workspace(h, id, {{"ChatStore", store}, json_row("chat.ChatSessionStore.index", testing::sessions_store(
                                    {{"late", Json::array({said("user", "needle build key ошибка")})}}))}, folder);
        break;
      // The store behind a candidate without conversations.
      case 3: workspace(h, id, {json_row("memento/icube-ai-agent-storage", testing::sessions_store({})),
                                {"ChatStore", store}}, folder);
        break;
      default: workspace(h, id, {{"ChatStore", store}}, folder); break;
    }
  }
  // A store that is no JSON passes over to the next key.
  workspace(h, "w-broken", {{"ChatStore", testing::sql_text(R"({"sessions":[{"id":"x","messages":[{"role":"user","content":"needle"}]})")},
                            json_row("chat.ChatSessionStore.index", testing::sessions_store(
                                {{"next", Json::array({said("user", "the needle build")})}}))});
  const auto base = get_base_path(h.context());
  ASSERT_TRUE(base);
  // Every workspace's chat store converted, in the listing's order.
  auto converting_all = [&](std::string_view query, std::uint64_t limit) {
    // NoHit makes a limit of 0 give an empty answer, as search does.
    kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
    for (const auto& w : list_workspaces(*base)) {
      // Checked before the next database is opened. The break in the innermost loop leaves just
      // the conversation at hand, so this is where the walk over the workspaces ends.
      if (hits.full()) break;
      auto db = open_database(w.db_path);
      if (!db) continue;
      const auto folder = read_workspace_folder(w.db_path);
      // An empty name without a folder, not the workspace id, to agree with what search puts on
      // its hits.
      const std::string project = folder ? kit::last_component_text(*folder, *folder) : "";
      for (const auto& c : load_chat_store(*db))
        for (auto& m : conversation_to_messages(c))
          if (hits.offer(std::move(m), project)) break;
    }
    return std::move(hits).take();
  };
  // The queries added below aim at text shaped by the conversion. 1E2 in the store is found as
  // 100.0, and "[1, 2]" as [1,2] without the space. "plan\nfirst" and "first\ngrep" run across the
  // line feeds that join an entry's text and its plan items.
  auto cases = kit::fixtures::escaped_word_cases();
  // The block kind the conversion writes, values written back as JSON text
  // and texts joined by line feeds.
  cases.insert(cases.end(), {{"TEX", 100}, {"100.0", 10}, {"[1,2]", 10}, {"\"lines\":", 10}, {"plan\nfirst", 10},
                             {"first\ngrep", 10}, {"terminal", 5}});
  // The limits cover no hits, a single one, a cut after a few and one far above what most queries
  // can reach.
  kit::fixtures::expect_same_answers(
      cases, {0, 1, 7, 100000},
      [&](std::string_view query, std::uint64_t limit) {
        auto hits = search(h.context(), query, limit);
        // A failed search is reported here, and the empty list then returned lets the comparison
        // go on.
        EXPECT_TRUE(hits) << hits.error();
        return hits ? std::move(*hits) : std::vector<records::QuorelMessage>{};
      },
      converting_all);
}

}  // namespace
}  // namespace lorevane::providers::trae

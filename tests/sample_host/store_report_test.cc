// The commands a person (or a script) reads the review with, run as a real
// program against the local review service: list with its filters and
// --json, show, export as W3C Web Annotations, the exit codes, --version,
// the mistyped-command hint and the bash completion script.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "local_service.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"
#include "sample-host/cli.h"
#include "sample-host/completion.h"
#include "sample_host/run_support.h"
#include "support/temp_dir.h"

namespace vz_test {
namespace {

namespace fs = std::filesystem;
using web::json::value;

// Checks the host program's reading commands against one prepared review, and its command table,
// completion script and spelling hint by direct calls. InspectTest sets up a service and a project
// once for its tests; Run starts the program without a terminal, and Json and States turn its
// answers into values to compare with the ids kept in the fixture. The tests share that state and
// leave the review as they found it, so a new one that resolves, replies or pushes would upset the
// counts and states the others expect. The last three tests need neither project nor service.
constexpr char kToken[] = "tok-sample-host-report-41c";

// One project with a review of two documents and a second review of a third,
// three annotations and a reply from the reviewers, then the author's doing:
// the comment resolved (not yet sent), the removal rejected, a reply to the
// insertion (not yet sent).
class InspectTest : public ::testing::Test {
 protected:
  // Runs once before the first InspectTest, and its order matters: the reviews must exist before
  // ReviewOf and Annotate look for them, and the reviewers' work must be in the service before the
  // refresh that fetches it.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    vz::service::ServiceOptions options;
    options.token = kToken;
    service_ = new vz::service::LocalService(options);
    ASSERT_TRUE(service_->Start());
    fs::copy(fs::path(VZ_EXAMPLES_DIR) / "handbook", Project(), fs::copy_options::recursive);
    Expect({"start", "--description", "First pass", "index.html", "chapters/setup.html"}, 0);
    // The second review gives commands that need one review something to be unsure about; the exit
    // code test relies on it.
    Expect({"start", "chapters/readings.html"}, 0);
    review_ = ReviewOf("index.html");
    comment_ = Annotate("index.html", "comment", "Say which station.", "a small weather station");
    // The quotes must stand in the handbook's documents word for word, or Annotate finds no place
    // for them.
    removal_ = Annotate("chapters/setup.html", "remove", "", "so that its rim stands level");
    // The new text begins with a space because it goes straight after the quoted words.
    insertion_ = Annotate("chapters/setup.html", "insert", " firmly", "on a post");
    ASSERT_TRUE(service_->AddReply(comment_, "Agreed.").ok());
    Expect({"refresh", review_}, 0);
    // No refresh follows these last commands, so the resolution and the reply stay unsent; the
    // tests count on exactly these two.
    Expect({"resolve", comment_}, 0);
    Expect({"reject", removal_}, 0);
    // The reply's text comes as two arguments, which the program joins with a space; the show test
    // expects "Done now."
    Expect({"reply", insertion_, "Done", "now."}, 0);
  }
  static void TearDownTestSuite() {
    // The service is stopped and deleted before the folder that holds the project goes.
    service_->Stop();
    delete service_;
    delete dir_;
  }

  static fs::path Root() { return fs::path(dir_->path()); }
  static fs::path Project() { return Root() / "project"; }

  // Each call makes a new numbered folder with its own home and settings, so runs share only the
  // project and the service. An empty address stands for the running service's; another one lets a
  // test try a bad setting.
  static std::map<std::string, std::optional<std::string>> Environment(
      const std::string& address = std::string()) {
    static int count = 0;
    const fs::path folder = Root() / ("env-" + std::to_string(++count));
    fs::create_directories(folder / "home");
    std::ofstream(folder / "settings.ini")
        << "[Common]\nWendrelPath=" << (address.empty() ? service_->base_url() : address)
        << "\nEnableWendrelServices=1\n";
    return {{"HOME", (folder / "home").string()},
            {"TMPDIR", folder.string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"VUVUZA_SETTINGS", (folder / "settings.ini").string()},
            {"VUVUZA_TOKEN", std::string(kToken)},
            {"NO_COLOR", std::nullopt}};
  }

  // Output goes to a pipe, so no test of this fixture sees the program as it behaves on a
  // terminal.
  static HostRun Run(std::vector<std::string> args, const std::string& address = std::string()) {
    args.insert(args.begin(), {"--project", Project().string()});
    return RunHost(args, Environment(address));
  }

  static void Expect(const std::vector<std::string>& args, int code) {
    const HostRun run = Run(args);
    ASSERT_EQ(run.exitCode, code) << run.output;
  }

  static value Json(const std::vector<std::string>& args) {
    const HostRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    value parsed;
    std::string error;
    // EXPECT rather than ASSERT, as the function returns a value; after a failed parse the caller
    // still gets whatever value there is.
    EXPECT_TRUE(fw::ParseJson(run.output, &parsed, &error)) << error << "\n" << run.output;
    return parsed;
  }

  static std::string ReviewOf(const std::string& document) {
    const value items = service_->review_items();
    for (const value& item : items.as_array()) {
      // Compares by a part of the stored path, so the name given must fit one document only; the
      // first match wins. No match gives an empty string.
      if (item.at("data").at("local_path").as_string().find(document) != std::string::npos) {
        return item.at("review_id").as_string();
      }
    }
    return std::string();
  }

  // A reviewer's annotation on the quote's text as the service holds it
  // (an insertion goes after the quote).
  static std::string Annotate(const std::string& document, const std::string& type,
                              const std::string& text, const std::string& quote) {
    const value items = service_->review_items();
    for (const value& item : items.as_array()) {
      if (item.at("data").at("local_path").as_string().find(document) == std::string::npos) {
        continue;
      }
      // Version 1 is the text stored by the start, and the bookmark is worked out on those bytes
      // rather than on the project's file.
      const auto bytes = service_->file_bytes(item.at("subject_id").as_string(), 1);
      ZUREDID::CDocumentText text_content;
      // Leaving the loop here, or below when the quote is missing, leads to the failure reported
      // at the end.
      if (!bytes || !text_content.Load(*bytes)) break;
      const std::size_t found = text_content.Text().find(fw::FromUtf8(quote));
      if (found == std::wstring::npos) break;
      std::size_t start = found;
      // The length is taken from the converted quote, so it counts wide characters like the
      // position, not UTF-8 bytes.
      const std::size_t end = found + fw::FromUtf8(quote).size();
      // An insertion marks a point, not a range. With "on a post" found at 100, the range 100 to
      // 109 shrinks to 109 to 109, just after the quote.
      if (type == "insert") start = end;
      ZUREDID::Bookmark from;
      ZUREDID::Bookmark to;
      text_content.BookmarkAt(start, ZUREDID::BoundarySide::kStart, &from);
      text_content.BookmarkAt(end, ZUREDID::BoundarySide::kEnd, &to);
      vz::service::Bookmark bookmark;
      bookmark.start_data = from.data;
      bookmark.start_offset = from.offset;
      bookmark.end_data = to.data;
      bookmark.end_offset = to.offset;
      const vz::service::Reply reply = service_->AddAnnotation(
          item.at("id").as_string(), type, text, type == "insert" ? "" : quote, bookmark);
      return reply.ok() ? reply.id() : std::string();
    }
    ADD_FAILURE() << "cannot annotate " << document;
    return std::string();
  }

  // The annotation ids a list --json answer holds, with each one's state.
  static std::map<std::string, std::string> States(const value& list) {
    // Flattens reviews, documents and annotations into one map, so tests can compare ids and
    // states without caring about their order.
    std::map<std::string, std::string> states;
    for (const value& review : list.at("reviews").as_array()) {
      for (const value& document : review.at("documents").as_array()) {
        for (const value& annotation : document.at("annotations").as_array()) {
          states[annotation.at("id").as_string()] = annotation.at("state").as_string();
        }
      }
    }
    return states;
  }

  // Static, because the suite's set-up fills them once while each test runs in an object of its
  // own.
  static TempDir* dir_;
  static vz::service::LocalService* service_;
  static std::string review_, comment_, removal_, insertion_;
};

TempDir* InspectTest::dir_ = nullptr;
vz::service::LocalService* InspectTest::service_ = nullptr;
std::string InspectTest::review_, InspectTest::comment_, InspectTest::removal_,
    InspectTest::insertion_;

TEST_F(InspectTest, ListJsonHoldsEveryAnnotationWithItsStateThreadAndPlace) {
  const value list = Json({"list", "--json", "--review", review_});
  // ASSERT, since the lines below reach into the first review.
  ASSERT_EQ(list.at("reviews").size(), 1u);
  const value& review = list.at("reviews").at(0);
  EXPECT_EQ(review.at("id").as_string(), review_);
  EXPECT_EQ(review.at("description").as_string(), "First pass");
  EXPECT_EQ(review.at("documents").size(), 2u);
  EXPECT_EQ(list.at("unsent").as_integer(), 2);  // the resolution and the reply
  EXPECT_EQ(States(list),
            (std::map<std::string, std::string>{
                {comment_, "resolved"}, {removal_, "rejected"}, {insertion_, "open"}}));
  for (const value& document : review.at("documents").as_array()) {
    EXPECT_FALSE(document.at("path").as_string().empty());
    EXPECT_EQ(document.at("version").as_string(), "1");
    for (const value& annotation : document.at("annotations").as_array()) {
      const std::string id = annotation.at("id").as_string();
      // Only the open insertion is still placed. The resolved comment and the rejected removal
      // tell "removed", yet keep their position and bookmark, as the next two checks show.
      EXPECT_EQ(annotation.at("anchor").as_string(), id == insertion_ ? "placed" : "removed") << id;
      EXPECT_TRUE(annotation.at("position").is_object()) << id;
      EXPECT_TRUE(annotation.at("bookmark").at("start").at("path").is_array()) << id;
      // The rejection does not count as unsent, which leaves the comment and the insertion: the 2
      // of the total above.
      EXPECT_EQ(annotation.at("unsent").as_bool(), id != removal_) << id;
      if (id == comment_) {
        ASSERT_EQ(annotation.at("replies").size(), 1u);
        EXPECT_EQ(annotation.at("replies").at(0).at("text").as_string(), "Agreed.");
        EXPECT_FALSE(annotation.at("replies").at(0).at("unsent").as_bool());
      }
    }
  }
}

TEST_F(InspectTest, ListFiltersChooseAnnotations) {
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> ids;
  };
  // Each case gives the options and the ids that must remain. Options narrow one another: --unsent
  // alone leaves the comment and the insertion, and --open then takes away the resolved comment.
  // For index.html, --open leaves nothing, as its one annotation is resolved.
  const std::vector<Case> cases = {
      {{}, {comment_, removal_, insertion_}},
      {{"--open"}, {removal_, insertion_}},  // a rejection stays open until the merge
      {{"--resolved"}, {comment_}},
      {{"--unsent"}, {comment_, insertion_}},
      {{"--document", "chapters/setup.html"}, {removal_, insertion_}},
      {{"--document", "index.html", "--open"}, {}},
      {{"--unsent", "--open"}, {insertion_}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--json", "--review", review_};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::set<std::string> ids;
    for (const auto& [id, state] : States(Json(args))) ids.insert(id);
    EXPECT_EQ(ids, c.ids) << ::testing::PrintToString(c.options);
  }
  // The same filter in the text form: the comment stays and the insertion goes.
  const HostRun text = Run({"list", "--review", review_, "--resolved"});
  EXPECT_NE(text.output.find(comment_), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find(insertion_), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find("\033["), std::string::npos) << "colour in a file";
}

// The text reads a document only where a state depends on it (the rejected
// removal); each line's state is still the one the JSON tells.
TEST_F(InspectTest, ListTextTellsTheStatesItsJsonTells) {
  // Asks for all reviews this time; the second one has no annotations, so the count is still
  // three.
  const std::map<std::string, std::string> states = States(Json({"list", "--json"}));
  ASSERT_EQ(states.size(), 3u);
  const HostRun text = Run({"list"});
  ASSERT_EQ(text.exitCode, 0) << text.output;
  std::map<std::string, std::string> shown;
  std::istringstream lines(text.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string id, type, state;
    words >> id >> type >> state;
    // Lines that do not begin with a known id are headings or details and are skipped. The state
    // is cut at a comma, so "resolved," gives "resolved"; without a comma the whole word is kept.
    if (states.count(id) != 0) shown[id] = state.substr(0, state.find(','));
  }
  // Comparing whole maps also catches an annotation that the text leaves out.
  EXPECT_EQ(shown, states) << text.output;
}

TEST_F(InspectTest, ShowTellsTheThreadStateLocationAndQuote) {
  const HostRun text = Run({"show", comment_});
  ASSERT_EQ(text.exitCode, 0) << text.output;
  // The square brackets mark the annotated words within their surroundings.
  for (const char* expected : {"comment", "resolved", "index.html", "Say which station.",
                               "[a small weather station]", "Agreed."}) {
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
  }
  const HostRun rejected = Run({"show", removal_});
  // Agrees with the list filters, where a rejected annotation still counts as open.
  EXPECT_NE(rejected.output.find("rejected: the next merge resolves it"), std::string::npos)
      << rejected.output;

  const value shown = Json({"show", "--json", insertion_});
  EXPECT_EQ(shown.at("review").as_string(), review_);
  EXPECT_EQ(shown.at("document").at("path").as_string(), "chapters/setup.html");
  const value& annotation = shown.at("annotation");
  EXPECT_EQ(annotation.at("type").as_string(), "insert");
  EXPECT_EQ(annotation.at("state").as_string(), "open");
  EXPECT_EQ(annotation.at("replies").at(0).at("text").as_string(), "Done now.");
  EXPECT_TRUE(annotation.at("replies").at(0).at("unsent").as_bool());
  // An insertion has no quoted words of its own, so the words it follows are looked for in the
  // text before it.
  EXPECT_NE(annotation.at("context").at("prefix").as_string().find("on a post"), std::string::npos);
}

TEST_F(InspectTest, ExitCodesHaveOneMeaningEach) {
  struct Case {
    std::vector<std::string> args;
    std::string address;  // empty: the service's
    int code;
    const char* message;
  };
  // In these cases 2 stands for a wrong command line, 3 for an id or a document that is not known,
  // 9 for a choice between several reviews, and 10 for an invalid service address. The last two
  // rows repeat one run to check two parts of its message.
  const std::vector<Case> cases = {
      {{"--version"}, "", 0, "vuvuzazedod-host 0."},
      {{"lsit"}, "", 2, "did you mean 'list'?"},
      {{"list", "--open", "--resolved"}, "", 2, "do not go together"},
      {{"reply", "--json", comment_, "x"}, "", 2, "--json does not apply to 'reply'"},
      {{"show", "an-999"}, "", 3, "unknown annotation id 'an-999'"},
      {{"list", "--review", "rv-404"}, "", 3, "unknown review id 'rv-404'"},
      {{"list", "--document", "nope.html"}, "", 3, "is not a document under review"},
      {{"export"}, "", 9, "several reviews"},
      {{"push", "--all"}, "", 9, "several reviews"},
      {{"refresh"}, "ftp://x/", 10, "'ftp://x/' (WendrelPath in"},
      {{"refresh"}, "ftp://x/", 10, "is invalid"},
  };
  for (const Case& c : cases) {
    const HostRun run = Run(c.args, c.address);
    // Checked first, because a run that was killed would otherwise show only as a puzzling exit
    // code of -1.
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, c.code) << ::testing::PrintToString(c.args) << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos)
        << ::testing::PrintToString(c.args) << "\n"
        << run.output;
  }
  // The help lists each code once.
  const HostRun help = Run({"--help"});
  for (const vzhost::ExitCodeDef& code : vzhost::ExitCodes()) {
    // The spaces belong to the search: code 0 is looked for with two spaces before it, so the 0 in
    // a line for code 10 does not match.
    EXPECT_NE(help.output.find("  " + std::to_string(code.code) + "   "), std::string::npos)
        << code.code;
  }
}

TEST_F(InspectTest, ExportIsAWebAnnotationCollectionThatReadsBack) {
  const fs::path file = Root() / "export.jsonld";
  const HostRun run = Run({"export", review_, "--output", file.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  value collection;
  ASSERT_TRUE(fw::ParseJson(text, &collection)) << text;
  EXPECT_EQ(collection.at("@context").as_string(), "http://www.w3.org/ns/anno.jsonld");
  EXPECT_EQ(collection.at("type").as_string(), "AnnotationCollection");
  EXPECT_FALSE(collection.at("id").as_string().empty());
  const value& items = collection.at("first").at("items");
  EXPECT_EQ(collection.at("first").at("type").as_string(), "AnnotationPage");
  // The total counts replies as well as annotations, since both are items of the page.
  EXPECT_EQ(collection.at("total").as_integer(), static_cast<int>(items.size()));

  std::set<std::string> ids;
  std::map<std::string, std::string> motivations;  // by annotation id, replies by their target
  // Counted apart from the map, where two replies to the same annotation would share one key.
  std::size_t replies = 0;
  for (const value& item : items.as_array()) {
    EXPECT_EQ(item.at("type").as_string(), "Annotation");
    ASSERT_TRUE(item.at("id").is_string());
    ids.insert(item.at("id").as_string());
    ASSERT_TRUE(item.has_field("body") && item.has_field("target"));
    EXPECT_EQ(item.at("body").at("type").as_string(), "TextualBody");
    const std::string motivation = item.at("motivation").as_string();
    if (motivation == "replying") {
      ++replies;
      EXPECT_TRUE(item.at("target").is_string());
      // The test does not know the replies' own ids, so it files them under the annotation they
      // answer.
      motivations["reply to " + item.at("target").as_string()] = motivation;
      continue;
    }
    motivations[item.at("id").as_string()] = motivation;
    const value& target = item.at("target");
    const std::string source = target.at("source").as_string();
    ASSERT_EQ(source.rfind("file://", 0), 0u) << source;
    std::string exact;
    long long start = -1;
    long long end = -1;
    // Selectors are told apart by type, so their order does not matter. A start still at -1
    // afterwards means that no position was given.
    for (const value& selector : target.at("selector").as_array()) {
      if (selector.at("type").as_string() == "TextQuoteSelector") {
        exact = selector.at("exact").as_string();
      } else if (selector.at("type").as_string() == "TextPositionSelector") {
        start = selector.at("start").as_number().to_int64();
        end = selector.at("end").as_number().to_int64();
      }
    }
    ASSERT_GE(start, 0) << "no TextPositionSelector";
    // Equal ends are allowed, for a range that holds no text.
    ASSERT_LE(start, end);
    // The position selects the quote in the document the target names.
    ZUREDID::CDocumentText document;
    ASSERT_TRUE(document.LoadFile(fw::FromUtf8(source.substr(7)))) << source;
    // The end is exclusive: a range from 20 to 27 selects 7 characters, which must equal the exact
    // quote.
    EXPECT_EQ(fw::ToUtf8(document.Text().substr(static_cast<std::size_t>(start),
                                                static_cast<std::size_t>(end - start))),
              exact);
  }
  const std::string base = "urn:vuvuzazedod:annotation:";
  // A missing annotation gives an empty motivation here and so fails the comparison. Removal and
  // insertion both count as editing.
  EXPECT_EQ(motivations[base + comment_], "commenting");
  EXPECT_EQ(motivations[base + removal_], "editing");
  EXPECT_EQ(motivations[base + insertion_], "editing");
  EXPECT_EQ(motivations["reply to " + base + comment_], "replying");
  // The reviewer's "Agreed." and the author's "Done now.", so a reply that has not been sent yet
  // is exported too.
  EXPECT_EQ(replies, 2u);
  // Done after the loop, when all ids are known, as a reply may stand before its target. "reply to
  // " is 9 characters long, and what follows it must be the id of an exported item.
  for (const auto& [key, motivation] : motivations) {
    if (key.rfind("reply to ", 0) == 0) {
      EXPECT_EQ(ids.count(key.substr(9)), 1u) << key;
    }
  }
}

// The completion script offers every command and each command's options,
// and bash runs it.
TEST(CompletionScript, CoversEveryCommandAndOption) {
  const std::string script = vzhost::BashCompletionScript();
  for (const vzhost::CommandDef& command : vzhost::Commands()) {
    // Looks for the command as a branch of a bash case statement, such as " list)".
    EXPECT_NE(script.find(" " + command.name + ")"), std::string::npos) << command.name;
    for (const vzhost::OptionDef& option : command.options) {
      EXPECT_NE(script.find("--" + option.name), std::string::npos)
          << command.name << " --" << option.name;
    }
  }
  TempDir dir;
  const fs::path file = fs::path(dir.path()) / "completion.bash";
  // The unnamed stream closes at the end of the statement, so bash finds the whole script.
  std::ofstream(file) << script;
  struct Case {
    std::string words;
    std::string expected;
  };
  // Each unfinished last word fits one candidate only. The third case has an option with a value
  // before the command, and the last completes a command's name after help.
  const std::vector<Case> cases = {
      {"vuvuzazedod-host li", "list"},
      {"vuvuzazedod-host list --un", "--unsent"},
      {"vuvuzazedod-host --project x sh", "show"},
      {"vuvuzazedod-host push --fo", "--force"},
      {"vuvuzazedod-host help exp", "export"},
  };
  for (const Case& c : cases) {
    // Plays the part of bash's completion: fills COMP_WORDS, points COMP_CWORD at the last word
    // (two words give index 1) and calls the function. The candidates are printed on one line, so
    // a second one would spoil the comparison, as would an error message, which is sent to the
    // same output.
    const std::string command = "bash -c 'source " + file.string() + " && COMP_WORDS=(" + c.words +
                                ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _vuvuzazedod_host "
                                "&& echo \"${COMPREPLY[*]}\"' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
    // The steps are joined by &&, so a script that bash cannot load or a function that fails gives
    // a status other than 0.
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_EQ(output, c.expected + "\n") << c.words;
  }
}

TEST(CommandTable, EveryCommandHasHelpAndAHandler) {
  for (const vzhost::CommandDef& command : vzhost::Commands()) {
    // The table is walked as it stands, so a newly added command is covered without a change here.
    EXPECT_FALSE(command.summary.empty()) << command.name;
    // "help" is answered by the parser itself.
    if (command.name != "help") {
      EXPECT_NE(command.handler, nullptr) << command.name;
    }
  }
}

TEST(SuggestCommand, NamesTheNearestCommand) {
  // The misspellings swap two letters ("lsit") or lack one ("refrsh", "sho", "exprt", "resolv").
  // "xyzzy" is near no command and must give an empty string rather than a poor guess.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"lsit", "list"},    {"refrsh", "refresh"}, {"sho", "show"},
      {"exprt", "export"}, {"xyzzy", ""},         {"resolv", "resolve"},
  };
  for (const auto& [typed, expected] : cases) {
    EXPECT_EQ(vzhost::SuggestCommand(typed), expected) << typed;
  }
}

}  // namespace
}  // namespace vz_test

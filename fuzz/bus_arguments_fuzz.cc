// The host's commands to the component over the bus, with arguments made
// from the input, as the host's review panel and editor send them. The
// component runs on a store folder with one review item and its document;
// no review service is configured, so what needs one fails at once. The
// input's first byte picks the command; its lines give the argument's texts
// (annotation id, document path or reply text, review and item ids); the
// rest, parsed as JSON, is the data of the commands that carry review items.
// What must hold for every command:
// - nothing throws out of the bus, and the answer is 0 or 1;
// - the store still reads, and holds what it held or more;
// - nothing outside the store folder is created or changed, whatever
//   document path or id the argument names.
#include <cpprest/json.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "fuzz/fuzz_support.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "platform/bus/command_manager.h"
#include "platform/framework/clock.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"

namespace {

constexpr char kStore[] =
    R"({"review_items":[{"id":"ri-2","review_id":"rv-1","subject_id":"up/ch1.html",)"
    R"("local_path":"STORE/ch1.html","annotations":[{"id":"an-4","text":"Why?","type":"replace",)"
    R"("data":{"text":"Five"},"comments":[{"id":"cm-5","text":"Because."}]}]}],)"
    R"("reviews":[{"id":"rv-1","description":"Chapter review","completed":false}]})";
constexpr char kDocument[] =
    "<p>One <?vz-annotation-start an-4?>two<?vz-annotation-end an-4?> three.</p>";

struct World {
  vz_fuzz::ScratchDir scratch;
  std::string store_folder;
  std::string outside;
  std::string store_text;
  std::unique_ptr<fw::ScopedClock> quiet;
};

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) names.insert(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

void Write(const std::string& path, const std::string& text) {
  vz_fuzz::WriteBytes(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

World& TheWorld() {
  static World* const world = [] {
    auto* w = new World();
    const std::string root = w->scratch.File("");
    w->store_folder = w->scratch.File("project");
    w->outside = w->scratch.File("outside");
    for (const std::string& folder : {w->store_folder, w->outside, w->scratch.File("config")}) {
      VZ_REQUIRE(::mkdir(folder.c_str(), 0700) == 0);
    }
    Write(w->outside + "/keep.html", kDocument);
    Write(w->scratch.File("settings.ini"), "[Common]\n");
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", w->scratch.File("config").c_str(), 1);
    ::setenv("VUVUZA_SETTINGS", w->scratch.File("settings.ini").c_str(), 1);
    ::setenv("VUVUZA_TOKEN", "tok-fuzz", 1);
    w->store_text = kStore;
    w->store_text.replace(w->store_text.find("STORE"), 5, w->store_folder);
    // The monitor waits far longer than any run: only the commands act.
    w->quiet = std::make_unique<fw::ScopedClock>(
        std::make_shared<fw::SimulatedClock>(std::chrono::hours(1)));
    Write(w->store_folder + "/vuvuzaZedod.json", w->store_text);
    RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, fw::FromUtf8(w->store_folder),
                      fw::FromUtf8(w->store_folder));
    CVuvuzaZedodCommandReceiver::AquireInstance();
    return w;
  }();
  return *world;
}

std::vector<std::wstring> Lines(const std::string& text, std::size_t count, std::size_t* end) {
  std::vector<std::wstring> lines;
  std::size_t start = 0;
  while (lines.size() < count) {
    std::size_t eol = text.find('\n', start);
    if (eol == std::string::npos) eol = text.size();
    lines.push_back(fw::FromUtf8(
        text.substr(std::min(start, text.size()), eol - std::min(start, text.size()))));
    start = eol + 1;
  }
  *end = std::min(start, text.size());
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& world = TheWorld();
  if (size == 0) return 0;
  const std::string store = world.store_folder + "/vuvuzaZedod.json";
  Write(store, world.store_text);
  Write(world.store_folder + "/ch1.html", kDocument);
  const std::set<std::string> outside_before = Listing(world.outside);
  const std::set<std::string> root_before = Listing(world.scratch.File(""));

  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t json_at = 0;
  const std::vector<std::wstring> line = Lines(rest, 3, &json_at);
  web::json::value json;
  if (!fw::ParseJson(rest.substr(json_at), &json)) json = web::json::value::array();

  static const hsk::CCommandId* const kCommands[] = {
      &wn::kReviewDataChangeCommand,       &wn::kReviewItemChangeCommand,
      &wn::kAddCommentToAnnotationCommand, &wn::kResolveAnnotationCommand,
      &wn::kAcceptAnnotationCommand,       &wn::kRejectAnnotationCommand,
      &wn::kSelectAnnotationCommand,       &wn::kFilterReviewDataCommand,
      &wn::kSyncActiveDocChangesCommand,   &wn::kRefreshReviewCommand,
      &wn::kRefreshNeededCommand,          &wn::kNotifyReviewViewCommand,
      &wn::kReviewsChangeCommand,
  };
  const std::size_t pick = data[0] % (sizeof kCommands / sizeof kCommands[0]);
  const hsk::CCommandId& id = *kCommands[pick];
  hsk::CCommandArgument* argument = nullptr;
  if (&id == &wn::kReviewDataChangeCommand || &id == &wn::kRefreshNeededCommand) {
    argument = new wn::CVuvuzaZedodDataChangeArgument(json);
  } else if (&id == &wn::kReviewItemChangeCommand) {
    argument = new wn::CReviewItemChangeArgument(json);
  } else if (&id == &wn::kAddCommentToAnnotationCommand) {
    argument = new wn::CAddCommentToAnnotationArgument(line[0], line[1]);
  } else if (&id == &wn::kFilterReviewDataCommand || &id == &wn::kSyncActiveDocChangesCommand ||
             &id == &wn::kRefreshReviewCommand) {
    argument = new wn::CUpdateReviewArgument(line[0], line[1]);
  } else if (&id == &wn::kNotifyReviewViewCommand) {
    argument = new wn::CNotifyReviewChangeArgument(!line[0].empty(), !line[1].empty());
  } else if (&id != &wn::kReviewsChangeCommand) {
    argument = new wn::CAnnotationArgument(line[0], line[1]);
  }
  // The first byte's high bit sends the command without its argument.
  if ((data[0] & 0x80) != 0) {
    delete argument;
    argument = nullptr;
  }
  hsk::CCommandContext context(id, argument);
  const int answer = hsk::CCommandManager::m_pGlobalInstance->DoCommand(context);
  hsk::PumpMainThreadQueue();
  VZ_REQUIRE(answer == 0 || answer == 1);

  web::json::value items;
  VZ_REQUIRE(rs::cache::ReadJSONFile(fw::FromUtf8(store), rs::cache::Element::ReviewItems, &items));
  VZ_REQUIRE(items.is_array() && items.size() >= 1);
  VZ_REQUIRE(Listing(world.outside) == outside_before);
  VZ_REQUIRE(ReadAll(world.outside + "/keep.html") == kDocument);
  VZ_REQUIRE(Listing(world.scratch.File("")) == root_before);
  return 0;
}

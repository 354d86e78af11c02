// A refresh's push of queued changes against the local service on loopback:
// RSComponent::SyncLocalCache with N dirty changes in the store (half of them
// replies, half resolutions, over the annotations of four review items),
// beside the same N requests made by the same client with no store around
// them (N/2 addComment, N/2 resolveAnnotation). Named
// "Push/SyncLocalCache/<N>" and "Push/BareRequests/<N>" so that bench_report
// reports their ratio per N.
//
// The service runs in this process; the component signs in to it through a
// private settings file and token. Each call gets fresh annotations and
// reply ids, so every call meets the service in the same state.
#include <benchmark/benchmark.h>
#include <cpprest/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/store_gen.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "host/event_ids.h"
#include "local_service.h"
#include "platform/bus/event_manager.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/text_convert.h"

namespace {

namespace params = wn::api::params;
namespace svc = vz::service;
using web::json::value;

const char kToken[] = "tok-bench-push-5c2e";
constexpr int kItems = 4;
const std::vector<int> kCounts = {10, 100, 1000};

// Stands for the host's review view: takes every "ReviewDataChange".
class AcceptingView : public hsk::IEventReceiver {
 public:
  AcceptingView() {
    hsk::CEventManager::m_pGlobalInstance->Register(wn::kEventReviewDataChange, this);
  }
  ~AcceptingView() override {
    hsk::CEventManager::m_pGlobalInstance->UnRegister(wn::kEventReviewDataChange, this);
  }
  AcceptingView(const AcceptingView&) = delete;
  AcceptingView& operator=(const AcceptingView&) = delete;
  hsk::EventResult OnEvent(hsk::CEvent*) override { return hsk::kEventResultHandled; }
  bool IsValid() const override { return true; }
};

struct Setup {
  svc::LocalService* service = nullptr;
  std::wstring store_path;
  // Per N: the review's kItems items as the service first answered them.
  std::vector<std::vector<value>> items;
  long long next = 0;  // keeps annotation texts and reply ids unique
};

Setup* g_setup = nullptr;

std::string Str(const value& object, const utility::string_t& key) {
  return object.is_object() && object.has_field(key) && object.at(key).is_string()
             ? object.at(key).as_string()
             : std::string();
}

// A review of kItems documents for one N; its items as the service has them.
bool SeedReview(svc::LocalService* service, int n, std::vector<value>* items) {
  svc::SeedReview seed;
  seed.description = "Push benchmark " + std::to_string(n);
  seed.project_path = "C:\\Projects\\Bench\\";
  for (int i = 0; i < kItems; ++i) {
    svc::SeedItem item;
    item.subject_id = "review_upload_b" + std::to_string(n) + "/doc" + std::to_string(i) + ".html";
    item.local_path = "C:\\Projects\\Bench\\doc" + std::to_string(i) + ".html";
    item.file_label = "Doc " + std::to_string(i);
    seed.items.push_back(item);
  }
  const svc::Reply reply = service->SeedReviewWithItems(seed);
  if (reply.status != 200) return false;
  for (const value& item : reply.body.at("items").as_array()) items->push_back(item);
  return true;
}

// Fresh annotations for one call, spread over the items: the service answers
// a resolution with the whole annotation, replies included, so annotations
// reused from call to call would make every later call dearer than the first.
bool FreshAnnotations(std::size_t slot, int count, std::vector<value>* annotations) {
  Setup& setup = *g_setup;
  const std::vector<value>& items = setup.items[slot];
  for (int a = 0; a < count; ++a) {
    const svc::Reply added = setup.service->AddAnnotation(
        Str(items[a % kItems], params::ID), "comment", "Check this " + std::to_string(setup.next++),
        "quoted", svc::Bookmark{{0, 1}, 2, {0, 1}, 5});
    if (added.status != 201) return false;
    annotations->push_back(added.body);
  }
  return true;
}

// The store's review items holding the annotations, each with one dirty
// reply and a dirty resolution: 2 * annotations queued changes.
std::string DirtyStore(std::size_t slot, const std::vector<value>& annotations) {
  Setup& setup = *g_setup;
  value items = value::array();
  for (const value& service_item : setup.items[slot]) {
    value item = service_item;
    item[params::ANNOTATIONS] = value::array();
    items[items.size()] = std::move(item);
  }
  for (std::size_t a = 0; a < annotations.size(); ++a) {
    value annotation = annotations[a];
    annotation[params::RESOLVED] = value::boolean(true);
    annotation[params::DIRTY] = value::boolean(true);
    value replies = value::array();
    replies[0] =
        vz_bench::LocalReply("local-" + std::to_string(setup.next++), "Done, see the new wording.");
    annotation[params::COMMENTS] = std::move(replies);
    value& list = items[a % kItems][params::ANNOTATIONS];
    list[list.size()] = std::move(annotation);
  }
  value doc = value::object();
  doc["review_items"] = std::move(items);
  doc["reviews"] = value::array();
  return doc.serialize();
}

void SyncLocalCache(benchmark::State& state, std::size_t slot, int n) {
  RSComponent* component = RSComponent::Instance();
  if (component == nullptr || wn::Client::instance().signedIn != 1) {
    state.SkipWithError("the component is not signed in");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<value> annotations;
    if (!FreshAnnotations(slot, n / 2, &annotations) ||
        !vz_bench::WriteBytes(g_setup->store_path, DirtyStore(slot, annotations))) {
      state.SkipWithError("cannot set up the store");
      break;
    }
    // The service's request log only grows; it is no part of what is measured.
    g_setup->service->ClearRequests();
    state.ResumeTiming();
    if (!component->SyncLocalCache()) {
      state.SkipWithError("SyncLocalCache failed");
      break;
    }
    state.PauseTiming();
    // Every change must have gone, or the figure measures less than N.
    if (g_setup->service->requests().size() != 2 * annotations.size()) {
      state.SkipWithError("the push did not send every change");
    }
    state.ResumeTiming();
  }
  state.counters["changes"] = n;
}

void BareRequests(benchmark::State& state, std::size_t slot, int n) {
  wn::Client& client = wn::Client::instance();
  const std::wstring text = L"Done, see the new wording.";
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<value> annotations;
    if (!FreshAnnotations(slot, n / 2, &annotations)) {
      state.SkipWithError("cannot seed the annotations");
      break;
    }
    std::vector<std::wstring> ids;
    std::vector<std::wstring> local_ids;
    for (const value& annotation : annotations) {
      ids.push_back(fw::FromUtf8(Str(annotation, params::ID)));
      local_ids.push_back(L"local-" + std::to_wstring(g_setup->next++));
    }
    g_setup->service->ClearRequests();
    state.ResumeTiming();
    // In the push's order: each annotation's resolution, then its reply.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      value comment;
      if (client.resolveAnnotation(ids[i]) != 200 ||
          client.addComment(ids[i], text, comment, local_ids[i]) != 200) {
        state.SkipWithError("a request failed");
        break;
      }
    }
  }
  state.counters["changes"] = n;
}

double Fastest(const std::vector<double>& runs) {
  return runs.empty() ? 0.0 : *std::min_element(runs.begin(), runs.end());
}

void Configure(benchmark::internal::Benchmark* bench, int n) {
  bench->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5)
      ->ComputeStatistics("min", Fastest);
  // The 1000 case takes about a second a call: one call per repetition.
  if (n >= 1000) {
    bench->Iterations(1);
  } else {
    bench->MinTime(0.2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vz_bench::ScratchDir scratch;
  const std::string home = scratch.path();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("VUVUZA_SETTINGS", (home + "/settings.ini").c_str(), 1);
  ::setenv("VUVUZA_TOKEN", kToken, 1);
  std::filesystem::create_directories(home + "/store");

  svc::ServiceOptions options;
  options.token = kToken;
  svc::LocalService service(options);
  std::string error;
  if (!service.Start(&error)) {
    std::fprintf(stderr, "push_bench: the local service did not start: %s\n", error.c_str());
    return 1;
  }
  {
    std::ofstream settings(home + "/settings.ini");
    settings << "[Common]\nWendrelPath=" << service.base_url() << "\nEnableWendrelServices=1\n";
  }

  Setup setup;
  setup.service = &service;
  setup.store_path = fw::FromUtf8(home + "/store/vuvuzaZedod.json");
  for (int n : kCounts) {
    std::vector<value> items;
    if (!SeedReview(&service, n, &items)) {
      std::fprintf(stderr, "push_bench: seeding the service failed\n");
      return 1;
    }
    setup.items.push_back(std::move(items));
  }
  g_setup = &setup;
  if (!vz_bench::WriteBytes(setup.store_path, "{\"review_items\":[],\"reviews\":[]}")) {
    std::fprintf(stderr, "push_bench: cannot write the store\n");
    return 1;
  }

  AcceptingView view;
  RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, fw::FromUtf8(home + "/project"),
                    fw::FromUtf8(home + "/store"));
  if (wn::Client::instance().signedIn != 1) {
    std::fprintf(stderr, "push_bench: the component did not sign in: %ls\n",
                 wn::Client::instance().lastError().c_str());
    return 1;
  }

  for (std::size_t slot = 0; slot < kCounts.size(); ++slot) {
    const int n = kCounts[slot];
    Configure(benchmark::RegisterBenchmark(
                  ("Push/SyncLocalCache/" + std::to_string(n)).c_str(),
                  [slot, n](benchmark::State& state) { SyncLocalCache(state, slot, n); }),
              n);
    Configure(benchmark::RegisterBenchmark(
                  ("Push/BareRequests/" + std::to_string(n)).c_str(),
                  [slot, n](benchmark::State& state) { BareRequests(state, slot, n); }),
              n);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
  service.Stop();
  return 0;
}

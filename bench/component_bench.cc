// RSComponent::ResolveAnnotation against store size: the component call as
// the host's review panel makes it, with the view notification it sends (the
// command receiver reads the review items once more and raises
// "ReviewDataChange" with them; a stand-in view accepts the event). Named
// "RSComponent::ResolveAnnotation/<target bytes>" so that bench_report puts
// it beside the store-level figures of store_bench.
//
// The component runs signed out, with no settings file and no service: the
// environment is pointed at a private folder before anything reads it.
#include <benchmark/benchmark.h>
#include <cpprest/json.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/store_gen.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "host/event_ids.h"
#include "platform/bus/event_manager.h"
#include "platform/framework/text_convert.h"

namespace {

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

struct Store {
  std::string text;
  std::wstring last_annotation_id;
  std::size_t items = 0;
  std::size_t annotations = 0;
  std::size_t replies = 0;
};

const Store& Generated(std::size_t target) {
  static std::map<std::size_t, std::unique_ptr<Store>> stores;
  std::unique_ptr<Store>& slot = stores[target];
  if (!slot) {
    vz_bench::GeneratedStore generated = vz_bench::MakeStore(target);
    slot = std::make_unique<Store>();
    slot->text = std::move(generated.text);
    slot->last_annotation_id = generated.last_annotation_id;
    slot->items = generated.items;
    slot->annotations = generated.annotations;
    slot->replies = generated.replies;
  }
  return *slot;
}

vz_bench::ScratchDir* g_scratch = nullptr;

void ResolveAnnotation(benchmark::State& state, std::size_t target) {
  const Store& store = Generated(target);
  const std::wstring path = g_scratch->File("store/vuvuzaZedod.json");
  if (!vz_bench::WriteBytes(path, store.text)) state.SkipWithError("cannot write the store");
  RSComponent* component = RSComponent::Instance();
  if (component == nullptr) state.SkipWithError("no component");
  for (auto _ : state) {
    if (!component->ResolveAnnotation(store.last_annotation_id)) {
      state.SkipWithError("ResolveAnnotation failed");
      break;
    }
  }
  state.counters["doc_bytes"] = static_cast<double>(store.text.size());
  state.counters["items"] = static_cast<double>(store.items);
  state.counters["annotations"] = static_cast<double>(store.annotations);
  state.counters["replies"] = static_cast<double>(store.replies);
}

}  // namespace

int main(int argc, char** argv) {
  vz_bench::ScratchDir scratch;
  g_scratch = &scratch;
  const std::string home = scratch.path();
  // No settings file: the service stays disabled and the component signed out.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("VUVUZA_SETTINGS", (home + "/no-settings.ini").c_str(), 1);
  ::unsetenv("VUVUZA_TOKEN");
  std::filesystem::create_directories(home + "/store");

  AcceptingView view;
  RSComponent::Init(L"sv", RSComponent::CLIENT_SOURCE_DEFAULT, fw::FromUtf8(home + "/project"),
                    fw::FromUtf8(home + "/store"));

  std::vector<std::size_t> sizes = vz_bench::StoreSizes();
  sizes.push_back(vz_bench::kGrowthCheckSize);
  for (std::size_t target : sizes) {
    const std::string name = "RSComponent::ResolveAnnotation/" + std::to_string(target);
    benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(
        name.c_str(), [target](benchmark::State& state) { ResolveAnnotation(state, target); });
    bench->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(target > 10'000'000 ? 3 : 5)
        ->ComputeStatistics("min", [](const std::vector<double>& runs) {
          return runs.empty() ? 0.0 : *std::min_element(runs.begin(), runs.end());
        });
    if (target > 10'000'000) {
      bench->Iterations(1);
    } else if (target == 10'000'000) {
      bench->Iterations(3);
    } else {
      bench->MinTime(0.2);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (RSComponent* component = RSComponent::Instance()) component->Finalize();
  CVuvuzaZedodCommandReceiver::Destroy();
  return 0;
}

// Removing the processing instructions of a document, in memory, as the
// component does to the copy it uploads. What must hold for any document
// that parses:
// - the removal succeeds and nothing throws;
// - the result has the same text content as the document (so every bookmark
//   means the same in both) and no processing instruction left;
// - the result differs from the document only where instructions stood:
//   each one is gone, or an empty comment took its place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/utility/html_reader.h"
#include "platform/utility/zuredid.h"

namespace {  // Whether `cleaned` is `source` with each cut (offset, length) dropped or
// replaced by an empty comment. Both readings of a cut are tried, since the
// kept text may itself begin like the comment; failed (cut, place) pairs are
// remembered, so the search stays linear in practice.
bool OnlyCutsDiffer(const std::string& source, const std::string& cleaned,
                    const std::vector<std::pair<std::size_t, std::size_t>>& cuts) {
  static const std::string kSeparator = "<!---->";
  std::set<std::pair<std::size_t, std::size_t>> failed;
  // k: cuts done; j: place in cleaned. The source resumes after cut k - 1.
  const std::function<bool(std::size_t, std::size_t)> match = [&](std::size_t k, std::size_t j) {
    const std::size_t i = k == 0 ? 0 : cuts[k - 1].first + cuts[k - 1].second;
    const std::size_t at = k < cuts.size() ? cuts[k].first : source.size();
    if (at < i || failed.count({k, j}) != 0) return false;
    const std::size_t kept = at - i;
    for (const bool separated : {false, true}) {
      if (k == 0 && separated) break;  // nothing was cut before the first kept text
      std::size_t place = j;
      if (separated) {
        if (cleaned.compare(place, kSeparator.size(), kSeparator) != 0) continue;
        place += kSeparator.size();
      }
      if (cleaned.compare(place, kept, source, i, kept) != 0) continue;
      if (k == cuts.size() ? place + kept == cleaned.size() : match(k + 1, place + kept)) {
        return true;
      }
    }
    failed.insert({k, j});
    return false;
  };
  return match(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  if (source.find("<?") == std::string::npos) {
    // Nothing the parser could read as an instruction: nothing changes.
    std::string same;
    std::size_t none = 1;
    if (HtmlRemoveInstructions(source, &same, &none)) VZ_REQUIRE(none == 0 && same == source);
    return 0;
  }
  ZUREDID::CDocumentText before;
  if (!before.Load(source)) return 0;

  std::string cleaned;
  std::size_t removed = 0;
  VZ_REQUIRE(HtmlRemoveInstructions(source, &cleaned, &removed));
  VZ_REQUIRE(removed == before.Instructions().size());
  if (removed == 0) {
    VZ_REQUIRE(cleaned == source);
    return 0;
  }

  ZUREDID::CDocumentText after;
  VZ_REQUIRE(after.Load(cleaned));
  VZ_REQUIRE(after.Text() == before.Text());
  VZ_REQUIRE(after.Instructions().empty());

  // Only the instructions' bytes changed: every difference is an
  // instruction of the source, dropped or replaced by an empty comment.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  for (const ZUREDID::CInstruction& instruction : before.Instructions()) {
    cuts.emplace_back(instruction.sourceOffset, instruction.sourceLength);
  }
  std::sort(cuts.begin(), cuts.end());
  VZ_REQUIRE(OnlyCutsDiffer(source, cleaned, cuts));

  return 0;
}

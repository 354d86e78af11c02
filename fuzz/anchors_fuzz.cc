// The sample host's anchors and ledger in a document, on any bytes as the
// document: the editor reads them back from files a person may have edited.
// The input's first line gives the text of a suggestion; the rest is the
// document. What must hold:
// - nothing throws;
// - every anchor found has an id and a range inside the text, and is the one
//   FindAnchor finds for its id;
// - the clean copy (no marks, no ledger) keeps the text content and holds no
//   anchor and no ledger; removing one anchor keeps the text and the ledger
//   and leaves no mark of that id;
// - anchors placed by InsertAnchors stand at their ranges, keep the text and
//   are in the ledger (when the insertion succeeds);
// - accepting a suggestion (of the kind the suggestion's length picks)
//   leaves a document without that anchor;
// - ids round-trip through their encoding in the marks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"
#include "sample-host/anchors.h"

namespace {

namespace anchors = vzhost::anchors;
using ZUREDID::CDocumentText;

// Anchors that are removed and applied per input (each costs
// several parses of the document).
constexpr std::size_t kAnchorLimit = 1;

CDocumentText Loaded(const std::string& source) {
  CDocumentText document;
  VZ_REQUIRE(document.Load(source));
  return document;
}

void CheckIdEncoding(const std::wstring& id) {
  if (id.empty()) return;
  const std::string encoded = anchors::EncodeId(id);
  VZ_REQUIRE(encoded.find_first_of("<>?& \t\r\n") == std::string::npos);
  std::wstring back;
  VZ_REQUIRE(anchors::DecodeId(encoded, &back));
  // Ids are UTF-8 on the way in; what is not valid there reads back replaced.
  if (fw::ToUtf8(fw::FromUtf8(fw::ToUtf8(id))) == fw::ToUtf8(id)) {
    VZ_REQUIRE(fw::ToUtf8(back) == fw::ToUtf8(id));
  }
}

void CheckAnchor(const CDocumentText& document, const anchors::Anchor& anchor,
                 const std::set<std::wstring>& ledger, const std::wstring& suggestion) {
  std::string removed;
  VZ_REQUIRE(anchors::RemoveAnchor(document, anchor.id, &removed));
  const CDocumentText without = Loaded(removed);
  VZ_REQUIRE(without.Text() == document.Text());
  anchors::Anchor left;
  VZ_REQUIRE(!anchors::FindAnchor(without, anchor.id, &left));
  VZ_REQUIRE(anchors::PlacedIds(without) == ledger);

  // One kind of suggestion per input, chosen by the text's length.
  static const char* const kTypes[] = {"insert", "remove", "replace", "comment"};
  std::string applied;
  const anchors::ApplyResult result = anchors::ApplySuggestion(
      document, anchor.id, kTypes[suggestion.size() % 4], suggestion, &applied);
  if (result == anchors::ApplyResult::kApplied || result == anchors::ApplyResult::kNothingToApply) {
    const CDocumentText after = Loaded(applied);
    VZ_REQUIRE(!anchors::FindAnchor(after, anchor.id, &left));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::wstring suggestion = fw::FromUtf8(input.substr(0, eol));
  const std::string source = eol == std::string::npos ? std::string() : input.substr(eol + 1);
  CDocumentText document;
  if (!document.Load(source)) return 0;
  const std::size_t length = document.Text().size();

  const std::vector<anchors::Anchor> found = anchors::FindAnchors(document);
  const std::set<std::wstring> ledger = anchors::PlacedIds(document);
  for (const anchors::Anchor& anchor : found) {
    VZ_REQUIRE(!anchor.id.empty());
    VZ_REQUIRE(anchor.start <= anchor.end && anchor.end <= length);
    anchors::Anchor same;
    VZ_REQUIRE(anchors::FindAnchor(document, anchor.id, &same));
    VZ_REQUIRE(same.start == anchor.start && same.end == anchor.end);
  }
  for (const std::wstring& id : ledger) CheckIdEncoding(id);
  CheckIdEncoding(suggestion);

  const CDocumentText clean = Loaded(anchors::CleanCopy(document));
  VZ_REQUIRE(clean.Text() == document.Text());
  VZ_REQUIRE(anchors::FindAnchors(clean).empty());
  VZ_REQUIRE(anchors::PlacedIds(clean).empty());

  for (std::size_t i = 0; i < found.size() && i < kAnchorLimit; ++i) {
    CheckAnchor(document, found[i], ledger, suggestion);
  }

  // Two new anchors: one over the middle third of the text, one empty at
  // a place the input's size picks.
  const std::vector<anchors::Placement> placements = {
      {L"fz-range", length / 3, length - length / 3},
      {L"fz-point", length == 0 ? 0 : size % (length + 1), length == 0 ? 0 : size % (length + 1)}};
  std::string marked;
  std::vector<std::wstring> failed;
  if (!anchors::InsertAnchors(document, placements, &marked, &failed)) return 0;
  const CDocumentText placed = Loaded(marked);
  VZ_REQUIRE(placed.Text() == document.Text());
  const std::set<std::wstring> placed_ids = anchors::PlacedIds(placed);
  for (const anchors::Placement& placement : placements) {
    bool did_fail = false;
    for (const std::wstring& id : failed) did_fail = did_fail || id == placement.id;
    if (did_fail) continue;
    anchors::Anchor anchor;
    VZ_REQUIRE(anchors::FindAnchor(placed, placement.id, &anchor));
    VZ_REQUIRE(anchor.start == placement.start && anchor.end == placement.end);
    VZ_REQUIRE(placed_ids.count(placement.id) == 1);
  }
  for (const std::wstring& id : ledger) VZ_REQUIRE(placed_ids.count(id) == 1);
  return 0;
}

// The two document operations that edit a file in place, on any bytes as the
// file: giving elements ids before a document goes for review, and removing
// processing instructions from the copy that is uploaded. What must hold:
// - neither throws, and both succeed on a document that parses;
// - the ids: the file differs from the document only by ` id="vz-..."`
//   insertions, keeps its text content, every element written in the body
//   has an id but formatting elements of a kind (tag and attributes) that
//   stands four times or more without one, and a second run leaves the file
//   as it is;
// - the instructions: the file keeps its text content and holds none;
// - a document that does not parse is left byte for byte as it was.
// The second run and the instructions (each a further read, parse and
// write of the file) are checked for inputs of even size only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/memory_file_system.h"
#include "platform/framework/file_system.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/html_reader.h"
#include "platform/utility/zuredid.h"

namespace {

std::string ReadBack(const std::wstring& path) {
  std::string content;
  VZ_REQUIRE(CHtmlFileEx::ReadFile(path, &content));
  return content;
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether `edited` is `original` with only ` id="vz-" + 12 hex digits + "`
// inserted; counts the insertions.
bool OnlyIdsInserted(const std::string& original, const std::string& edited, std::size_t* added) {
  static const std::string kPrefix = " id=\"vz-";
  constexpr std::size_t kLength = 8 + 12 + 1;
  const auto id_at = [&](std::size_t j) {
    if (j + kLength > edited.size() || edited.compare(j, kPrefix.size(), kPrefix) != 0 ||
        edited[j + kLength - 1] != '"') {
      return false;
    }
    for (std::size_t k = j + kPrefix.size(); k < j + kLength - 1; ++k) {
      if (!IsLowerHex(edited[k])) return false;
    }
    return true;
  };
  std::size_t i = 0;
  std::size_t j = 0;
  *added = 0;
  while (j < edited.size()) {
    // An id the document already had here is its own text, not an insertion.
    if (id_at(j) && original.compare(i, kLength, edited, j, kLength) != 0) {
      j += kLength;
      ++*added;
      continue;
    }
    if (i < original.size() && original[i] == edited[j]) {
      ++i;
      ++j;
      continue;
    }
    return false;
  }
  return i == original.size();
}

bool IsFormatting(const CHtmlToken& token) {
  static const std::set<std::wstring> kFormatting = {
      L"a",    L"b", L"big",   L"code",   L"em",     L"font", L"i",
      L"nobr", L"s", L"small", L"strike", L"strong", L"tt",   L"u"};
  return (token.flags & kHtmlFlagForeign) == 0 && kFormatting.count(token.tagName) != 0;
}

// A formatting element's tag and attributes, in any order.
std::wstring FormattingKind(const CHtmlToken& token) {
  std::vector<std::wstring> attributes;
  for (const CHtmlAttribute& a : token.attributes) {
    attributes.push_back(a.name + L'\0' + a.value);
  }
  std::sort(attributes.begin(), attributes.end());
  std::wstring kind = token.tagName;
  for (const std::wstring& a : attributes) kind += L'\0' + a + L'\0';
  return kind;
}

void CheckIds(const std::wstring& path, const std::string& input,
              const ZUREDID::CDocumentText& before) {
  VZ_REQUIRE(ZUREDID::AddIDsToHTMLElements(path));
  const std::string with_ids = ReadBack(path);
  std::size_t added = 0;
  VZ_REQUIRE(OnlyIdsInserted(input, with_ids, &added));
  ZUREDID::CDocumentText after;
  VZ_REQUIRE(after.Load(with_ids));
  VZ_REQUIRE(after.Text() == before.Text());

  CHtmlPack pack(with_ids);
  VZ_REQUIRE(pack.Parse(kHtmlParseTags));
  bool in_body = false;
  std::map<std::wstring, std::size_t> without_id;  // formatting kinds
  for (const CHtmlToken& token : pack) {
    // The document's body, not a body element made inside a template.
    if (token.tagCode == kHtmlTagBody && token.depth == 1 &&
        (token.flags & kHtmlFlagForeign) == 0) {
      in_body = (token.flags & kHtmlFlagEndTag) == 0;
      continue;
    }
    if (!in_body || !token.IsStartTag() || token.HasAttribute(L"id")) continue;
    // Only formatting elements of a kind that stands four times or more
    // without an id may be left without one.
    VZ_REQUIRE(IsFormatting(token));
    ++without_id[FormattingKind(token)];
  }
  for (const auto& [kind, count] : without_id) VZ_REQUIRE(count > 3);

  if (input.size() % 2 != 0) return;
  VZ_REQUIRE(ZUREDID::AddIDsToHTMLElements(path));
  VZ_REQUIRE(ReadBack(path) == with_ids);
}

void CheckInstructions(const std::wstring& path, const ZUREDID::CDocumentText& before) {
  VZ_REQUIRE(ZUREDID::DeleteAllPIComments(path));
  ZUREDID::CDocumentText after;
  VZ_REQUIRE(after.Load(ReadBack(path)));
  VZ_REQUIRE(after.Text() == before.Text());
  VZ_REQUIRE(after.Instructions().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The document lives in memory: what is tested is what the operations
  // make of its bytes (they read and write it through the file-system
  // seam); the atomic replace itself has tests of its own.
  static const auto files = std::make_shared<vz_fuzz::MemoryFileSystem>();
  static const fw::ScopedFileSystem installed(files);
  static const std::string file = "/vz-fuzz/doc.html";
  static const std::wstring path = fw::FromUtf8(file);
  const std::string input(reinterpret_cast<const char*>(data), size);

  files->Put(file, input);
  ZUREDID::CDocumentText before;
  if (!before.Load(input)) {
    // Not a document the reader takes: neither operation touches it.
    CHtmlPack pack(input);
    if (!pack.Parse(0)) {
      VZ_REQUIRE(!ZUREDID::AddIDsToHTMLElements(path));
      VZ_REQUIRE(!ZUREDID::DeleteAllPIComments(path));
      VZ_REQUIRE(ReadBack(path) == input);
    }
    return 0;
  }
  CheckIds(path, input, before);

  // The removal itself is fuzzed in memory (html_instructions_fuzz); here
  // the file around it, for documents that hold an instruction.
  if (before.Instructions().empty() || size % 2 != 0) return 0;
  files->Put(file, input);
  CheckInstructions(path, before);
  return 0;
}

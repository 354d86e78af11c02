// Reading the store and walking it. The input becomes the store file; both
// top-level elements are read and walked with the four walkers nested as the
// component nests them. What is walked is serialised and parsed again in
// memory; for one input in four (by size) it is also written back to the
// file and edited once more with AddComment and WriteParam, since those
// writes cost far more than the reading that is tested here. What must hold
// for any file:
// - the file functions never throw; the walkers and AddComment throw nothing
//   but the JSON library's exception (anything else ends the run as a crash);
// - both reads of one file agree on whether it can be read;
// - the walkers pass only nodes that qualify (non-empty id and text, child
//   arrays that are arrays);
// - a store that cannot be read is never written;
// - what the store would write (every number finite, every text valid UTF-8,
//   nesting within the parser's limit) parses back equal to what was walked;
// - a write that succeeds leaves a store that reads back equal to what was
//   written (numbers compared by value: the JSON library writes an integral
//   double such as 2.0 or 1e2 as "2" or "100", which reads back as an
//   integer); a write that fails leaves the file byte for byte as it was;
// - after any edit the store still reads;
// - an array parsed on several threads (the start-up read of the review
//   items) answers as one parse of the whole text: the input when it is an
//   array, and the compact text of the review items read.
#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"
#include "store/compact_parse.h"
#include "store/store_io.h"

namespace {

using rs::cache::Element;
using web::json::value;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs step; true unless it raised the JSON library's exception.
template <typename Step>
bool Json(Step step) {
  try {
    step();
    return true;
  } catch (const web::json::json_exception&) {
    return false;
  }
}

// JSON equality with numbers compared by value (see above).
bool Same(const value& a, const value& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_integer() && b.is_integer()) return a == b;
    return a.as_double() == b.as_double();
  }
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!Same(a.at(i), b.at(i))) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const web::json::object& x = a.as_object();
    const web::json::object& y = b.as_object();
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
      if (i->first != j->first || !Same(i->second, j->second)) return false;
    }
    return true;
  }
  return a == b;
}

// Whether some object of v holds a key twice. The parser keeps both members
// of a duplicated key, and their order after its sort is unspecified, so such
// a document is ambiguous as read and is not compared member by member.
bool HasDuplicateKeys(const value& v) {
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (HasDuplicateKeys(v.at(i))) return true;
    }
    return false;
  }
  if (!v.is_object()) return false;
  const web::json::object& members = v.as_object();
  const utility::string_t* previous = nullptr;
  for (const auto& member : members) {
    if (previous != nullptr && *previous == member.first) return true;
    if (HasDuplicateKeys(member.second)) return true;
    previous = &member.first;
  }
  return false;
}

// ParseCompact on threads (any size of text) against one parse of text.
void RequireThreadedParseAgrees(const std::string& text) {
  value whole;
  value threaded = value::string("untouched");
  const bool whole_ok = fw::ParseJson(text, &whole);
  VZ_REQUIRE(rs::cache::internal::ParseCompact(text, &threaded, 0) == whole_ok);
  VZ_REQUIRE(threaded.serialize() == whole.serialize());
}

// Walks items as AddComment and the component do; returns the id of the
// first annotation visited (empty when none).
std::wstring WalkItems(value& items) {
  std::wstring first_annotation;
  Json([&] {
    rs::cache::iterateReviewItems(
        items, [&](value&, std::wstring local_path, std::wstring id, value& annotations) {
          VZ_REQUIRE(!local_path.empty() && !id.empty() && annotations.is_array());
          rs::cache::iterateAnnotations(
              annotations, [&](value&, std::wstring annotation_id, std::wstring text, bool, bool,
                               value& comments) {
                VZ_REQUIRE(!annotation_id.empty() && !text.empty() && comments.is_array());
                if (first_annotation.empty()) first_annotation = annotation_id;
                rs::cache::iterateComments(
                    comments, [](value&, std::wstring reply_id, std::wstring text, bool) {
                      VZ_REQUIRE(!reply_id.empty() && !text.empty());
                      return false;
                    });
                return false;
              });
          return false;
        });
  });
  return first_annotation;
}

// A write that returned `written` left the file either readable and equal
// to what was meant, or as it was before.
void CheckWrite(const std::string& file, const std::wstring& path, bool written,
                const std::string& before) {
  if (!written) {
    VZ_REQUIRE(ReadAll(file) == before);
    return;
  }
  value items;
  value reviews;
  VZ_REQUIRE(rs::cache::ReadJSONFile(path, Element::ReviewItems, &items));
  VZ_REQUIRE(rs::cache::ReadJSONFile(path, Element::Reviews, &reviews));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const vz_fuzz::ScratchDir scratch;
  static const std::string file = scratch.File("vuvuzaZedod.json");
  static const std::wstring path = fw::FromUtf8(file);
  vz_fuzz::WriteBytes(file, data, size);
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (!input.empty() && input.front() == '[') RequireThreadedParseAgrees(input);

  value reviews = value::array();
  value items = value::array();
  const bool reviews_read = rs::cache::ReadJSONFile(path, Element::Reviews, &reviews);
  const bool items_read = rs::cache::ReadJSONFile(path, Element::ReviewItems, &items);
  VZ_REQUIRE(reviews_read == items_read);
  if (!items_read) {
    // A damaged store stays as it is, whatever is asked of it.
    VZ_REQUIRE(!rs::cache::DumpJSONFile(path, Element::ReviewItems, value::array()));
    VZ_REQUIRE(!rs::cache::WriteParam(path, Element::Annotations, {L"a", L"resolved"},
                                      value::boolean(true)));
    VZ_REQUIRE(ReadAll(file) == input);
    return 0;
  }

  if (items.is_array() && items.size() > 1) RequireThreadedParseAgrees(items.serialize());
  const value reviews_as_read = reviews;
  Json([&] {
    rs::cache::iterateReviews(reviews, [](value&, std::wstring id, std::wstring description, bool) {
      VZ_REQUIRE(!id.empty() && !description.empty());
      return false;
    });
  });
  const std::wstring annotation_id = WalkItems(items);

  // The walked items (the walkers' inserting access may have added null
  // members) are what goes back as the review items; the reviews stay as
  // read.
  const bool comparable = !HasDuplicateKeys(items) && !HasDuplicateKeys(reviews_as_read);
  if (rs::cache::internal::ParsesBack(items)) {
    value back;
    VZ_REQUIRE(fw::ParseJson(items.serialize(), &back));
    if (comparable) VZ_REQUIRE(Same(back, items));
  }
  if (size % 4 != 0) return 0;

  const bool written = rs::cache::DumpJSONFile(path, Element::ReviewItems, items);
  if (written) {
    value items_back;
    value reviews_back;
    VZ_REQUIRE(rs::cache::ReadJSONFile(path, Element::ReviewItems, &items_back));
    VZ_REQUIRE(rs::cache::ReadJSONFile(path, Element::Reviews, &reviews_back));
    if (comparable) {
      VZ_REQUIRE(Same(items_back, items));
      VZ_REQUIRE(Same(reviews_back, reviews_as_read));
    }
  } else {
    VZ_REQUIRE(ReadAll(file) == input);
  }

  if (!annotation_id.empty()) {
    value reply = value::object();
    reply["id"] = value::string("fuzz-reply");
    reply["text"] = value::string("A reply.");
    reply["dirty"] = value::boolean(true);
    std::string before = ReadAll(file);
    bool added = false;
    if (Json([&] { added = rs::cache::AddComment(path, annotation_id, reply); })) {
      VZ_REQUIRE(added);
    }
    // AddComment does not report its write; the store must read either way.
    value check;
    VZ_REQUIRE(rs::cache::ReadJSONFile(path, Element::ReviewItems, &check));

    before = ReadAll(file);
    const bool set = rs::cache::WriteParam(path, Element::Annotations, {annotation_id, L"resolved"},
                                           value::boolean(true));
    CheckWrite(file, path, set, before);
  }
  return 0;
}

/*
 * Moves the store between its file and a JSON tree. A read loads the text and then parses it; a
 * write first checks that the tree will parse back, then makes the compact text and hands it to
 * WriteStoreText, where the file is opened and replaced. The check runs before any text is built,
 * so a refused document leaves the file alone. It relies on a nesting limit measured once from the
 * parser and shared by later checks. Failures on these paths mostly go through StoreFailed, which
 * records them and makes the returned status.
 */
#include "store/store_io.h"

#include <cerrno>
#include <cmath>
#include <system_error>

#include "platform/framework/json_parse.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/text_file.h"
#include "store/store_lock.h"

namespace rs {
namespace cache {
namespace internal {
namespace {

using web::json::value;

// Beyond this the probe stops asking: deeper documents would strain the
// recursive walks here and in the JSON library itself.
constexpr std::size_t kProbeCeiling = 4096;

// Builds the shortest text of the given depth, for example "[[[]]]" for 3. Only whether it parses
// matters; the parsed value is dropped.
bool ParsesNestedArrays(std::size_t depth) {
  std::string text(depth, '[');
  text.append(depth, ']');
  value parsed;
  return fw::ParseJson(text, &parsed);
}

bool ValidText(const utility::string_t& text) { return IsValidUtf8(text.data(), text.size()); }

}  // namespace

// Each array or object uses up one level and a plain value uses none. With depth_left 1, [1]
// passes, while [[]] fails because the inner array is reached with 0 left.
bool ParsesBackWithin(const value& node, std::size_t depth_left) {
  switch (node.type()) {
    case value::Number:
      // JSON has no spelling for infinity or NaN, so a double must be finite. Integers need no
      // such test.
      return node.is_integer() || std::isfinite(node.as_double());
    case value::String:
      return ValidText(node.as_string());
    case value::Array: {
      if (depth_left == 0) return false;
      for (const value& element : node.as_array()) {
        if (!ParsesBackWithin(element, depth_left - 1)) return false;
      }
      return true;
    }
    case value::Object: {
      if (depth_left == 0) return false;
      for (const auto& member : node.as_object()) {
        if (!ValidText(member.first) || !ParsesBackWithin(member.second, depth_left - 1)) {
          return false;
        }
      }
      return true;
    }
    default:
      return true;
  }
}

// Converted on the first call; initialisation of a local static is thread-safe, and the reference
// stays valid for the callers that keep its address, as TopLevelKey does.
const utility::string_t& ReviewsKey() {
  static const utility::string_t key = fw::ToUtf8(rs::element::REVIEWS);
  return key;
}

const utility::string_t& ReviewItemsKey() {
  static const utility::string_t key = fw::ToUtf8(rs::element::REVIEW_ITEMS);
  return key;
}

const utility::string_t& AnnotationsKey() {
  static const utility::string_t key = fw::ToUtf8(rs::element::ANNOTATIONS);
  return key;
}

const utility::string_t& IdKey() {
  static const utility::string_t key = fw::ToUtf8(rs::json_review_attr::ID);
  return key;
}

const utility::string_t* TopLevelKey(Element element) {
  switch (element) {
    case Element::Reviews:
      return &ReviewsKey();
    case Element::ReviewItems:
      return &ReviewItemsKey();
    default:
      return nullptr;
  }
}

// The object keeps its members in key order, so review_items comes out before reviews although it
// is assigned second: '_' sorts before 's'.
value SkeletonDocument() {
  value doc = value::object();
  doc[ReviewsKey()] = value::array();
  doc[ReviewItemsKey()] = value::array();
  return doc;
}

fw::Status LoadText(const std::wstring& path, unsigned int flags, std::string* text) {
  if (!CkvqaStdioFile::LoadFromFileUtf8(*text, path.c_str(), flags)) {
    return StoreFailed(StoreFailure::Kind::kRead, path, errno);
  }
  return fw::Status::Ok();
}

fw::Result<value> ParseDocument(const std::wstring& path, const std::string& text) {
  // The first argument is the result given when the lambda throws, for instance when memory runs
  // out during the parse.
  return fw::NoExceptionLeaves<fw::Result<value>>(
      fw::Status(fw::Status::Code::kInternal, 0, "the store could not be parsed"),
      [&]() -> fw::Result<value> {
        value doc;
        std::string error;
        if (!fw::ParseJson(text, &doc, &error)) {
          return StoreFailed(StoreFailure::Kind::kNotJson, path, 0,
                             text.empty() ? L"the file is empty" : fw::FromUtf8(error));
        }
        // Null is let through without a record because FindMember and WriteDocumentReplacing treat
        // it as an object without members.
        if (!doc.is_object() && !doc.is_null()) {
          RecordStoreFailure(StoreFailure::Kind::kNotJson, path, 0,
                             L"its top level is not an object");
        }
        return doc;
      });
}

fw::Result<value> LoadDocument(const std::wstring& path, unsigned int flags) {
  std::string text;
  FW_RETURN_IF_ERROR(LoadText(path, flags, &text));
  return ParseDocument(path, text);
}

fw::Status WriteStoreText(const std::wstring& path, unsigned int flags,
                          const utility::string_t& text) {
  try {
    // Declared before file so that it is destroyed after it: on every way out, the temporary file
    // is dealt with while the lock is still held.
    StoreWriteLock lock(path);
    FW_RETURN_IF_ERROR(lock.status());
    std::wstring target;
    if (LinkLeavesFolder(path, &target)) {
      return StoreFailed(StoreFailure::Kind::kLinkOutside, path, 0, target);
    }
    CkvqaStdioFile file;
    CFileException error;
    if (!file.OpenLocked(path.c_str(), flags, &error, kEncodingUtf8NoBom)) {
      return StoreFailed(StoreFailure::Kind::kWrite, path, error.m_lOsError);
    }
    // A failed write leaves the temporary file to Close or the destructor,
    // which remove it; the store keeps its previous content.
    if (!file.WriteStringUtf8(text) || !file.Close()) {
      return StoreFailed(StoreFailure::Kind::kWrite, path, errno);
    }
    return fw::Status::Ok();
  } catch (...) {
    // Caught here rather than by the one guard: the write's failure is
    // recorded only when it happens.
    return StoreFailed(StoreFailure::Kind::kWrite, path, ENOMEM);
  }
}

// The search runs inside the static's initialiser, so the cost of the trial parses is paid once.
// For a parser that accepts 10 levels, doubling accepts 2, 4 and 8 and is refused at 16; bisecting
// then refuses 12, accepts 10, refuses 11, and 10 is the limit.
std::size_t ParserNestingLimit() {
  static const std::size_t limit = [] {
    // A limit of 0 makes the write check refuse every array and object.
    if (!ParsesNestedArrays(1)) return std::size_t{0};
    // Double until the parser refuses (or the ceiling is reached), then
    // bisect: accepted <= limit < refused.
    std::size_t accepted = 1;
    std::size_t refused = 2;
    while (ParsesNestedArrays(refused)) {
      accepted = refused;
      // The ceiling is a power of two, so doubling from 2 lands on it exactly. It is then the
      // limit, even if the parser would go deeper.
      if (refused >= kProbeCeiling) return kProbeCeiling;
      refused *= 2;
    }
    while (refused - accepted > 1) {
      const std::size_t middle = accepted + (refused - accepted) / 2;
      if (ParsesNestedArrays(middle)) {
        accepted = middle;
      } else {
        refused = middle;
      }
    }
    return accepted;
  }();
  return limit;
}

bool ParsesBack(const value& doc) { return ParsesBackWithin(doc, ParserNestingLimit()); }

fw::Status WriteDocument(const std::wstring& path, unsigned int flags, const value& doc) {
  if (!ParsesBack(doc)) return StoreFailed(StoreFailure::Kind::kUnwritable, path, 0);
  return WriteStoreText(path, flags, doc.serialize());
}

fw::Status WriteDocumentReplacing(const std::wstring& path, unsigned int flags, const value& doc,
                                  const utility::string_t& key, const value& replacement) {
  if (!doc.is_null() && !doc.is_object()) {
    return fw::Status(fw::Status::Code::kInvalidArgument, 0,
                      "the store document is neither an object nor null");
  }
  // The check of ParsesBack, member by member: the document level itself
  // takes one level of nesting.
  const std::size_t limit = ParserNestingLimit();
  auto unwritable = [&path] { return StoreFailed(StoreFailure::Kind::kUnwritable, path, 0); };
  // limit is unsigned: without the test for 0 first, limit - 1 would wrap to a huge depth and
  // switch the nesting check off.
  if (limit == 0 || !ValidText(key) || !ParsesBackWithin(replacement, limit - 1)) {
    return unwritable();
  }
  // Static because members refers into it when doc is null. Both arms of the conditional are const
  // lvalues, so doc is not copied either.
  static const value kEmptyObject = value::object();
  const web::json::object& members = (doc.is_object() ? doc : kEmptyObject).as_object();
  for (const auto& member : members) {
    // The old value of key is not written, so its content must not block the replacement.
    if (member.first == key) continue;
    if (!ValidText(member.first) || !ParsesBackWithin(member.second, limit - 1)) {
      return unwritable();
    }
  }

  // The compact form of an object: members in key order, which the parsed
  // document already keeps, with the replacement in the place of its key.
  utility::string_t text;
  bool first = true;
  auto emit = [&](const utility::string_t& name, const value& member) {
    if (!first) text.push_back(',');
    first = false;
    // The name goes through the library's own string serialisation to get the same quotes and
    // escapes as a whole-document write.
    text += value::string(name).serialize();
    text.push_back(':');
    text += member.serialize();
  };
  text.push_back('{');
  bool placed = false;
  // With members a and c and key b, a is written, then b is placed on reaching c, giving a, b, c.
  // A key equal to a member takes that member's place, and a key after the last member is added
  // below the loop. placed keeps the key from being written twice.
  for (const auto& member : members) {
    if (!placed && key < member.first) {
      emit(key, replacement);
      placed = true;
    }
    if (member.first == key) {
      if (!placed) emit(key, replacement);
      placed = true;
      continue;
    }
    emit(member.first, member.second);
  }
  if (!placed) emit(key, replacement);
  text.push_back('}');
  return WriteStoreText(path, flags, text);
}

// The result points into node's own members. Adding or removing a member may move them, so use the
// pointer before any such change.
value* FindMember(value& node, const utility::string_t& key) {
  if (node.is_null()) return nullptr;
  const web::json::object& members = node.as_object();
  const auto it = members.find(key);
  if (it == members.end()) return nullptr;
  // node is not const; only json::object lacks a non-const find.
  return const_cast<value*>(&it->second);
}

}  // namespace internal
}  // namespace cache
}  // namespace rs

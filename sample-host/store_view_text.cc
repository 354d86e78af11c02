// StoreView::FromText. A text in compact form (IsCompactForm: one valid value,
// no white space, keys strictly ascending, so no key twice, nesting within
// the JSON library's limit) is exactly a text the JSON library parses, and
// every member is unique: reading it field by field with simdjson's
// on-demand API gives what FromJson gives for its parse, without the tree.
// Anything else, and anything the reader does not expect, takes the parse.
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/json_parse.h"
#include "sample-host/store_view.h"
#include "store/splice.h"

namespace vzhost {

namespace {

namespace od = simdjson::ondemand;
using simdjson::SUCCESS;

bool TypeOf(od::value& v, od::json_type* type) { return v.type().get(*type) == SUCCESS; }

// The text of a string value; empty for another type, as StringMember reads
// it.
bool String(od::value v, std::string* out) {
  od::json_type type;
  if (!TypeOf(v, &type)) return false;
  out->clear();
  if (type != od::json_type::string) return true;
  std::string_view text;
  if (v.get_string().get(text) != SUCCESS) return false;
  out->assign(text);
  return true;
}

// Whether the value is the boolean true, as IsTrue reads it.
bool True(od::value v, bool* out) {
  od::json_type type;
  if (!TypeOf(v, &type)) return false;
  *out = false;
  if (type != od::json_type::boolean) return true;
  return v.get_bool().get(*out) == SUCCESS;
}

// A number written as a 32-bit integer; 0 for any other value, as
// Int32Member reads it. The library parses a number with a fraction or an
// exponent as a double, never an int32, so only plain digits count.
bool Int32(od::value v, std::int32_t* out) {
  od::json_type type;
  if (!TypeOf(v, &type)) return false;
  *out = 0;
  if (type != od::json_type::number) return true;
  std::string_view token = v.raw_json_token();
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                            token.back() == '\r')) {
    token.remove_suffix(1);
  }
  std::int32_t number = 0;
  const char* end = token.data() + token.size();
  const auto parsed = std::from_chars(token.data(), end, number);
  if (parsed.ec == std::errc() && parsed.ptr == end) *out = number;
  return true;
}

// Each element of an array value, in order; nothing for another type.
template <typename Visit>
bool Elements(od::value v, Visit visit) {
  od::json_type type;
  if (!TypeOf(v, &type)) return false;
  if (type != od::json_type::array) return true;
  od::array array;
  if (v.get_array().get(array) != SUCCESS) return false;
  for (auto element : array) {
    od::value item;
    if (element.get(item) != SUCCESS || !visit(item)) return false;
  }
  return true;
}

// Each member of an object value as (key, value); *object false and nothing
// visited for another type.
template <typename Visit>
bool Members(od::value v, bool* object, Visit visit) {
  od::json_type type;
  if (!TypeOf(v, &type)) return false;
  *object = type == od::json_type::object;
  if (!*object) return true;
  od::object members;
  if (v.get_object().get(members) != SUCCESS) return false;
  for (auto member : members) {
    od::field field;
    std::string_view key;
    if (std::move(member).get(field) != SUCCESS || field.unescaped_key().get(key) != SUCCESS ||
        !visit(key, field.value())) {
      return false;
    }
  }
  return true;
}

template <typename Visit>
bool Members(od::value v, Visit visit) {
  bool object = false;
  return Members(v, &object, visit);
}

bool Integers(od::value v, std::vector<std::int32_t>* out) {
  out->clear();
  return Elements(v, [&](od::value element) {
    std::int32_t number = 0;
    if (!Int32(element, &number)) return false;
    out->push_back(number);
    return true;
  });
}

// "first last" of a created_by object, as the tree-based view joins them.
bool Author(od::value v, std::string* out) {
  std::string first;
  std::string last;
  if (!Members(v, [&](std::string_view key, od::value member) {
        if (key == "first_name") return String(member, &first);
        if (key == "last_name") return String(member, &last);
        return true;
      })) {
    return false;
  }
  if (first.empty()) {
    *out = std::move(last);
  } else {
    *out = last.empty() ? first : first + " " + last;
  }
  return true;
}

bool Bookmark(od::value v, BookmarkView* out) {
  return Members(v, &out->present, [&](std::string_view key, od::value member) {
    if (key == "start_data") return Integers(member, &out->startData);
    if (key == "start_offset") return Int32(member, &out->startOffset);
    if (key == "end_data") return Integers(member, &out->endData);
    if (key == "end_offset") return Int32(member, &out->endOffset);
    return true;
  });
}

bool Comment(od::value v, std::vector<CommentView>* out) {
  CommentView comment;
  bool object = false;
  if (!Members(v, &object, [&](std::string_view key, od::value member) {
        if (key == "id") return String(member, &comment.id);
        if (key == "text") return String(member, &comment.text);
        if (key == "created_by") return Author(member, &comment.author);
        if (key == "dirty") return True(member, &comment.dirty);
        return true;
      })) {
    return false;
  }
  if (object) out->push_back(std::move(comment));
  return true;
}

bool Annotation(od::value v, std::vector<AnnotationView>* out) {
  AnnotationView annotation;
  bool object = false;
  if (!Members(v, &object, [&](std::string_view key, od::value member) {
        if (key == "id") return String(member, &annotation.id);
        if (key == "type") return String(member, &annotation.type);
        if (key == "text") return String(member, &annotation.text);
        if (key == "created_by") return Author(member, &annotation.author);
        if (key == "resolved") return True(member, &annotation.resolved);
        if (key == "dirty") return True(member, &annotation.dirty);
        if (key == "data") {
          return Members(member, [&](std::string_view dataKey, od::value data) {
            if (dataKey == "quote") return String(data, &annotation.quote);
            if (dataKey == "bookmark") return Bookmark(data, &annotation.bookmark);
            return true;
          });
        }
        if (key == "comments") {
          return Elements(member, [&](od::value c) { return Comment(c, &annotation.comments); });
        }
        return true;
      })) {
    return false;
  }
  if (object) out->push_back(std::move(annotation));
  return true;
}

bool Item(od::value v, std::vector<ItemView>* out) {
  ItemView item;
  bool object = false;
  if (!Members(v, &object, [&](std::string_view key, od::value member) {
        if (key == "id") return String(member, &item.id);
        if (key == "review_id") return String(member, &item.reviewId);
        if (key == "subject_id") return String(member, &item.subjectId);
        if (key == "data") {
          return Members(member, [&](std::string_view dataKey, od::value data) {
            if (dataKey == "local_path") return String(data, &item.localPath);
            if (dataKey == "file_label") return String(data, &item.label);
            if (dataKey == "version") return String(data, &item.version);
            return true;
          });
        }
        if (key == "annotations") {
          return Elements(member, [&](od::value a) { return Annotation(a, &item.annotations); });
        }
        return true;
      })) {
    return false;
  }
  if (object) out->push_back(std::move(item));
  return true;
}

bool Review(od::value v, std::vector<ReviewView>* out) {
  ReviewView review;
  bool object = false;
  if (!Members(v, &object, [&](std::string_view key, od::value member) {
        if (key == "id") return String(member, &review.id);
        if (key == "description") return String(member, &review.description);
        if (key == "completed") return True(member, &review.completed);
        return true;
      })) {
    return false;
  }
  if (object) out->push_back(std::move(review));
  return true;
}

// The top value of a compact text read element by element; false when the
// text is not in compact form or the reader met anything it did not expect.
template <typename Visit>
bool ReadCompact(const std::string& text, Visit visit) {
  if (!rs::cache::internal::IsCompactForm(text)) return false;
  od::parser parser;
  const simdjson::padded_string padded(text);
  od::document document;
  if (parser.iterate(padded).get(document) != SUCCESS) return false;
  od::json_type type;
  if (document.type().get(type) != SUCCESS) return false;
  // A top value that is not a list holds nothing to view.
  if (type != od::json_type::array) return true;
  od::array array;
  if (document.get_array().get(array) != SUCCESS) return false;
  for (auto element : array) {
    od::value node;
    if (element.get(node) != SUCCESS || !visit(node)) return false;
  }
  return true;
}

// The elements of a compact list of objects whose text holds part, joined
// into a list again; false when the text is anything else.
bool ElementsHolding(const std::string& text, std::string_view part, std::string* out) {
  if (text.empty() || text.front() != '[' || part.empty()) return false;
  od::parser parser;
  const simdjson::padded_string padded(text);
  od::document document;
  od::array array;
  if (parser.iterate(padded).get(document) != SUCCESS ||
      document.get_array().get(array) != SUCCESS) {
    return false;
  }
  // A search that skips ahead: a short part starts with a quote, which a
  // JSON text holds at every other step.
  const std::boyer_moore_horspool_searcher searcher(part.begin(), part.end());
  std::string holding = "[";
  std::size_t end = 1;  // just past the last element read
  for (auto element : array) {
    od::object object;
    std::string_view raw;
    if (element.get_object().get(object) != SUCCESS || object.raw_json().get(raw) != SUCCESS) {
      return false;
    }
    end = static_cast<std::size_t>(raw.data() - padded.data()) + raw.size();
    if (std::search(raw.begin(), raw.end(), searcher) == raw.end()) continue;
    if (holding.size() > 1) holding += ',';
    holding += raw;
  }
  // Nothing may follow the list: the reader stops at its end.
  if (end + 1 != text.size() || text[end] != ']') return false;
  holding += ']';
  *out = std::move(holding);
  return true;
}

}  // namespace

bool StoreView::FromItemsHolding(const std::string& items, std::string_view part, StoreView* out) {
  std::string holding;
  if (!ElementsHolding(items, part, &holding)) return FromText("[]", items, out);
  return FromText("[]", holding, out);
}

bool StoreView::FromText(const std::string& reviews, const std::string& items, StoreView* out) {
  StoreView view;
  if (!ReadCompact(reviews, [&](od::value v) { return Review(v, &view.reviews); })) {
    web::json::value parsed;
    if (!fw::ParseJson(reviews, &parsed)) return false;
    view.reviews = FromJson(parsed, web::json::value::array()).reviews;
  }
  if (!ReadCompact(items, [&](od::value v) { return Item(v, &view.items); })) {
    web::json::value parsed;
    if (!fw::ParseJson(items, &parsed)) return false;
    view.items = FromJson(web::json::value::array(), parsed).items;
  }
  *out = std::move(view);
  return true;
}

}  // namespace vzhost

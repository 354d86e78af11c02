// One-element store changes by splice against the same changes made on the
// parsed document. The input picks a store (its own bytes as text, those
// bytes parsed and written in the store's compact form, or a generated store
// shaped like the service's, with members and nodes left out or spoilt at
// random) and one change (WriteParam, AddItem, AddComment, the component's
// resolution, or AddItems of a small batch) with its ids, member and value.
// What must hold:
// - both ways agree on the outcome, on whether the annotation was found, on
//   whether the JSON library's exception is raised, on which items of a
//   batch are stored, and byte for byte on the text to be written;
// - text taken for the compact form parses and serialises back to itself.
#include <cpprest/json.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "store/splice.h"
#include "store/store_io.h"
#include "store/text_edits.h"

namespace {

using rs::cache::Element;
using rs::cache::internal::TextEdit;
using web::json::value;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string PickId(FuzzedDataProvider& in) {
  static const char* const kIds[] = {"a", "b", "c", "", "\xC3\xA9", "a\n"};
  return kIds[in.ConsumeIntegralInRange<std::size_t>(0, 5)];
}

value PickValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      return value::null();
    case 1:
      return value::boolean(in.ConsumeBool());
    case 2:
      return value::number(in.ConsumeIntegral<std::int64_t>());
    case 3:
      return value::number(in.ConsumeFloatingPoint<double>());
    case 4:
      return value::number(std::numeric_limits<double>::infinity());
    case 5:
      return value::string("\xC3");  // not UTF-8
    case 6: {
      value deep = value::array();
      value* inner = &deep;
      const std::size_t depth = in.ConsumeIntegralInRange<std::size_t>(0, 200);
      for (std::size_t i = 0; i < depth; ++i) {
        (*inner)[0] = value::array();
        inner = &(*inner)[0];
      }
      return deep;
    }
    case 7:
      return value::string(in.ConsumeRandomLengthString(8));
    default:
      return value::string(PickId(in));
  }
}

// A member of node, sometimes left out or given another type.
void Put(FuzzedDataProvider& in, value* node, const utility::string_t& key, value member) {
  switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      return;
    case 1:
      (*node)[key] = PickValue(in);
      return;
    default:
      (*node)[key] = std::move(member);
  }
}

// A node: usually an object, sometimes null or a number.
bool OddNode(FuzzedDataProvider& in, value* node) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
      *node = value::null();
      return true;
    case 1:
      *node = value::number(1);
      return true;
    default:
      *node = value::object();
      return false;
  }
}

value Generated(FuzzedDataProvider& in) {
  value doc = value::object();
  value items = value::array();
  const std::size_t item_count = in.ConsumeIntegralInRange<std::size_t>(0, 4);
  for (std::size_t i = 0; i < item_count; ++i) {
    value item;
    if (!OddNode(in, &item)) {
      Put(in, &item, "id", value::string(PickId(in)));
      value data = value::object();
      Put(in, &data, "local_path", value::string(PickId(in)));
      Put(in, &item, "data", data);
      value annotations = value::array();
      const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 3);
      for (std::size_t a = 0; a < count; ++a) {
        value annotation;
        if (!OddNode(in, &annotation)) {
          Put(in, &annotation, "id", value::string(PickId(in)));
          Put(in, &annotation, "text", value::string("t"));
          Put(in, &annotation, "dirty", value::boolean(in.ConsumeBool()));
          Put(in, &annotation, "resolved", value::boolean(in.ConsumeBool()));
          value replies = value::array();
          const std::size_t reply_count = in.ConsumeIntegralInRange<std::size_t>(0, 3);
          for (std::size_t r = 0; r < reply_count; ++r) {
            value reply;
            if (!OddNode(in, &reply)) {
              Put(in, &reply, "id", value::string(PickId(in)));
              Put(in, &reply, "text", value::string("r"));
              Put(in, &reply, "dirty", value::boolean(in.ConsumeBool()));
              Put(in, &reply, "created_by", value::null());
            }
            replies[replies.size()] = reply;
          }
          Put(in, &annotation, "comments", replies);
        }
        annotations[annotations.size()] = annotation;
      }
      Put(in, &item, "annotations", annotations);
    }
    items[items.size()] = item;
  }
  Put(in, &doc, "review_items", items);
  value reviews = value::array();
  const std::size_t review_count = in.ConsumeIntegralInRange<std::size_t>(0, 2);
  for (std::size_t i = 0; i < review_count; ++i) {
    value review;
    if (!OddNode(in, &review)) {
      Put(in, &review, "id", value::string(PickId(in)));
      Put(in, &review, "description", value::string("d"));
    }
    reviews[reviews.size()] = review;
  }
  Put(in, &doc, "reviews", reviews);
  if (in.ConsumeBool()) doc["zz_foreign"] = PickValue(in);
  return doc;
}

struct Outcome {
  TextEdit edit = TextEdit::kFailed;
  bool threw = false;
  bool found = false;
  std::string text;
  std::string items;  // the review items a splice reported
  std::vector<bool> put;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int op = in.ConsumeIntegralInRange<int>(0, 4);
  const auto element = static_cast<Element>(in.ConsumeIntegralInRange<int>(0, 3));
  const std::string id = PickId(in);
  static const char* const kNames[] = {"text", "id", "resolved", "aaa", "zz", "\xFF"};
  const std::string name = kNames[in.ConsumeIntegralInRange<std::size_t>(0, 5)];
  value change_value = PickValue(in);
  value item = value::object();
  item["id"] = value::string(id.empty() ? "a" : id);
  item["v"] = change_value;
  value reply = value::object();
  reply["id"] = value::string(id.empty() ? "b" : id);
  reply["text"] = value::string("x");
  reply["dirty"] = value::boolean(true);
  if (in.ConsumeBool()) reply["extra"] = change_value;
  // A batch: ids from the same few, so that items meet stored nodes and
  // each other; a value that may fail the write check.
  value batch = value::array();
  const std::size_t batch_size = in.ConsumeIntegralInRange<std::size_t>(1, 3);
  for (std::size_t i = 0; i < batch_size; ++i) {
    const std::string batch_id = PickId(in);
    value node = value::object();
    node["id"] = value::string(batch_id.empty() ? "a" : batch_id);
    node["v"] = i == 0 ? change_value : value::number(static_cast<int>(i));
    batch[i] = node;
  }

  std::string store;
  const int source = in.ConsumeIntegralInRange<int>(0, 3);
  if (source == 0) {
    store = in.ConsumeRemainingBytesAsString();
  } else if (source == 1) {
    store = in.ConsumeRemainingBytesAsString();
    value parsed;
    if (fw::ParseJson(store, &parsed)) store = parsed.serialize();
  } else {
    store = Generated(in).serialize();
  }

  if (rs::cache::internal::IsCompactForm(store)) {
    value parsed;
    Require(fw::ParseJson(store, &parsed) && parsed.serialize() == store);
  }

  auto apply = [&](bool allow_splice) {
    Outcome out;
    out.text = store;
    try {
      switch (op) {
        case 0:
          out.edit = rs::cache::internal::WriteParamEdit(L"", &out.text, element, id, name,
                                                         change_value, allow_splice);
          break;
        case 1:
          out.edit = rs::cache::internal::AddItemEdit(
              L"", &out.text, element, "id", item.at("id").as_string(), item, allow_splice);
          break;
        case 2:
          out.edit = rs::cache::internal::AddCommentEdit(
              L"", &out.text, fw::FromUtf8(id), fw::FromUtf8(reply.at("id").as_string()), reply,
              &out.found, allow_splice, &out.items);
          break;
        case 3:
          out.edit = rs::cache::internal::ResolveEdit(L"", &out.text, fw::FromUtf8(id), &out.found,
                                                      allow_splice, &out.items);
          break;
        default: {
          const rs::cache::internal::BatchEdit batch_edit = rs::cache::internal::AddItemsEdit(
              L"", &out.text, element, "id", batch, &out.put, allow_splice);
          // Folded into the single-change outcomes; the one-by-one case
          // counts as a failure of the batch path.
          out.edit = batch_edit == rs::cache::internal::BatchEdit::kEdited ? TextEdit::kEdited
                     : batch_edit == rs::cache::internal::BatchEdit::kUnchanged
                         ? TextEdit::kUnchanged
                         : TextEdit::kFailed;
          out.found = batch_edit == rs::cache::internal::BatchEdit::kOneByOne;
          break;
        }
      }
    } catch (const web::json::json_exception&) {
      out.threw = true;
    }
    if (out.threw || out.edit != TextEdit::kEdited) out.text.clear();
    return out;
  };
  const Outcome tree = apply(false);
  const Outcome spliced = apply(true);
  Require(tree.threw == spliced.threw);
  Require(tree.edit == spliced.edit);
  Require(tree.found == spliced.found);
  Require(tree.text == spliced.text);
  Require(tree.put == spliced.put);
  // The items a splice reports are those a read of what it wrote finds.
  if (!spliced.items.empty()) {
    std::string read;
    Require(tree.items.empty() && spliced.edit == TextEdit::kEdited);
    Require(rs::cache::internal::ElementText(spliced.text, rs::cache::internal::ReviewItemsKey(),
                                             &read) &&
            read == spliced.items);
  }
  return 0;
}

/*
 * Turns the store's review and item JSON into plain structs and answers lookups and counts over
 * them. FromJson walks the tree from items to annotations to replies, skipping list elements that
 * are not objects and reading unusable members as empty, so a damaged entry costs only itself. The
 * lookups return pointers into the view's own vectors, which hold only while those vectors stay
 * unchanged. AnnotationIndex trades one walk up front for hashed lookups afterwards.
 */
#include "sample-host/store_view.h"

#include "platform/client/api_keys.h"
#include "platform/framework/json_member.h"

namespace vzhost {

namespace {

namespace params = wn::api::params;
using web::json::value;

// An element that is not a 32-bit integer becomes 0 instead of being dropped, so the later numbers
// keep their positions: [1,"x",3] reads as 1, 0, 3.
std::vector<std::int32_t> Integers(const value& node, const utility::string_t& key) {
  std::vector<std::int32_t> numbers;
  const value* member = fw::FindMember(node, key);
  if (member == nullptr || !member->is_array()) return numbers;
  for (const value& element : member->as_array()) {
    numbers.push_back(
        element.is_number() && element.as_number().is_int32() ? element.as_number().to_int32() : 0);
  }
  return numbers;
}

// Joins the two names with a space only when both are there, so a lone first or last name carries
// no stray blank.
std::string Author(const value& node) {
  const value* user = fw::FindMember(node, params::CREATED_BY);
  if (user == nullptr) return std::string();
  const std::string first = fw::StringMember(*user, params::FIRST_NAME);
  const std::string last = fw::StringMember(*user, params::LAST_NAME);
  if (first.empty()) return last;
  return last.empty() ? first : first + " " + last;
}

// Returns a reference so that callers can loop without copying the array. The empty array is
// static because a local one would be gone before the caller's loop ran; its initialization is
// safe when several threads get here at once.
const value& ArrayOrEmpty(const value* node) {
  static const value kEmpty = value::array();
  return node != nullptr && node->is_array() ? *node : kEmpty;
}

std::string JoinNumbers(const std::vector<std::int32_t>& numbers) {
  std::string text = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(numbers[i]);
  }
  return text + "]";
}

}  // namespace

// Two absent bookmarks from FromJson compare equal, since it fills the other fields only when
// present is set.
bool BookmarkView::operator==(const BookmarkView& other) const {
  return present == other.present && startData == other.startData &&
         startOffset == other.startOffset && endData == other.endData &&
         endOffset == other.endOffset;
}

std::string BookmarkView::ToString() const {
  if (!present) return "(none)";
  return "(" + JoinNumbers(startData) + "," + std::to_string(startOffset) + ")-(" +
         JoinNumbers(endData) + "," + std::to_string(endOffset) + ")";
}

// The reader in store_view_text.cc fills the same structs without a tree and falls back to this
// function, so a field added here must be added there too, or the view would depend on which path
// read the text.
StoreView StoreView::FromJson(const value& reviews, const value& items) {
  StoreView view;
  for (const value& review : ArrayOrEmpty(&reviews).as_array()) {
    if (!review.is_object()) continue;
    view.reviews.push_back(ReviewView{fw::StringMember(review, params::ID),
                                      fw::StringMember(review, params::DESCRIPTION),
                                      fw::IsTrue(review, params::COMPLETED)});
  }
  for (const value& item : ArrayOrEmpty(&items).as_array()) {
    if (!item.is_object()) continue;
    ItemView itemView;
    itemView.id = fw::StringMember(item, params::ID);
    itemView.reviewId = fw::StringMember(item, params::REVIEW_ID);
    itemView.subjectId = fw::StringMember(item, params::SUBJECT_ID);
    if (const value* data = fw::FindMember(item, params::DATA)) {
      itemView.localPath = fw::StringMember(*data, params::LOCAL_PATH);
      itemView.label = fw::StringMember(*data, params::FILE_LABEL);
      itemView.version = fw::StringMember(*data, params::VERSION);
    }
    for (const value& annotation :
         ArrayOrEmpty(fw::FindMember(item, params::ANNOTATIONS)).as_array()) {
      if (!annotation.is_object()) continue;
      AnnotationView view_annotation;
      view_annotation.id = fw::StringMember(annotation, params::ID);
      view_annotation.type = fw::StringMember(annotation, params::TYPE);
      view_annotation.text = fw::StringMember(annotation, params::TEXT);
      view_annotation.author = Author(annotation);
      view_annotation.resolved = fw::IsTrue(annotation, params::RESOLVED);
      view_annotation.dirty = fw::IsTrue(annotation, params::DIRTY);
      if (const value* data = fw::FindMember(annotation, params::DATA)) {
        view_annotation.quote = fw::StringMember(*data, params::QUOTE);
        if (const value* bookmark = fw::FindMember(*data, params::BOOKMARK)) {
          // A bookmark that is null or of another type leaves present false, which keeps it apart
          // from an object whose members are missing: that one is present with empty lists and
          // zero offsets.
          if (bookmark->is_object()) {
            BookmarkView& b = view_annotation.bookmark;
            b.present = true;
            b.startData = Integers(*bookmark, params::START_DATA);
            b.startOffset = fw::Int32Member(*bookmark, params::START_OFFSET);
            b.endData = Integers(*bookmark, params::END_DATA);
            b.endOffset = fw::Int32Member(*bookmark, params::END_OFFSET);
          }
        }
      }
      for (const value& comment :
           ArrayOrEmpty(fw::FindMember(annotation, params::COMMENTS)).as_array()) {
        if (!comment.is_object()) continue;
        view_annotation.comments.push_back(CommentView{
            fw::StringMember(comment, params::ID), fw::StringMember(comment, params::TEXT),
            Author(comment), fw::IsTrue(comment, params::DIRTY)});
      }
      itemView.annotations.push_back(std::move(view_annotation));
    }
    view.items.push_back(std::move(itemView));
  }
  return view;
}

// Linear search; the first review with the id wins, and null means there is none.
const ReviewView* StoreView::FindReview(const std::string& id) const {
  for (const ReviewView& review : reviews) {
    if (review.id == id) return &review;
  }
  return nullptr;
}

// Walks the items in store order and stops at the first match. When nothing matches, *item is left
// as it was, so callers must test the returned pointer first.
const AnnotationView* StoreView::FindAnnotation(const std::string& id,
                                                const ItemView** item) const {
  for (const ItemView& candidate : items) {
    for (const AnnotationView& annotation : candidate.annotations) {
      if (annotation.id != id) continue;
      if (item != nullptr) *item = &candidate;
      return &annotation;
    }
  }
  return nullptr;
}

AnnotationIndex::AnnotationIndex(const StoreView& view) {
  for (const ItemView& item : view.items) {
    for (const AnnotationView& annotation : item.annotations) {
      // The key is a string_view of the id inside the view, not a copy, which is why the loops
      // bind references: a copied annotation would leave the key and the pointers dangling.
      byId_.emplace(annotation.id, std::make_pair(&item, &annotation));  // the first one stays
    }
  }
}

const AnnotationView* AnnotationIndex::Find(const std::string& id, const ItemView** item) const {
  const auto found = byId_.find(id);
  if (found == byId_.end()) return nullptr;
  if (item != nullptr) *item = found->second.first;
  return found->second.second;
}

std::vector<const ItemView*> StoreView::ItemsOf(const std::string& reviewId) const {
  std::vector<const ItemView*> found;
  for (const ItemView& item : items) {
    if (item.reviewId == reviewId) found.push_back(&item);
  }
  return found;
}

// An annotation adds one when it is both resolved and dirty, and each dirty reply adds one more,
// whatever the annotation's own state. A resolved, dirty annotation with two dirty replies counts
// 3; an open, dirty one without replies counts 0.
std::size_t StoreView::UnsentCount(const std::string& reviewId) const {
  std::size_t count = 0;
  for (const ItemView& item : items) {
    if (!reviewId.empty() && item.reviewId != reviewId) continue;
    for (const AnnotationView& annotation : item.annotations) {
      if (annotation.resolved && annotation.dirty) ++count;
      for (const CommentView& comment : annotation.comments) {
        if (comment.dirty) ++count;
      }
    }
  }
  return count;
}

// The dirty flag matters only once the annotation is resolved; an open one reads "open" even when
// dirty.
std::string AnnotationState(const AnnotationView& annotation) {
  if (!annotation.resolved) return "open";
  return annotation.dirty ? "resolved, not yet sent" : "resolved";
}

}  // namespace vzhost

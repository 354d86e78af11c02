#include "sample-host/store_view.h"

#include "platform/client/api_keys.h"

namespace vzhost {

namespace {

namespace params = wn::api::params;
using web::json::value;

const value* Member(const value& node, const utility::string_t& key) {
  if (!node.is_object()) return nullptr;
  const auto& object = node.as_object();
  auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

std::string Text(const value& node, const utility::string_t& key) {
  const value* member = Member(node, key);
  return member != nullptr && member->is_string() ? member->as_string() : std::string();
}

bool Flag(const value& node, const utility::string_t& key) {
  const value* member = Member(node, key);
  return member != nullptr && member->is_boolean() && member->as_bool();
}

std::int32_t Integer(const value& node, const utility::string_t& key) {
  const value* member = Member(node, key);
  return member != nullptr && member->is_number() && member->as_number().is_int32()
             ? member->as_number().to_int32()
             : 0;
}

std::vector<std::int32_t> Integers(const value& node, const utility::string_t& key) {
  std::vector<std::int32_t> numbers;
  const value* member = Member(node, key);
  if (member == nullptr || !member->is_array()) return numbers;
  for (const value& element : member->as_array()) {
    numbers.push_back(
        element.is_number() && element.as_number().is_int32() ? element.as_number().to_int32() : 0);
  }
  return numbers;
}

std::string Author(const value& node) {
  const value* user = Member(node, params::CREATED_BY);
  if (user == nullptr) return std::string();
  const std::string first = Text(*user, params::FIRST_NAME);
  const std::string last = Text(*user, params::LAST_NAME);
  if (first.empty()) return last;
  return last.empty() ? first : first + " " + last;
}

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

StoreView StoreView::FromJson(const value& reviews, const value& items) {
  StoreView view;
  for (const value& review : ArrayOrEmpty(&reviews).as_array()) {
    if (!review.is_object()) continue;
    view.reviews.push_back(ReviewView{Text(review, params::ID), Text(review, params::DESCRIPTION),
                                      Flag(review, params::COMPLETED)});
  }
  for (const value& item : ArrayOrEmpty(&items).as_array()) {
    if (!item.is_object()) continue;
    ItemView itemView;
    itemView.id = Text(item, params::ID);
    itemView.reviewId = Text(item, params::REVIEW_ID);
    itemView.subjectId = Text(item, params::SUBJECT_ID);
    if (const value* data = Member(item, params::DATA)) {
      itemView.localPath = Text(*data, params::LOCAL_PATH);
      itemView.label = Text(*data, params::FILE_LABEL);
      itemView.version = Text(*data, params::VERSION);
    }
    for (const value& annotation : ArrayOrEmpty(Member(item, params::ANNOTATIONS)).as_array()) {
      if (!annotation.is_object()) continue;
      AnnotationView view_annotation;
      view_annotation.id = Text(annotation, params::ID);
      view_annotation.type = Text(annotation, params::TYPE);
      view_annotation.text = Text(annotation, params::TEXT);
      view_annotation.author = Author(annotation);
      view_annotation.resolved = Flag(annotation, params::RESOLVED);
      view_annotation.dirty = Flag(annotation, params::DIRTY);
      if (const value* data = Member(annotation, params::DATA)) {
        view_annotation.quote = Text(*data, params::QUOTE);
        if (const value* bookmark = Member(*data, params::BOOKMARK)) {
          if (bookmark->is_object()) {
            BookmarkView& b = view_annotation.bookmark;
            b.present = true;
            b.startData = Integers(*bookmark, params::START_DATA);
            b.startOffset = Integer(*bookmark, params::START_OFFSET);
            b.endData = Integers(*bookmark, params::END_DATA);
            b.endOffset = Integer(*bookmark, params::END_OFFSET);
          }
        }
      }
      for (const value& comment : ArrayOrEmpty(Member(annotation, params::COMMENTS)).as_array()) {
        if (!comment.is_object()) continue;
        view_annotation.comments.push_back(CommentView{Text(comment, params::ID),
                                                       Text(comment, params::TEXT), Author(comment),
                                                       Flag(comment, params::DIRTY)});
      }
      itemView.annotations.push_back(std::move(view_annotation));
    }
    view.items.push_back(std::move(itemView));
  }
  return view;
}

const ReviewView* StoreView::FindReview(const std::string& id) const {
  for (const ReviewView& review : reviews) {
    if (review.id == id) return &review;
  }
  return nullptr;
}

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

std::vector<const ItemView*> StoreView::ItemsOf(const std::string& reviewId) const {
  std::vector<const ItemView*> found;
  for (const ItemView& item : items) {
    if (item.reviewId == reviewId) found.push_back(&item);
  }
  return found;
}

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

std::string AnnotationState(const AnnotationView& annotation) {
  if (!annotation.resolved) return "open";
  return annotation.dirty ? "resolved, not yet sent" : "resolved";
}

}  // namespace vzhost

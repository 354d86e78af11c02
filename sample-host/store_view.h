// A read-only view of review data in the store's form (which is also the
// service's form): reviews, review items with their annotations and
// replies. The host uses it to list, to look ids up and to compare the store
// with the service.
#ifndef VZ_SAMPLE_HOST_STORE_VIEW_H_
#define VZ_SAMPLE_HOST_STORE_VIEW_H_

#include <cpprest/json.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vzhost {

struct BookmarkView {
  std::vector<std::int32_t> startData;
  std::int32_t startOffset = 0;
  std::vector<std::int32_t> endData;
  std::int32_t endOffset = 0;
  bool present = false;

  bool operator==(const BookmarkView& other) const;
  // "([1,3,0],4)-([1,3,0],9)"
  std::string ToString() const;
};

struct CommentView {
  std::string id;
  std::string text;
  std::string author;
  bool dirty = false;
};

struct AnnotationView {
  std::string id;
  std::string type;
  std::string text;
  std::string quote;
  std::string author;
  bool resolved = false;
  bool dirty = false;
  BookmarkView bookmark;
  std::vector<CommentView> comments;
};

struct ItemView {
  std::string id;
  std::string reviewId;
  std::string subjectId;
  std::string localPath;
  std::string label;
  std::string version;
  std::vector<AnnotationView> annotations;
};

struct ReviewView {
  std::string id;
  std::string description;
  bool completed = false;
};

struct StoreView {
  std::vector<ReviewView> reviews;
  std::vector<ItemView> items;

  // Members that are missing or of another type read as empty; nothing
  // throws.
  static StoreView FromJson(const web::json::value& reviews, const web::json::value& items);

  // FromJson of the parse of two JSON texts (UTF-8), the store's reviews and
  // review items. A text in the JSON library's compact form (as the store
  // and the component's notices hold it) is read without building a tree;
  // any other is parsed. False, *out untouched, when either text is not
  // JSON.
  static bool FromText(const std::string& reviews, const std::string& items, StoreView* out);

  // The view (no reviews) of only those elements of the review items' text
  // whose JSON text holds `part`: what FromText("[]", items) gives of them.
  // The text is taken to be in the compact form the store's element texts
  // and the component's notices are in, where an element holding an
  // annotation holds its id as the JSON library spells it. A text that is
  // not a list of objects alone is viewed whole. False, *out untouched,
  // when it is not JSON.
  static bool FromItemsHolding(const std::string& items, std::string_view part, StoreView* out);

  const ReviewView* FindReview(const std::string& id) const;
  // The annotation and (when item is not null) the item holding it.
  const AnnotationView* FindAnnotation(const std::string& id, const ItemView** item) const;
  std::vector<const ItemView*> ItemsOf(const std::string& reviewId) const;
  // Replies and resolutions written locally and not yet sent (in one review
  // when reviewId is not empty).
  std::size_t UnsentCount(const std::string& reviewId = std::string()) const;
};

// A view's annotations by id, for looking many up: Find answers what the
// view's FindAnnotation answers (the first annotation with that id, in store
// order) without walking the view. It points into the view, which must
// outlive it unchanged.
class AnnotationIndex {
 public:
  explicit AnnotationIndex(const StoreView& view);
  const AnnotationView* Find(const std::string& id, const ItemView** item) const;

 private:
  std::unordered_map<std::string_view, std::pair<const ItemView*, const AnnotationView*>> byId_;
};

// "open", "resolved" or "resolved, not yet sent".
std::string AnnotationState(const AnnotationView& annotation);

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_STORE_VIEW_H_

// rs::CReviewItemsList: review items held by shared pointer. Copying a list
// copies the pointers, so the copies share the same items. Items are found by
// identity (the object pointed to), never by content.
#ifndef VZ_MODEL_REVIEW_ITEMS_LIST_H_
#define VZ_MODEL_REVIEW_ITEMS_LIST_H_

#include <memory>

#include "model/review_item.h"
#include "platform/utility/shared_ptr_vector.h"

namespace rs {

class CReviewItemsList {
 public:
  CReviewItemsList();
  CReviewItemsList(const CReviewItemsList& other);
  CReviewItemsList& operator=(const CReviewItemsList& other);
  virtual ~CReviewItemsList();

  int Count() const;
  // The vector itself, for callers that fill or walk it directly.
  kd::SharedPtrVector<CReviewItem>& GetItemsList();
  // The pointer at a 0-based index; an index outside 0..Count()-1 gives an
  // empty pointer.
  std::shared_ptr<CReviewItem> GetAt(int index);
  std::shared_ptr<CReviewItem> GetAt(int index) const;
  // Removes the element at index, moving the later ones down; an index
  // outside 0..Count()-1 changes nothing. Always true.
  bool RemoveAt(int index);
  // Index of the first element pointing to the same item; 0 when none does
  // (which cannot be told apart from the first element).
  int GetItemPosition(const std::shared_ptr<CReviewItem>& item) const;
  // Appends the pointer, sharing the item. Always true.
  bool AddReviewItem(const std::shared_ptr<CReviewItem>& item);
  // Removes the first element pointing to the same item; false when none does.
  bool DeleteReviewItem(const std::shared_ptr<CReviewItem>& item);

 private:
  kd::SharedPtrVector<CReviewItem> items_;
};

}  // namespace rs

#endif  // VZ_MODEL_REVIEW_ITEMS_LIST_H_

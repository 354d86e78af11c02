/*
 * Keeps an ordered vector of shared item pointers and refuses neither duplicates nor null
 * pointers. Deletion and position lookup share one linear search by address, while indexed access
 * is checked against Count(). GetItemsList exposes the live vector, so an index stays meaningful
 * only until the next change through either route.
 */
#include "model/review_items_list.h"

#include <cstddef>

namespace rs {
namespace {

// Index of the first element pointing to the same object as item, or -1.
int FindByIdentity(const kd::SharedPtrVector<CReviewItem>& items,
                   const std::shared_ptr<CReviewItem>& item) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A null item matches the first null element.
    if (items[i].get() == item.get()) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

CReviewItemsList::CReviewItemsList() = default;
CReviewItemsList::CReviewItemsList(const CReviewItemsList& other) = default;
CReviewItemsList& CReviewItemsList::operator=(const CReviewItemsList& other) = default;
CReviewItemsList::~CReviewItemsList() = default;

int CReviewItemsList::Count() const { return static_cast<int>(items_.size()); }

kd::SharedPtrVector<CReviewItem>& CReviewItemsList::GetItemsList() { return items_; }

std::shared_ptr<CReviewItem> CReviewItemsList::GetAt(int index) {
  // The cast selects the const overload; without it this function would call itself endlessly.
  return static_cast<const CReviewItemsList&>(*this).GetAt(index);
}

std::shared_ptr<CReviewItem> CReviewItemsList::GetAt(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

bool CReviewItemsList::RemoveAt(int index) {
  // Removing index 1 of three moves index 2 down to 1, so a forward loop must not advance after a
  // removal.
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
  return true;
}

int CReviewItemsList::GetItemPosition(const std::shared_ptr<CReviewItem>& item) const {
  const int index = FindByIdentity(items_, item);
  return index < 0 ? 0 : index;
}

bool CReviewItemsList::AddReviewItem(const std::shared_ptr<CReviewItem>& item) {
  items_.push_back(item);
  return true;
}

bool CReviewItemsList::DeleteReviewItem(const std::shared_ptr<CReviewItem>& item) {
  const int index = FindByIdentity(items_, item);
  if (index < 0) return false;
  // Later duplicates stay in the list.
  items_.erase(items_.begin() + index);
  return true;
}

}  // namespace rs

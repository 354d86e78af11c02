// Clone must answer null, never throw, when memory runs out at any point of
// the copy. This executable replaces the global allocator so that a test can
// make the Nth allocation from now fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "host/arguments.h"
#include "host/editor_arguments.h"

namespace {

// Allocations left before one fails; negative: none fails.
thread_local long g_allocations_before_failure = -1;

bool ShouldFail() {
  if (g_allocations_before_failure < 0) return false;
  if (g_allocations_before_failure == 0) {
    g_allocations_before_failure = -1;
    return true;
  }
  --g_allocations_before_failure;
  return false;
}

}  // namespace

void* operator new(std::size_t size) {
  if (ShouldFail()) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (ShouldFail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Fails the 0th, 1st, 2nd ... allocation of a Clone in turn, until a Clone
// goes through without reaching the failing one. Every failed attempt must
// give null; the successful one a whole object. Returns the number of
// allocation points seen.
template <class T>
long CheckEveryFailurePoint(const T& original) {
  for (long n = 0; n < 10000; ++n) {
    g_allocations_before_failure = n;
    std::unique_ptr<hsk::CCommandArgument> copy(
        static_cast<const hsk::CCommandArgument&>(original).Clone());
    const bool failure_reached = g_allocations_before_failure < 0;
    g_allocations_before_failure = -1;
    if (failure_reached) {
      EXPECT_EQ(copy, nullptr) << "allocation " << n;
    } else {
      EXPECT_NE(dynamic_cast<T*>(copy.get()), nullptr);
      return n;
    }
  }
  ADD_FAILURE() << "Clone never completed";
  return -1;
}

rs::Annotation SampleAnnotation() {
  return rs::Annotation(L"an-id-long-enough-to-need-the-heap", L"a text that is long enough too",
                        L"20240101120000+0100", L"Ann Reviewer", {1, 2, 3}, 3, {4, 5}, 5);
}

TEST(CloneOutOfMemory, EveryArgumentAnswersNull) {
  web::json::value items = web::json::value::array();
  items[0] = web::json::value::object();
  items[0]["id"] = web::json::value::string("a review item id that is long");
  items[1] = web::json::value::string("another fairly long string value");

  EXPECT_GT(CheckEveryFailurePoint(wn::CVuvuzaZedodDataChangeArgument(items)), 0);
  EXPECT_GT(CheckEveryFailurePoint(wn::CReviewItemChangeArgument(items[0])), 0);
  EXPECT_GE(CheckEveryFailurePoint(wn::CNotifyReviewChangeArgument(true, false)), 1);
  EXPECT_GT(CheckEveryFailurePoint(wn::CUpdateReviewArgument(
                L"a review id long enough for the heap", L"a review item id as long as that")),
            1);
  EXPECT_GT(CheckEveryFailurePoint(wn::CAnnotationArgument(L"an annotation id long enough for heap",
                                                           L"C:\\some\\document\\path.html")),
            1);
  EXPECT_GT(CheckEveryFailurePoint(wn::CAddCommentToAnnotationArgument(
                L"an annotation id long enough for heap", L"a reply long enough for the heap")),
            1);

  EXPECT_GT(CheckEveryFailurePoint(ed::CAnnotationCommandArgument(
                L"C:\\some\\document\\path.html", L"an annotation id long enough for heap")),
            1);
  std::vector<ed::FileAnnotations> records = {{L"C:\\some\\document\\path.html",
                                               L"<p>content long enough for the heap</p>",
                                               {SampleAnnotation(), SampleAnnotation()}}};
  EXPECT_GT(CheckEveryFailurePoint(ed::CAnnotationsCommandArgument(
                L"C:\\the\\store\\folder\\of\\the\\project", records)),
            5);
  EXPECT_GT(CheckEveryFailurePoint(ed::CDocumentCommandArgument(L"C:\\some\\document\\path.html")),
            0);
  EXPECT_GT(
      CheckEveryFailurePoint(ed::CGetCommentsCommandArgument(L"C:\\some\\document\\path.html")), 0);
}

}  // namespace

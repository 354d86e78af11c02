// Generated review stores for the benchmarks: documents shaped like the ones
// the service fills (reviews, review items with annotations, bookmarks and
// replies, some replies and resolutions not yet sent), of a chosen size, the
// same for every run. Also the small pieces every benchmark program needs: a
// private folder for the store files and the operations' targets.
#ifndef VZ_BENCH_STORE_GEN_H_
#define VZ_BENCH_STORE_GEN_H_

#include <cpprest/json.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vz_bench {

// The store sizes measured, in bytes of the compact document.
const std::vector<std::size_t>& StoreSizes();
// One size more, timed with fewer calls, to tell how time grows beyond the
// largest of StoreSizes(): between 1 and 10 MB the parsed document outgrows
// the processor's caches, which alone makes any walk of it look slightly
// worse than linear; from 10 to 30 MB both ends are out of the caches.
constexpr std::size_t kGrowthCheckSize = 30'000'000;
// "0.1 MB", "1 MB", "10 MB", "30 MB" for the sizes above; others in bytes.
std::string SizeLabel(std::size_t target_bytes);

// What one generated store holds, and where the operations aim: the last
// review item and the last annotation of it, so that every look-up walks the
// whole document.
struct GeneratedStore {
  web::json::value doc;   // {"review_items":[...],"reviews":[...]}
  std::string text;       // doc's compact serialisation
  std::size_t items = 0;  // review items
  std::size_t annotations = 0;
  std::size_t replies = 0;
  std::wstring last_item_id;
  std::wstring last_annotation_id;
};

// A store whose compact form is about target_bytes long (never shorter).
// The same target gives the same document.
GeneratedStore MakeStore(std::size_t target_bytes);

// A reply as the component adds it (id, text, dirty, time, author).
web::json::value LocalReply(const std::string& id, const std::string& text);

// A private folder under $VZ_BENCH_DIR, else $TMPDIR, else /tmp, removed
// with its content on destruction; the program ends with a message when it
// cannot be made. For figures that mean anything the folder must be on a
// real disk: the store's writes flush to it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of a file in the folder, in the store's wide form.
  std::wstring File(const std::string& name) const;

 private:
  std::string path_;
};

// Writes bytes to path with plain stdio (no flush to disk). False on failure.
bool WriteBytes(const std::wstring& path, const std::string& bytes);

// The store work of resolving an annotation as the component does it: read
// the review items, find the annotation with the walkers, mark it resolved
// and unsent, write the items back. False when it is not found or a step fails.
bool ResolveInStore(const std::wstring& path, const std::wstring& annotation_id);

}  // namespace vz_bench

#endif  // VZ_BENCH_STORE_GEN_H_

#include "bench/store_gen.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/client/api_keys.h"
#include "platform/framework/text_convert.h"
#include "store/cache.h"

namespace vz_bench {
namespace {

namespace params = wn::api::params;
namespace review_type = wn::api::consts::review_type;
using web::json::value;

// Annotations per review item and at most this many replies per annotation
// (two on average), as on a document that reviewers went through once.
constexpr int kAnnotationsPerItem = 24;
constexpr int kMaxReplies = 4;
constexpr int kItemsPerReview = 4;

// A small generator of our own, so that the documents do not depend on the
// standard library's distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  std::uint64_t state_;
};

const char* const kWords[] = {
    "the",       "chapter",  "figure",      "should",     "reference", "update",   "wording",
    "paragraph", "consider", "colour",      "sentence",   "table",     "example",  "clarify",
    "section",   "this",     "term",        "consistent", "with",      "glossary", "spelling",
    "remove",    "insert",   "replace",     "heading",    "link",      "broken",   "agreed",
    "fixed",     "thanks",   "see",         "below",      "above",     "version",  "Überarbeiten",
    "café",      "naïve",    "déjà",        "straße",     "文档",      "审阅",     "évidemment",
    "numbering", "style",    "punctuation", "caption",    "list",      "step",     "procedure"};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

struct Person {
  const char* id;
  const char* first;
  const char* last;
  const char* email;
};
const Person kPeople[] = {{"u-1", "Ada", "Lovelace", "ada@example.org"},
                          {"u-2", "Grace", "Hopper", "grace@example.org"},
                          {"u-3", "Edsger", "Dijkstra", "edsger@example.org"},
                          {"u-4", "Barbara", "Liskov", "barbara@example.org"},
                          {"u-5", "Donald", "Knuth", "don@example.org"}};

std::string Sentence(Random& random, int min_words, int max_words) {
  const int words = min_words + random.Below(max_words - min_words + 1);
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text.push_back(' ');
    text += kWords[random.Below(kWordCount)];
  }
  text.push_back('.');
  return text;
}

std::string Time(Random& random) {
  char text[80];
  std::snprintf(text, sizeof(text), "2026-%02d-%02dT%02d:%02d:%02d.000Z", 1 + random.Below(12),
                1 + random.Below(28), random.Below(24), random.Below(60), random.Below(60));
  return text;
}

std::string Guid(Random& random) {
  char text[48];
  const std::uint64_t a = random.Next();
  const std::uint64_t b = random.Next();
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

value S(const std::string& text) { return value::string(text); }

value User(const Person& person) {
  value user = value::object();
  user[params::ID] = S(person.id);
  user[params::FIRST_NAME] = S(person.first);
  user[params::LAST_NAME] = S(person.last);
  user[params::EMAIL] = S(person.email);
  user[params::PICTURE_URL] = S(std::string("https://avatars.example.org/") + person.id + ".png");
  return user;
}

value Path(Random& random) {
  const int length = 2 + random.Below(5);
  std::vector<value> steps;
  for (int i = 0; i < length; ++i) steps.push_back(value::number(random.Below(40)));
  return value::array(std::move(steps));
}

value Reply(Random& random, const std::string& id) {
  value reply = value::object();
  // About one reply in ten was written here and not sent yet.
  const bool local = random.Chance(10);
  reply[params::ID] = S(local ? Guid(random) : id);
  reply[params::TEXT] = S(Sentence(random, 3, 40));
  reply[params::DIRTY] = value::boolean(local);
  reply[params::CREATED_TIME] = S(Time(random));
  reply[params::CREATED_BY] = User(kPeople[local ? 0 : 1 + random.Below(4)]);
  return reply;
}

value Annotation(Random& random, const std::string& item_id, const std::string& id,
                 std::size_t* replies) {
  static const utility::string_t* const kTypes[] = {
      &review_type::TYPE_COMMENT, &review_type::TYPE_INSERT, &review_type::TYPE_REMOVE,
      &review_type::TYPE_REPLACE};
  value annotation = value::object();
  annotation[params::ID] = S(id);
  annotation[params::TYPE] = S(*kTypes[random.Below(4)]);
  annotation[params::TEXT] = S(Sentence(random, 2, 30));
  annotation[params::RESOLVED] = value::boolean(random.Chance(30));
  annotation[params::DIRTY] = value::boolean(random.Chance(5));
  annotation[params::REVIEW_ITEM_ID] = S(item_id);
  annotation[params::CREATED_TIME] = S(Time(random));
  annotation[params::CREATED_BY] = User(kPeople[1 + random.Below(4)]);

  value bookmark = value::object();
  bookmark[params::START_DATA] = Path(random);
  bookmark[params::START_OFFSET] = value::number(random.Below(400));
  bookmark[params::END_DATA] = Path(random);
  bookmark[params::END_OFFSET] = value::number(random.Below(400));
  value data = value::object();
  data[params::QUOTE] = S(Sentence(random, 1, 12));
  data[params::BOOKMARK] = std::move(bookmark);
  annotation[params::DATA] = std::move(data);

  const int count = random.Below(kMaxReplies + 1);
  std::vector<value> comments;
  for (int i = 0; i < count; ++i) {
    comments.push_back(Reply(random, id + "-cm-" + std::to_string(i)));
  }
  *replies += comments.size();
  annotation[params::COMMENTS] = value::array(std::move(comments));
  return annotation;
}

value ReviewItem(Random& random, int index, const std::string& review_id,
                 const std::string& description, GeneratedStore* store) {
  const std::string id = "ri-" + std::to_string(index);
  const std::string file = "chapters/ch" + std::to_string(index) + ".html";
  value item = value::object();
  item[params::ID] = S(id);
  item[params::REVIEW_ID] = S(review_id);
  item[params::SUBJECT_ID] =
      S("review_upload_" + std::to_string(1000 + index / kItemsPerReview) + "/" + file);
  item[params::SUBJECT_TYPE] = S(wn::api::consts::SUBJECT_TYPE);
  item[params::DESCRIPTION] = S(description);
  item[params::CREATED_TIME] = S(Time(random));
  value data = value::object();
  data[params::LOCAL_PATH] = S("C:/Projects/Manual/" + file);
  data[params::FILE_LABEL] = S("Chapter " + std::to_string(index));
  data[params::VERSION] = S(std::to_string(1 + random.Below(5)));
  item[params::DATA] = std::move(data);

  std::vector<value> annotations;
  for (int k = 0; k < kAnnotationsPerItem; ++k) {
    const std::string annotation_id = "an-" + std::to_string(index) + "-" + std::to_string(k);
    annotations.push_back(Annotation(random, id, annotation_id, &store->replies));
    store->last_annotation_id = fw::FromUtf8(annotation_id);
  }
  store->annotations += annotations.size();
  item[params::ANNOTATIONS] = value::array(std::move(annotations));
  store->last_item_id = fw::FromUtf8(id);
  return item;
}

value Review(Random& random, const std::string& id, const std::string& description) {
  value review = value::object();
  review[params::ID] = S(id);
  review[params::DESCRIPTION] = S(description);
  review[params::COMPLETED] = value::boolean(random.Chance(20));
  review[params::CREATED_TIME] = S(Time(random));
  review[params::CREATED_BY] = User(kPeople[0]);
  value meta = value::object();
  meta[params::PROJECT_PATH] = S("C:\\Projects\\Manual\\");
  review[params::META_DATA] = std::move(meta);
  review[params::REVIEWERS] = value::array({S("u-2"), S("u-3"), S("u-4")});
  review[params::TEXT1] = S("");
  review[params::TEXT2] = S("");
  review[params::TEXT3] = S("");
  return review;
}

}  // namespace

const std::vector<std::size_t>& StoreSizes() {
  static const std::vector<std::size_t> sizes = {100'000, 1'000'000, 10'000'000};
  return sizes;
}

std::string SizeLabel(std::size_t target_bytes) {
  switch (target_bytes) {
    case 100'000:
      return "0.1 MB";
    case 1'000'000:
      return "1 MB";
    case 10'000'000:
      return "10 MB";
    case 30'000'000:
      return "30 MB";
    default:
      return std::to_string(target_bytes) + " B";
  }
}

GeneratedStore MakeStore(std::size_t target_bytes) {
  GeneratedStore store;
  Random random(0x5EED0000ull + target_bytes);
  std::vector<value> items;
  std::vector<value> reviews;
  std::string review_id;
  std::string description;
  // The empty store's 32 bytes, then each node and its comma.
  std::size_t size = 32;
  while (size < target_bytes) {
    const int index = static_cast<int>(items.size());
    if (index % kItemsPerReview == 0) {
      review_id = "rv-" + std::to_string(reviews.size() + 1);
      description = Sentence(random, 2, 6);
      reviews.push_back(Review(random, review_id, description));
      size += reviews.back().serialize().size() + 1;
    }
    items.push_back(ReviewItem(random, index, review_id, description, &store));
    size += items.back().serialize().size() + 1;
  }
  store.items = items.size();
  store.doc = value::object();
  store.doc["review_items"] = value::array(std::move(items));
  store.doc["reviews"] = value::array(std::move(reviews));
  store.text = store.doc.serialize();
  return store;
}

value LocalReply(const std::string& id, const std::string& text) {
  value reply = value::object();
  reply[params::ID] = S(id);
  reply[params::TEXT] = S(text);
  reply[params::DIRTY] = value::boolean(true);
  reply[params::CREATED_TIME] = S("2026-03-02T11:00:00");
  value author = value::object();
  author[params::FIRST_NAME] = S("Ada");
  author[params::LAST_NAME] = S("Lovelace");
  reply[params::CREATED_BY] = std::move(author);
  return reply;
}

ScratchDir::ScratchDir() {
  const char* base = std::getenv("VZ_BENCH_DIR");
  if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = "/tmp";
  std::string pattern = std::string(base) + "/vz_bench_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "vz_bench: cannot make a folder under %s\n", base);
    std::exit(1);
  }
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::wstring ScratchDir::File(const std::string& name) const {
  return fw::FromUtf8(path_ + "/" + name);
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  std::FILE* file = std::fopen(fw::ToUtf8(path).c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool ResolveInStore(const std::wstring& path, const std::wstring& annotation_id) {
  using web::json::value;
  value items = value::array();
  if (!rs::cache::ReadJSONFile(path, rs::cache::Element::ReviewItems, &items)) return false;
  bool found = false;
  rs::cache::iterateReviewItems(items, [&](value&, std::wstring, std::wstring, value& annotations) {
    rs::cache::iterateAnnotations(
        annotations, [&](value& annotation, std::wstring id, std::wstring, bool, bool, value&) {
          if (id != annotation_id) return false;
          annotation[params::RESOLVED] = value::boolean(true);
          annotation[params::DIRTY] = value::boolean(true);
          found = true;
          return true;
        });
    return found;
  });
  return found && rs::cache::DumpJSONFile(path, rs::cache::Element::ReviewItems, items);
}

}  // namespace vz_bench

// The store's review items for the host's editor: the two handlers that
// carry them, and the notifications that build the editor's records.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/receiver/command_receiver.h"
#include "component/receiver/document_prefetch.h"
#include "component/receiver/view_texts.h"
#include "component/rs_component.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "model/annotation_converter.h"
#include "platform/bus/command_manager.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/json_member.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "platform/framework/thread.h"
#include "platform/utility/editor_annotation.h"

namespace {

namespace params = wn::api::params;
using web::json::value;

// The members below are read as indexing reads them: a missing key reads as
// null, and indexing anything but an object or null throws the JSON
// library's exception, which drops the review item being read.

// The member key of node, read in place rather than by indexing a copy: a
// refresh reads every annotation of every fetched item.
const value& MemberOf(const value& node, const utility::string_t& key) {
  static const value kNull;
  if (node.is_null()) return kNull;
  if (!node.is_object()) throw web::json::json_exception("not an object");
  const web::json::object& members = node.as_object();
  const auto it = members.find(key);
  return it == members.end() ? kNull : it->second;
}

// A number member as an integer: 0 when it is not a number. Numbers outside
// the integer range are clamped to it (and a fraction is cut off), so no
// stored value turns into an undefined conversion.
std::int32_t IntegerOf(const value& member) {
  if (!member.is_number()) return 0;
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const web::json::number& number = member.as_number();
  if (number.is_int32()) return number.to_int32();
  if (number.is_integral()) return number.is_int64() && number.to_int64() < 0 ? kMin : kMax;
  const double real = number.to_double();
  if (std::isnan(real)) return 0;
  if (real <= static_cast<double>(kMin)) return kMin;
  if (real >= static_cast<double>(kMax)) return kMax;
  return static_cast<std::int32_t>(real);
}

// An array of numbers as integers (0 for an element that is not a number);
// empty when the member is not an array.
std::vector<std::int32_t> IntegersOf(const value& member) {
  std::vector<std::int32_t> out;
  if (!member.is_array()) return out;
  const std::size_t count = member.size();
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(IntegerOf(member.at(i)));
  return out;
}

// The editor record of one annotation; false for one the editor is not to
// show (resolved, or without a position). Throws for a malformed annotation.
bool ReadAnnotation(const value& annotation, const ClientTimeFormat& times, rs::Annotation* out) {
  const value& resolved = MemberOf(annotation, params::RESOLVED);
  if (resolved.is_boolean() && resolved.as_bool()) return false;
  const value& data = MemberOf(annotation, params::DATA);
  if (data.is_null()) return false;
  const value& bookmark = MemberOf(data, params::BOOKMARK);
  if (bookmark.is_null()) return false;

  const std::int32_t startOffset = IntegerOf(MemberOf(bookmark, params::START_OFFSET));
  const std::int32_t endOffset = IntegerOf(MemberOf(bookmark, params::END_OFFSET));
  std::vector<std::int32_t> startData = IntegersOf(MemberOf(bookmark, params::START_DATA));
  std::vector<std::int32_t> endData = IntegersOf(MemberOf(bookmark, params::END_DATA));

  std::wstring id = fw::TextOf(MemberOf(annotation, params::ID));
  std::wstring text = fw::TextOf(MemberOf(annotation, params::TEXT));
  std::wstring created = times.Convert(fw::TextOf(MemberOf(annotation, params::CREATED_TIME)));

  std::wstring author;
  const value& createdBy = MemberOf(annotation, params::CREATED_BY);
  if (!createdBy.is_null()) {
    author = fw::TextOf(MemberOf(createdBy, params::FIRST_NAME)) + L" " +
             fw::TextOf(MemberOf(createdBy, params::LAST_NAME));
  }

  *out = rs::Annotation(std::move(id), std::move(text), std::move(created), std::move(author),
                        std::move(startData), startOffset, std::move(endData), endOffset);
  return true;
}

// The editor record of one review item whose content came: its open
// annotations. False when the item adds nothing. Throws for a malformed item.
bool ReadItemAnnotations(const value& item, const ClientTimeFormat& times,
                         ed::FileAnnotations* out) {
  const value& annotations = MemberOf(item, params::ANNOTATIONS);
  if (!annotations.is_array()) return false;
  std::vector<rs::Annotation> records;
  const std::size_t count = annotations.size();
  records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    rs::Annotation record;
    if (ReadAnnotation(annotations.at(i), times, &record)) records.push_back(std::move(record));
  }
  if (records.empty()) return false;
  out->annotations = std::move(records);
  return true;
}

// One review item's document, its content on the service once asked, and
// then the editor record of its annotations.
struct DocumentFetch {
  std::size_t item = 0;  // index in the review items
  std::wstring subjectId;
  std::wstring localPath;
  std::wstring content;
  bool fetched = false;   // the service gave a content that is not empty
  bool recorded = false;  // file holds the item's open annotations
  ed::FileAnnotations file;
};

// The fetches that threads share: each takes the next one not yet taken.
struct FetchBoard {
  RSComponent* component = nullptr;
  // The answers asked for while the items were parsed, when these items
  // are the ones the component read at its start.
  std::shared_ptr<rs::DocumentPrefetch> prefetch;
  const value* items = nullptr;  // the review items the fetches index
  const ClientTimeFormat* times = nullptr;
  std::vector<DocumentFetch> fetches;
  std::size_t shared = 0;  // fetches [0, shared) go to any thread
  std::atomic<std::size_t> next{0};
  // Something other than a standard exception came out of reading an item:
  // the notice is not sent, as when it leaves the calling thread.
  std::atomic<bool> unexpected{false};
};

// Asks for the document's content and, once it came, reads the item's
// annotations (on whichever thread asked, while the others wait for their
// answers). A malformed item is dropped whole.
void Fetch(FetchBoard& board, DocumentFetch* fetch) {
  bool fetched = false;
  if (!board.prefetch ||
      !board.prefetch->Take(fetch->item, fetch->subjectId, &fetched, &fetch->content)) {
    fetched = board.component->GetFileContent(fetch->subjectId, &fetch->content, 0);
  }
  fetch->fetched = fetched && !fetch->content.empty();
  if (!fetch->fetched) return;
  try {
    fetch->recorded = ReadItemAnnotations(board.items->at(fetch->item), *board.times, &fetch->file);
  } catch (const std::exception&) {
    fetch->recorded = false;
  } catch (...) {
    // Handed back to the calling thread, whose guard answers for it.
    board.unexpected.store(true);
  }
}

void Drain(FetchBoard& board) {
  for (;;) {
    const std::size_t at = board.next.fetch_add(1);
    if (at >= board.shared) return;
    Fetch(board, &board.fetches[at]);
  }
}

// How many threads ask for documents at once, the calling one among them.
constexpr std::size_t kFetchThreads = 6;

// Asks the service for every document's latest content, several at a time.
// The last one is asked on the calling thread after all others have
// answered, so that what the client reports of this thread's latest request
// is what it was when they went one at a time.
void FetchContents(const std::shared_ptr<FetchBoard>& board) {
  const std::size_t count = board->fetches.size();
  if (count == 0) return;
  board->shared = count - 1;
  const std::size_t wanted = std::min(kFetchThreads - 1, board->shared / 2);
  wn::DrainOnHelpers(wanted, [&board] { Drain(*board); });
  Fetch(*board, &board->fetches.back());
}

// A text converted to wide text on a worker thread of its own, started when
// made; Take waits for it. No thread for a short text or none.
class WideText {
 public:
  explicit WideText(std::shared_ptr<const std::string> text) : text_(std::move(text)) {
    if (!text_ || text_->size() < kBackgroundBytes) return;
    worker_ = fw::WorkerThread::Start([this]() -> int {
      wide_ = fw::FromUtf8(*text_);
      done_ = true;
      return 0;
    });
  }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  ~WideText() { Wait(); }

  // The wide text, or null when it was not made (the caller converts).
  std::wstring* Take() {
    Wait();
    return done_ ? &wide_ : nullptr;
  }

 private:
  static constexpr std::size_t kBackgroundBytes = std::size_t{1} << 20;

  void Wait() { fw::JoinToEnd(&worker_); }

  std::shared_ptr<const std::string> text_;
  std::wstring wide_;
  bool done_ = false;  // written by the worker, read after its join
  std::unique_ptr<fw::WorkerThread> worker_;
};

}  // namespace

namespace rs {

bool ReadItemDocument(const value& item, std::wstring* subjectId, std::wstring* localPath) {
  if (item.is_null()) return false;
  *subjectId = fw::TextOf(MemberOf(item, params::SUBJECT_ID));
  const value& data = MemberOf(item, params::DATA);
  if (!data.is_null()) *localPath = fw::TextOf(MemberOf(data, params::LOCAL_PATH));
  return !subjectId->empty() && !localPath->empty();
}

}  // namespace rs

int CVuvuzaZedodCommandReceiver::DoReviewDataChangeCommand(hsk::CCommandArgument* argument) {
  const auto* change = dynamic_cast<const wn::CVuvuzaZedodDataChangeArgument*>(argument);
  if (change == nullptr || RSComponent::Instance() == nullptr) return 0;
  const rs::ViewTexts texts = wn::ViewTextsOf(argument);
  // The review items' text, megabytes for a large store, is converted for
  // the views' event while the editor's documents are being fetched.
  WideText itemsWide(texts.reviewItems);
  const int editor = NotifyProjectFiles(change->data);
  // The views are told whatever the editor answered.
  const int views = NotifyViews(true, true, texts, itemsWide.Take());
  return editor != 0 && views != 0 ? 1 : 0;
}

int CVuvuzaZedodCommandReceiver::DoReviewItemChangeCommand(hsk::CCommandArgument* argument) {
  const auto* change = dynamic_cast<const wn::CReviewItemChangeArgument*>(argument);
  if (change == nullptr || RSComponent::Instance() == nullptr) return 0;
  const int editor = NotifyProjectFile(change->reviewItem);
  const int views = NotifyViews(true, true);
  return editor != 0 && views != 0 ? 1 : 0;
}

int CVuvuzaZedodCommandReceiver::NotifyProjectFiles(const web::json::value& reviewItems) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    RSComponent* component = RSComponent::Instance();
    std::vector<ed::FileAnnotations> files;
    if (reviewItems.is_array() && component != nullptr) {
      // Each document's content is asked for before its item's annotations
      // are looked at; a malformed item is dropped whole, with what was
      // gathered for it, and the others still reach the editor. The zone is
      // read once for all the annotations' times.
      const ClientTimeFormat times;
      auto board = std::make_shared<FetchBoard>();
      board->component = component;
      board->prefetch = component->TakeDocumentPrefetch();
      if (board->prefetch && board->prefetch->Count() != reviewItems.size())
        board->prefetch.reset();
      board->items = &reviewItems;
      board->times = &times;
      const std::size_t count = reviewItems.size();
      for (std::size_t i = 0; i < count; ++i) {
        try {
          DocumentFetch fetch;
          fetch.item = i;
          if (rs::ReadItemDocument(reviewItems.at(i), &fetch.subjectId, &fetch.localPath)) {
            board->fetches.push_back(std::move(fetch));
          }
        } catch (const std::exception&) {
        }
      }
      FetchContents(board);
      if (board->unexpected.load()) return 0;
      for (DocumentFetch& fetch : board->fetches) {
        if (!fetch.recorded) continue;
        fetch.file.documentPath = std::move(fetch.localPath);
        fetch.file.content = std::move(fetch.content);
        files.push_back(std::move(fetch.file));
      }
    }

    hsk::CCommandManager* commands = hsk::CCommandManager::m_pGlobalInstance;
    if (commands == nullptr) return 0;
    const std::wstring storeFolder = component != nullptr ? component->GetStorePath() : L"";
    // The command goes out also when no document has records.
    auto argument =
        std::make_unique<ed::CAnnotationsCommandArgument>(storeFolder, std::move(files));
    hsk::CCommandContext context(ed::command_names::ADD_COMMENT_TO_ANNOTATION, argument.release());
    return commands->DoCommand(context);
  });
}

int CVuvuzaZedodCommandReceiver::NotifyProjectFile(const web::json::value& reviewItem) {
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    web::json::value items = web::json::value::array(1);
    items[0] = reviewItem;
    return NotifyProjectFiles(items);
  });
}

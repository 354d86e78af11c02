/*
 * Answers questions about a project's reviews: a list by review and document, one annotation in
 * detail, and a whole review as a W3C Web Annotation collection. Each command takes a StoreView
 * from the session and joins every annotation it looks at with its document, read through a
 * DocumentCache that lives for that one call. The result is a Facts, from which both the text and
 * the JSON output are made, so the two forms agree on state and position. A state such as
 * "rejected" is worked out here from the document's anchors, not read from the store. The three
 * commands look for the store first and return an exit code; WebAnnotationCollection leaves that
 * check, and the check of the review id, to its caller.
 */
#include "sample-host/store_report.h"

#include <cpprest/base_uri.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/client/client.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/text_file.h"
#include "platform/utility/zuredid.h"
#include "sample-host/anchors.h"
#include "sample-host/cli.h"

namespace vzhost {

namespace fs = std::filesystem;
using web::json::value;

namespace {

// Counted in elements of the wide document text, before the conversion to UTF-8, so 32 accented
// letters can give a prefix of 64 bytes.
constexpr std::size_t kContextLength = 32;  // characters of prefix and suffix

// The store's views hold narrow strings and the document text is wide. Positions index the wide
// text, so a piece is cut out first and narrowed afterwards.
std::string Narrow(const std::wstring& text) { return fw::ToUtf8(text); }
std::wstring Wide(const std::string& text) { return fw::FromUtf8(text); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
// Marks words taken from the document, where Quoted marks words the annotation itself brings;
// Describe relies on the two looking different.
std::string Guillemets(const std::string& text) { return "\xC2\xAB" + text + "\xC2\xBB"; }

// The blank is added even when the text is longer than the width, so columns never run together:
// "an-1" at width 6 gives 7 bytes, and "resolved, not yet sent" (22 bytes) at width 8 gives 23.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + " ";
}

// The types that ask for a change of the text. Any other type is handled as a comment: it is never
// "rejected" and is exported with the motivation "commenting".
bool IsSuggestion(const std::string& type) {
  return type == "insert" || type == "remove" || type == "replace";
}

// What the annotation asks for, in words.
std::string Describe(const AnnotationView& annotation) {
  if (annotation.type == "insert") return "insert " + Quoted(annotation.text);
  if (annotation.type == "remove") return "remove " + Guillemets(annotation.quote);
  if (annotation.type == "replace") {
    // With the quote colour and the text color this gives the old word in guillemets, an arrow,
    // and "color" in quotes.
    return Guillemets(annotation.quote) + " \xE2\x86\x92 " + Quoted(annotation.text);
  }
  // Every other type ends here; the quote is left out when the annotation has none.
  std::string text = Quoted(annotation.text);
  if (!annotation.quote.empty()) text += " on " + Guillemets(annotation.quote);
  return text;
}

// The ids of the store's review list in its order, then those that only items mention, in the
// order met. Reviews r1 and r2 with items of r2, r3 and r3 give r1, r2, r3; items without a review
// id add nothing. An id such as r3 has no ReviewView, so callers must expect null from FindReview.
std::vector<std::string> ReviewIds(const StoreView& store) {
  std::vector<std::string> ids;
  for (const ReviewView& review : store.reviews) ids.push_back(review.id);
  for (const ItemView& item : store.items) {
    if (!item.reviewId.empty() && std::find(ids.begin(), ids.end(), item.reviewId) == ids.end()) {
      ids.push_back(item.reviewId);
    }
  }
  return ids;
}

// One document of the project as the editor holds it: its text and anchors.
struct DocumentState {
  // True only when the path was resolved and the file loaded. While it is false FactsOf reports
  // the anchor as "unknown" and does not look at the text.
  bool read = false;
  // Can be set although read is false, when the file was found but did not load; DocumentIri
  // therefore tests the path itself.
  fs::path path;
  ZUREDID::CDocumentText text;
  // Keyed by the anchor's id, which is compared with the annotation's id. If two anchors share an
  // id, the later one replaces the earlier.
  std::map<std::wstring, anchors::Anchor> anchors;
  std::set<std::wstring> placed;  // the ledger, and every anchor present
};

// What list, show and export tell of one annotation.
struct Facts {
  std::string state;    // "open", "rejected" or "resolved"
  bool unsent = false;  // its resolution or one of its replies is not yet sent
  std::string anchor;   // "placed", "removed", "not placed" or "unknown"
  // Start and end mean something only when this is true: a bookmark whose first end is found and
  // second is not can leave start filled in.
  bool hasPosition = false;
  std::size_t start = 0;  // text positions in the document's text content
  std::size_t end = 0;
  std::string prefix;
  // The document's text from start to end, or the annotation's stored quote when there is no
  // position or the range is empty.
  std::string exact;
  std::string suffix;
};

// Reads each document at most once and keeps the outcome, including a failure, so all annotations
// of one document are judged against the same text. Get and Preload change the map without a lock
// and belong on one thread; only Read runs on helpers.
class DocumentCache {
 public:
  explicit DocumentCache(Session& session) : session_(session) {}

  const DocumentState& Get(const std::string& localPath) {
    // Looking up a new path makes an empty slot, which is then filled. The state lives on the heap
    // and slots are never erased, so the returned reference holds as long as the cache, whatever
    // is added later.
    std::unique_ptr<DocumentState>& slot = documents_[localPath];
    if (slot) return *slot;
    slot = std::make_unique<DocumentState>();
    Read(localPath, slot.get());
    return *slot;
  }

  // Reads the documents at these paths ahead, several at once on helper
  // threads: each is parsed on its own, and a list of a large project reads
  // hundreds of them.
  void Preload(const std::vector<std::string>& localPaths) {
    // All slots are made here on the calling thread. The helpers then get plain pointers to
    // distinct states and never touch the map.
    std::vector<std::pair<std::string, DocumentState*>> pending;
    for (const std::string& localPath : localPaths) {
      std::unique_ptr<DocumentState>& slot = documents_[localPath];
      // Skips a document read before as well as a path that occurs twice in the list, so no two
      // threads are given the same state.
      if (slot) continue;
      slot = std::make_unique<DocumentState>();
      pending.emplace_back(localPath, slot.get());
    }
    // One document gains nothing from a helper, and with none pending the subtraction below would
    // wrap around.
    if (pending.size() < 2) {
      for (const auto& [localPath, state] : pending) Read(localPath, state);
      return;
    }
    std::atomic<std::size_t> next{0};
    // Two pending documents ask for 1 helper, ten for 3. Each thread draws the next index from the
    // shared counter until it passes the end, so a document is read once and a slow one does not
    // hold up the others. The lambda refers to local variables and must have finished on every
    // thread before this function returns.
    wn::DrainOnHelpers(std::min<std::size_t>(kPreloadHelpers, pending.size() - 1), [&] {
      for (std::size_t i = next++; i < pending.size(); i = next++) {
        Read(pending[i].first, pending[i].second);
      }
    });
  }

 private:
  static constexpr std::size_t kPreloadHelpers = 3;

  // Safe on several threads at once for different states.
  void Read(const std::string& localPath, DocumentState* state) const {
    // The reason for a failure is dropped; callers learn of it only through read staying false.
    std::string why;
    if (session_.editor().ResolveDocument(Wide(localPath), L"", &state->path, &why) &&
        state->text.LoadFile(Wide(state->path.generic_string()))) {
      state->read = true;
      for (const anchors::Anchor& anchor : anchors::FindAnchors(state->text)) {
        state->anchors[anchor.id] = anchor;
        state->placed.insert(anchor.id);
      }
      // Adds the ids the ledger names. One that is here but has no anchor in the text had an
      // anchor that is now gone, which FactsOf calls "removed".
      for (const std::wstring& id : anchors::PlacedIds(state->text)) state->placed.insert(id);
    }
  }

  Session& session_;
  std::map<std::string, std::unique_ptr<DocumentState>> documents_;
};

// Whether an annotation's state depends on its document: an open
// suggestion whose anchor the editor removed was rejected.
bool StateNeedsDocument(const AnnotationView& annotation) {
  return !annotation.resolved && IsSuggestion(annotation.type);
}

// The facts of an annotation. Without readDocument its document is not read,
// and the anchor stays "unknown": enough for an annotation whose state does
// not depend on it (StateNeedsDocument).
Facts FactsOf(DocumentCache& documents, const ItemView& item, const AnnotationView& annotation,
              bool readDocument = true) {
  Facts facts;
  // A dirty flag on an annotation that is still open does not count here, while a dirty reply
  // counts whether or not the annotation is resolved.
  facts.unsent = annotation.resolved && annotation.dirty;
  for (const CommentView& comment : annotation.comments)
    facts.unsent = facts.unsent || comment.dirty;
  // An open suggestion goes on to the document even when the caller asked not to read it, since
  // "open" and "rejected" can't be told apart otherwise. The short way leaves hasPosition false
  // and the prefix and suffix empty.
  if (!readDocument && !StateNeedsDocument(annotation)) {
    facts.anchor = "unknown";
    facts.exact = annotation.quote;
    facts.state = annotation.resolved ? "resolved" : "open";
    return facts;
  }
  const DocumentState& document = documents.Get(item.localPath);
  const std::wstring id = Wide(annotation.id);
  const auto anchor = document.anchors.find(id);
  if (!document.read) {
    // Without the document a lost anchor can't be shown, so an open suggestion stays "open" here
    // and is not taken for rejected.
    facts.anchor = "unknown";
  } else if (anchor != document.anchors.end() && anchor->second.hasStart && anchor->second.hasEnd) {
    // Both ends of the anchor are in the text, and its positions are preferred to the stored
    // bookmark. An anchor with one end missing takes the branch below.
    facts.anchor = "placed";
    facts.hasPosition = true;
    facts.start = anchor->second.start;
    facts.end = anchor->second.end;
  } else {
    // An id the document once placed is "removed"; one it has no trace of is "not placed". Only
    // the first can make a suggestion "rejected".
    facts.anchor = document.placed.count(id) != 0 ? "removed" : "not placed";
    const BookmarkView& bookmark = annotation.bookmark;
    // The bookmark can still give a position after the anchor is gone. Every test must pass in
    // this order: the offsets are looked up only for a present bookmark, and start must not lie
    // after end, or the unsigned length taken below would wrap.
    facts.hasPosition =
        bookmark.present &&
        document.text.PositionOf(bookmark.startData, bookmark.startOffset, &facts.start) &&
        document.text.PositionOf(bookmark.endData, bookmark.endOffset, &facts.end) &&
        facts.start <= facts.end;
  }
  if (facts.hasPosition) {
    const std::wstring& text = document.text.Text();
    // A start of 100 takes the prefix from 68, a start of 10 takes it from 0; subtracting without
    // the test would wrap below zero.
    const std::size_t from = facts.start > kContextLength ? facts.start - kContextLength : 0;
    facts.prefix = Narrow(text.substr(from, facts.start - from));
    facts.exact = Narrow(text.substr(facts.start, facts.end - facts.start));
    // Near the end of the text substr returns what is left, so the suffix may be shorter than the
    // full context.
    facts.suffix = Narrow(text.substr(facts.end, kContextLength));
  }
  // Also covers a position whose start equals its end, where the document yields no text of its
  // own.
  if (facts.exact.empty()) facts.exact = annotation.quote;
  // An open suggestion whose anchor the editor removed was rejected: the
  // next merge resolves it.
  if (annotation.resolved) {
    // Tested first, so a resolved suggestion whose anchor is gone reads "resolved" and not
    // "rejected".
    facts.state = "resolved";
  } else if (IsSuggestion(annotation.type) && facts.anchor == "removed") {
    facts.state = "rejected";
  } else {
    facts.state = "open";
  }
  return facts;
}

// The filters add up: an annotation must pass each one that is set. A rejected suggestion passes
// open, as the store has not resolved it yet, and fails resolved; with both set nothing matches.
bool Matches(const ListFilter& filter, const Facts& facts) {
  if (filter.open && facts.state == "resolved") return false;
  if (filter.resolved && facts.state != "resolved") return false;
  if (filter.unsent && !facts.unsent) return false;
  return true;
}

// Speaks of unsent work only for a resolved annotation. On an open one the unsent part is a reply,
// and list and show mark that on the reply's own line.
std::string StateText(const Facts& facts) {
  if (facts.state == "resolved" && facts.unsent) return "resolved, not yet sent";
  return facts.state;
}

// A missing bookmark becomes null and the key stays, so readers find the same shape each time. A
// start path of 0, 2 with offset 5 gives {"path":[0,2],"offset":5}.
value BookmarkJson(const BookmarkView& bookmark) {
  if (!bookmark.present) return value::null();
  auto side = [](const std::vector<std::int32_t>& path, std::int32_t offset) {
    value node = value::object();
    value steps = value::array();
    // Assigning to an index past the end extends a cpprest array; the lists in the functions below
    // grow in the same way.
    for (std::size_t i = 0; i < path.size(); ++i) steps[i] = value::number(path[i]);
    node["path"] = steps;
    node["offset"] = value::number(offset);
    return node;
  };
  value node = value::object();
  node["start"] = side(bookmark.startData, bookmark.startOffset);
  node["end"] = side(bookmark.endData, bookmark.endOffset);
  return node;
}

// Shared by list and show. The quote is the one stored with the annotation, which can differ from
// the text now at its position; show adds the current text as context.
value AnnotationJson(const AnnotationView& annotation, const Facts& facts) {
  value node = value::object();
  node["id"] = value::string(annotation.id);
  node["type"] = value::string(annotation.type);
  node["state"] = value::string(facts.state);
  node["unsent"] = value::boolean(facts.unsent);
  node["author"] = value::string(annotation.author);
  node["text"] = value::string(annotation.text);
  node["quote"] = value::string(annotation.quote);
  node["anchor"] = value::string(facts.anchor);
  node["bookmark"] = BookmarkJson(annotation.bookmark);
  if (facts.hasPosition) {
    value position = value::object();
    position["start"] = value::number(static_cast<std::uint64_t>(facts.start));
    position["end"] = value::number(static_cast<std::uint64_t>(facts.end));
    node["position"] = position;
  } else {
    // Written as null so that the key is present whether or not a place was found.
    node["position"] = value::null();
  }
  value replies = value::array();
  for (std::size_t i = 0; i < annotation.comments.size(); ++i) {
    const CommentView& comment = annotation.comments[i];
    value reply = value::object();
    reply["id"] = value::string(comment.id);
    reply["author"] = value::string(comment.author);
    reply["text"] = value::string(comment.text);
    reply["unsent"] = value::boolean(comment.dirty);
    replies[i] = reply;
  }
  node["replies"] = replies;
  return node;
}

// Gives the path as the user reads it, not as stored. An empty version stays an empty string here,
// where the text output prints "?".
value DocumentJson(Session& session, const ItemView& item) {
  value node = value::object();
  node["id"] = value::string(item.id);
  node["path"] = value::string(session.DisplayPath(item.localPath));
  node["version"] = value::string(item.version);
  return node;
}

void PrintJson(Session& session, const value& node) { session.console().Data(node.serialize()); }

// Runs of white space (line ends and indentation of the source) as one blank.
std::string Squeezed(const std::string& text) {
  // A blank at either end is kept as one blank, so prefix, quote and suffix still join as in the
  // document: "a", a line end, two blanks and "b" give "a b".
  std::string out;
  bool blank = false;
  for (char c : text) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (space && blank) continue;
    out += space ? ' ' : c;
    blank = space;
  }
  return out;
}

// Pads before painting, so that colour codes do not count towards the width. Width 0 means no
// padding and no trailing blank, for a state that ends its line. The colour follows the bare
// state: a resolution not yet sent is green too.
std::string StatePainted(Console& console, const Facts& facts, std::size_t width = 8) {
  const std::string text = width == 0 ? StateText(facts) : Padded(StateText(facts), width);
  if (facts.state == "open") return console.Paint(text, Console::Colour::kYellow);
  if (facts.state == "rejected") return console.Paint(text, Console::Colour::kRed);
  return console.Paint(text, Console::Colour::kGreen);
}

// A document named on the command line, relative to the project folder.
bool DocumentFilterPath(Session& session, const std::string& name, std::string* relative) {
  // Gives the path with forward slashes, to be compared with what DisplayPath returns. On false
  // the output is left untouched.
  fs::path path;
  if (!session.DocumentPath(name, &path)) return false;
  *relative = path.lexically_relative(session.projectFolder()).generic_string();
  return true;
}

// The file URI of a document, for the targets of exported annotations.
std::string DocumentIri(const DocumentState& document, Session& session, const ItemView& item) {
  // Falls back to the project folder when the document was not resolved, so a target has a source
  // even if its file is missing. Should the display path be absolute, the path operator drops the
  // folder and keeps it alone.
  const fs::path path = document.path.empty()
                            ? session.projectFolder() / session.DisplayPath(item.localPath)
                            : document.path;
  return "file://" + web::uri::encode_uri(path.generic_string(), web::uri::components::path);
}

}  // namespace

// Narrows the reviews by the filters, reads ahead the documents it needs, then gathers each review
// completely before printing it, because only then is it known whether anything in it matched.
// Text lines and JSON are built in the same pass.
int CmdList(Session& session, const ListFilter& filter, bool json) {
  Console& console = session.console();
  // A project without a store is an ordinary answer here, with kExitOk and before the filters are
  // checked. The JSON has the same two keys as a full list.
  if (!session.StoreExists()) {
    if (json) {
      value root = value::object();
      root["reviews"] = value::array();
      root["unsent"] = value::number(0);
      PrintJson(session, root);
      return kExitOk;
    }
    console.Data("There is no review store in " + session.projectFolder().string() +
                 " yet: start a review, or refresh to fetch this project's reviews.");
    return kExitOk;
  }
  const StoreView view = session.PanelView();
  std::vector<std::string> reviews = ReviewIds(view);
  if (!filter.review.empty()) {
    // Checked against the ids from ReviewIds, so a review that left the review list but still has
    // items can be named.
    if (std::find(reviews.begin(), reviews.end(), filter.review) == reviews.end()) {
      console.Error("unknown review id '" + filter.review +
                    "' (run list to see this project's reviews)");
      return kExitBadInput;
    }
    reviews = {filter.review};
  }
  // Empty means no document filter; the loops below test it that way.
  std::string document;
  if (!filter.document.empty()) {
    bool underReview = false;
    if (DocumentFilterPath(session, filter.document, &document)) {
      // Looks at the items of every review. A document that belongs to another review than the one
      // asked for passes here, and the text output then ends with "No annotations match."
      for (const ItemView& item : view.items) {
        underReview = underReview || session.DisplayPath(item.localPath) == document;
      }
    }
    if (!underReview) {
      console.Error("'" + filter.document + "' is not a document under review in this project");
      return kExitBadInput;
    }
  }

  // The text lists no anchors or places: a document is read only where an
  // annotation's state depends on it.
  const auto needsDocument = [json](const ItemView& item) {
    return json || std::any_of(item.annotations.begin(), item.annotations.end(),
                               [](const AnnotationView& a) { return StateNeedsDocument(a); });
  };
  DocumentCache documents(session);
  {
    // Follows the conditions under which the loop below reads documents. One left out here would
    // still be read by Get, only later and on its own.
    std::vector<std::string> shown;
    for (const std::string& id : reviews) {
      for (const ItemView* item : view.ItemsOf(id)) {
        if (!item->annotations.empty() && needsDocument(*item) &&
            (document.empty() || session.DisplayPath(item->localPath) == document)) {
          shown.push_back(item->localPath);
        }
      }
    }
    documents.Preload(shown);
  }
  value reviewsJson = value::array();
  std::size_t reviewsShown = 0;
  if (reviews.empty() && !json) console.Data("No reviews in this project's store.");
  for (const std::string& id : reviews) {
    const ReviewView* review = view.FindReview(id);
    value reviewJson = value::object();
    reviewJson["id"] = value::string(id);
    reviewJson["description"] = value::string(review != nullptr ? review->description : "");
    reviewJson["completed"] = value::boolean(review != nullptr && review->completed);
    // False marks a review that is known only from its items; its description is then empty and
    // completed is false.
    reviewJson["listed"] = value::boolean(review != nullptr);
    value documentsJson = value::array();
    std::size_t documentsShown = 0;
    std::vector<std::string> lines;
    std::string heading = console.Paint("Review " + id, Console::Colour::kBold);
    if (review != nullptr) {
      heading += " " + Quoted(review->description);
      if (review->completed) heading += " (completed)";
    } else {
      heading += " (no longer in the review list)";
    }
    const std::vector<const ItemView*> items = view.ItemsOf(id);
    if (items.empty() && document.empty()) {
      lines.push_back("  no documents in the store yet (refresh fetches them)");
    }
    for (const ItemView* item : items) {
      if (!document.empty() && session.DisplayPath(item->localPath) != document) continue;
      std::vector<std::string> annotationLines;
      value annotationsJson = value::array();
      std::size_t matched = 0;
      for (const AnnotationView& annotation : item->annotations) {
        // Passing json as readDocument spares the text list from reading documents for anchors it
        // doesn't print.
        const Facts facts = FactsOf(documents, *item, annotation, json);
        if (!Matches(filter, facts)) continue;
        ++matched;
        // The JSON of a large store is as big as the store: made only for --json.
        if (json) annotationsJson[annotationsJson.size()] = AnnotationJson(annotation, facts);
        // The widths fit the longest usual values: "replace" has 7 letters, "resolved" and
        // "rejected" have 8. A longer id only shifts its own line.
        annotationLines.push_back("    " + Padded(annotation.id, 6) + Padded(annotation.type, 7) +
                                  StatePainted(console, facts) + annotation.author + ": " +
                                  Describe(annotation));
        for (const CommentView& comment : annotation.comments) {
          annotationLines.push_back(
              "      reply by " + comment.author + ": " + Quoted(comment.text) +
              (comment.dirty ? console.Paint("  (not yet sent)", Console::Colour::kDim) : ""));
        }
      }
      // With an annotation filter a document without a match disappears. Without one it stays and
      // is listed as having no annotations.
      if (filter.FiltersAnnotations() && matched == 0) continue;
      ++documentsShown;
      if (json) {
        value documentJson = DocumentJson(session, *item);
        documentJson["annotations"] = std::move(annotationsJson);
        documentsJson[documentsJson.size()] = std::move(documentJson);
      }
      lines.push_back("  " + session.DisplayPath(item->localPath) + "  (document " + item->id +
                      ", version " + (item->version.empty() ? "?" : item->version) + ")");
      if (annotationLines.empty()) lines.push_back("    no annotations");
      lines.insert(lines.end(), annotationLines.begin(), annotationLines.end());
    }
    // Drops the review together with its heading when a filter left none of its documents. Without
    // a filter a review with no documents is still shown.
    if ((filter.FiltersAnnotations() || !document.empty()) && documentsShown == 0) continue;
    ++reviewsShown;
    if (json) {
      reviewJson["documents"] = std::move(documentsJson);
      reviewsJson[reviewsJson.size()] = std::move(reviewJson);
    }
    if (!json) {
      // The heading goes in last, once the review is certain to be printed.
      lines.insert(lines.begin(), heading);
      console.Data(lines);
    }
  }
  // Counts over the whole view, so the number is the same whatever filters were given.
  const std::size_t unsent = view.UnsentCount();
  if (json) {
    value root = value::object();
    root["reviews"] = std::move(reviewsJson);
    root["unsent"] = value::number(static_cast<std::uint64_t>(unsent));
    PrintJson(session, root);
    return kExitOk;
  }
  if ((filter.FiltersAnnotations() || !document.empty()) && reviewsShown == 0) {
    console.Data("No annotations match.");
  }
  if (unsent > 0) {
    console.Say(std::to_string(unsent) + (unsent == 1 ? " change is" : " changes are") +
                " not yet sent; refresh sends them.");
  }
  return kExitOk;
}

// A missing store is an error here, unlike in the list, because the annotation asked for can't be
// found in it.
int CmdShow(Session& session, const std::string& annotationId, bool json) {
  Console& console = session.console();
  if (!session.StoreExists()) {
    console.Error("there is no review store in " + session.projectFolder().string() +
                  " yet: start a review or refresh first");
    return kExitBadInput;
  }
  const StoreView view = session.PanelView();
  const ItemView* item = nullptr;
  // Also hands back the item that holds the annotation; the pointer is used only after the null
  // test below.
  const AnnotationView* annotation = view.FindAnnotation(annotationId, &item);
  if (annotation == nullptr) {
    console.Error("unknown annotation id '" + annotationId +
                  "' (run list to see the annotations and their ids)");
    return kExitBadInput;
  }
  DocumentCache documents(session);
  // Reads the document whatever the state, as the place and the surrounding text are part of the
  // answer.
  const Facts facts = FactsOf(documents, *item, *annotation);
  const std::string path = session.DisplayPath(item->localPath);
  if (json) {
    value root = value::object();
    root["review"] = value::string(item->reviewId);
    root["document"] = DocumentJson(session, *item);
    value node = AnnotationJson(*annotation, facts);
    // Present even without a position: prefix and suffix are then empty and exact is the stored
    // quote. White space stays as in the document, while the text output squeezes it.
    value context = value::object();
    context["prefix"] = value::string(facts.prefix);
    context["exact"] = value::string(facts.exact);
    context["suffix"] = value::string(facts.suffix);
    node["context"] = context;
    root["annotation"] = node;
    PrintJson(session, root);
    return kExitOk;
  }
  console.Data(console.Paint(annotation->id, Console::Colour::kBold) + "  " + annotation->type +
               "  " + StatePainted(console, facts, 0));
  Console::Indent indent(console);
  console.Data("by " + annotation->author + ", in " + path + " (review " + item->reviewId +
               ", document " + item->id + ", version " +
               (item->version.empty() ? "?" : item->version) + ")");
  console.Data("asks: " + Describe(*annotation));
  std::string where = "at " + annotation->bookmark.ToString();
  if (facts.hasPosition) {
    where += ", characters " + std::to_string(facts.start) + " to " + std::to_string(facts.end) +
             " of the text";
  }
  where += "; anchor " + facts.anchor;
  if (facts.state == "rejected") where += " (rejected: the next merge resolves it)";
  console.Data(where);
  if (facts.hasPosition) {
    // The brackets set the quote off from its context also where no colour is shown. Without a
    // position only the stored quote can be given, in the branch below.
    console.Data("quote: ..." + Squeezed(facts.prefix) +
                 console.Paint("[" + Squeezed(facts.exact) + "]", Console::Colour::kBold) +
                 Squeezed(facts.suffix) + "...");
  } else if (!annotation->quote.empty()) {
    console.Data("quote: " + Guillemets(annotation->quote));
  }
  if (annotation->comments.empty()) {
    console.Data("no replies");
  } else {
    console.Data("thread:");
    Console::Indent thread(console);
    for (const CommentView& comment : annotation->comments) {
      console.Data(comment.author + ": " + Quoted(comment.text) +
                   (comment.dirty ? console.Paint("  (not yet sent)", Console::Colour::kDim)
                                  : std::string()));
    }
  }
  return kExitOk;
}

// Puts the annotations of a review and their replies into one flat list, each annotation followed
// by its replies. An unknown review id is not refused: it gives an empty collection labelled with
// the id, so callers check it first.
web::json::value WebAnnotationCollection(Session& session, const std::string& reviewId) {
  const StoreView view = session.PanelView();
  const ReviewView* review = view.FindReview(reviewId);
  DocumentCache documents(session);
  const std::string base = "urn:vuvuzazedod:";
  value items = value::array();
  auto add = [&items](value node) { items[items.size()] = std::move(node); };
  for (const ItemView* item : view.ItemsOf(reviewId)) {
    const DocumentState& document = documents.Get(item->localPath);
    for (const AnnotationView& annotation : item->annotations) {
      const Facts facts = FactsOf(documents, *item, annotation);
      const bool editing = IsSuggestion(annotation.type);
      // The word before the id keeps annotations, replies and reviews apart even if their ids are
      // equal; an-1 ends in "annotation:an-1". Replies point at their annotation by this same
      // string.
      const std::string id = base + "annotation:" + annotation.id;
      value node = value::object();
      node["id"] = value::string(id);
      node["type"] = value::string("Annotation");
      node["motivation"] = value::string(editing ? "editing" : "commenting");
      value creator = value::object();
      creator["type"] = value::string("Person");
      creator["name"] = value::string(annotation.author);
      node["creator"] = creator;
      value body = value::object();
      body["type"] = value::string("TextualBody");
      body["value"] = value::string(annotation.text);
      body["format"] = value::string("text/plain");
      body["purpose"] = value::string(editing ? "editing" : "commenting");
      node["body"] = body;
      value target = value::object();
      target["source"] = value::string(DocumentIri(document, session, *item));
      // The quote selector comes first and is there for each annotation; the position selector
      // follows only when the place is known. A reader can find the passage by its words where the
      // positions no longer fit.
      value selectors = value::array();
      value quote = value::object();
      quote["type"] = value::string("TextQuoteSelector");
      quote["exact"] = value::string(facts.exact);
      quote["prefix"] = value::string(facts.prefix);
      quote["suffix"] = value::string(facts.suffix);
      selectors[0] = quote;
      if (facts.hasPosition) {
        value position = value::object();
        position["type"] = value::string("TextPositionSelector");
        position["start"] = value::number(static_cast<std::uint64_t>(facts.start));
        position["end"] = value::number(static_cast<std::uint64_t>(facts.end));
        selectors[1] = position;
      }
      target["selector"] = selectors;
      node["target"] = target;
      add(node);
      for (const CommentView& comment : annotation.comments) {
        value reply = value::object();
        reply["id"] = value::string(base + "reply:" + comment.id);
        reply["type"] = value::string("Annotation");
        reply["motivation"] = value::string("replying");
        value author = value::object();
        author["type"] = value::string("Person");
        author["name"] = value::string(comment.author);
        reply["creator"] = author;
        value text = value::object();
        text["type"] = value::string("TextualBody");
        text["value"] = value::string(comment.text);
        text["format"] = value::string("text/plain");
        text["purpose"] = value::string("replying");
        reply["body"] = text;
        // The target is the annotation answered, not the document, and this link alone ties a
        // reply to its thread.
        reply["target"] = value::string(id);
        add(reply);
      }
    }
  }
  value page = value::object();
  // Everything goes on a single page, so it starts at index 0 and no next page is named.
  page["id"] = value::string(base + "review:" + reviewId + ":page:1");
  page["type"] = value::string("AnnotationPage");
  page["startIndex"] = value::number(0);
  page["items"] = items;
  value collection = value::object();
  collection["@context"] = value::string("http://www.w3.org/ns/anno.jsonld");
  collection["id"] = value::string(base + "review:" + reviewId);
  collection["type"] = value::string("AnnotationCollection");
  collection["label"] = value::string(review != nullptr ? review->description : reviewId);
  // Replies count as items: two annotations with three replies between them give 5.
  collection["total"] = value::number(static_cast<std::uint64_t>(items.size()));
  collection["first"] = page;
  return collection;
}

// Settles which review is meant before it builds or writes anything. An empty id stands for the
// project's only review, an empty path for output on the console.
int CmdExport(Session& session, const std::string& reviewId, const std::string& path) {
  Console& console = session.console();
  if (!session.StoreExists()) {
    console.Error("there is no review store in " + session.projectFolder().string() +
                  " yet: start a review or refresh first");
    return kExitBadInput;
  }
  const std::vector<std::string> known = ReviewIds(session.PanelView());
  std::string review = reviewId;
  if (!review.empty() && std::find(known.begin(), known.end(), review) == known.end()) {
    console.Error("unknown review id '" + review + "' (run list to see this project's reviews)");
    return kExitBadInput;
  }
  if (review.empty()) {
    if (known.empty()) {
      console.Error("this project's store holds no review yet (start one, or refresh)");
      return kExitBadInput;
    }
    // Never picks one of several reviews by itself. The separate exit code lets a caller tell this
    // from an unknown id, and the message lists the ids to choose from.
    if (known.size() > 1) {
      std::string ids;
      for (const std::string& id : known) ids += (ids.empty() ? "" : ", ") + id;
      console.Error("this project has several reviews (" + ids + "): name the one you mean");
      return kExitAmbiguous;
    }
    review = known[0];
  }
  // The text is complete before the target is opened, so a failure while building it leaves an
  // existing file alone.
  const std::string text = WebAnnotationCollection(session, review).serialize();
  if (path.empty()) {
    // Prints no "Exported" message here, so that this command adds nothing to the JSON.
    console.Data(text);
    return kExitOk;
  }
  // Written whole or not at all, like every file the host writes.
  CkvqaStdioFile file;
  const std::wstring target = Wide(path);
  // The steps stop at the first failure. Closing counts as one of them: success is reported only
  // after it, and a failure at any step gives the same message and kExitFailed.
  if (!file.Open(target.c_str(), CkvqaStdioFile::modeCreate | CkvqaStdioFile::modeWrite) ||
      !file.WriteStringUtf8(text + "\n") || !file.Close()) {
    console.Error("cannot write " + path);
    return kExitFailed;
  }
  console.Say("Exported review " + review + " to " + path + ".");
  return kExitOk;
}

}  // namespace vzhost

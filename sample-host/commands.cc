/*
 * Turns parsed commands into requests to the review component and judges each outcome from what
 * can be observed afterwards. A project command runs inside a Session that Main opens; it reads
 * the store into a StoreView, checks its input against that snapshot, sends the component command
 * and then looks at the store, the editor's action log or the UI messages. The position in such a
 * log has to be taken before the request, since entries are told apart by index alone. A store
 * write that failed is asked about through NotStored and outranks the other reports. The watch and
 * serve loops share one stop flag, set by a signal handler.
 */
#include "sample-host/commands.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <thread>

#include "host/arguments.h"
#include "host/command_ids.h"
#include "local_service.h"
#include "platform/client/client.h"
#include "platform/client/credentials.h"
#include "platform/framework/guid.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"
#include "platform/utility/send_for_review.h"
#include "platform/utility/zuredid.h"
#include "sample-host/anchors.h"
#include "sample-host/handlers.h"
#include "sample-host/reviewer_command.h"
#include "store/cache.h"
#include "store/store_lock.h"

namespace vzhost {

namespace fs = std::filesystem;

namespace {

// MessagesSince compares these first two texts with whole UI messages to learn whether a review
// was created and how many items were pushed. They must match the component's wording exactly;
// with one character different, CmdStart and CmdPush would report a failure although the service
// took the change.
constexpr wchar_t kReviewCreatedMessage[] = L"The review is successfully created.";
constexpr wchar_t kItemUpdatedMessage[] = L"The review item is updated at server.";
constexpr wchar_t kPushMessage[] = L"Content Updated";
// The loops poll the stop flag at this interval, so an idle loop notices Ctrl-C after about a
// tenth of a second at the latest.
constexpr std::chrono::milliseconds kLoopStep(100);

// Written by the signal handler and read by the loops, hence volatile sig_atomic_t, the type a
// handler may write portably. Nothing here sets it back to 0, so after one stop signal a later
// loop in the same process ends at once.
volatile std::sig_atomic_t g_stopRequested = 0;

// Sets the flag and does nothing else, because printing, locking or allocating inside a signal
// handler is not async-signal-safe. The loops do the actual stopping and reporting.
extern "C" void OnStopSignal(int) { g_stopRequested = 1; }

// The store views, the console and the command line use UTF-8 strings, while the component, the
// editor and the client take wide ones. Values cross through this pair, and comparisons need both
// sides in the same form first.
std::string Narrow(const std::wstring& text) { return fw::ToUtf8(text); }
std::wstring Wide(const std::string& text) { return fw::FromUtf8(text); }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
// The bytes are the UTF-8 forms of the two angle quotation marks. Describe puts text taken from
// the document in these and text the reviewer wrote in plain double quotes, so the two can be told
// apart in one line.
std::string Guillemets(const std::string& text) { return "\xC2\xAB" + text + "\xC2\xBB"; }

// Zero takes the plural form. Callers may put the verb into the words: a count of 1 with "change
// is" and "changes are" gives "1 change is", and 3 gives "3 changes are".
std::string Plural(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The separator is added once the text is no longer empty, so an empty list gives an empty string
// and empty parts at the front leave no separator behind: "", "a", "b" becomes "a, b".
std::string Join(const std::vector<std::string>& parts, const std::string& separator = ", ") {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// What the annotation asks for, in words.
std::string Describe(const AnnotationView& annotation) {
  if (annotation.type == "insert") return "insert " + Quoted(annotation.text);
  if (annotation.type == "remove") return "remove " + Guillemets(annotation.quote);
  if (annotation.type == "replace") {
    return Guillemets(annotation.quote) + " \xE2\x86\x92 " + Quoted(annotation.text);
  }
  // Every type other than insert, remove and replace ends here and is shown as a remark, with the
  // quoted passage added if there is one.
  std::string text = Quoted(annotation.text);
  if (!annotation.quote.empty()) text += " on " + Guillemets(annotation.quote);
  return text;
}

// The reason to give when a command changed nothing and reached nobody.
std::string NotHandled(const std::string& command) {
  return "the component's command receiver answered 0 to " + command +
         " without changing the store or asking the editor: this build of the component does "
         "not handle " +
         command + " yet";
}

std::string NowText() {
  // Local time, through localtime_r, which fills the caller's structure instead of a shared static
  // one. The text is 8 characters and its terminator, well within the 16 bytes.
  const std::time_t now = std::time(nullptr);
  std::tm fields{};
  localtime_r(&now, &fields);
  char buffer[16];
  std::strftime(buffer, sizeof(buffer), "%H:%M:%S", &fields);
  return buffer;
}

// The exit code for a service failure, from the client's last status.
int ServiceFailure(Console& console, const std::string& what) {
  wn::Client& client = wn::Client::instance();
  // This is the status of the client's latest request, whichever that was, so another request made
  // before this call would replace the one to be reported.
  const unsigned status = client.lastStatus;
  const std::string reason = Narrow(client.lastError());
  // An unreachable service has no useful status to print, so the number is added just when the
  // service was reached and a reason is known. With the reason "no access" and status 403 the
  // message ends in ": no access (status 403)"; without a reason it is the caller's text alone.
  const bool unreachable = status == wn::Client::kNoConnection || status == wn::Client::kTimedOut;
  console.Error(
      what + (reason.empty() ? std::string() : ": " + reason) +
      (unreachable || reason.empty() ? std::string() : " (status " + std::to_string(status) + ")"));
  // A malformed answer has its own exit code. Of the rest, no connection and a timeout give
  // kExitUnreachable, and other statuses give kExitFailed.
  if (status == wn::Client::kBadReply) return kExitBadReply;
  return unreachable ? kExitUnreachable : kExitFailed;
}

// 200 and 201 count as success and every other status as failure. Callers use it after a Send
// whose return value does not tell them how the service answered.
bool LastRequestFailed() {
  const unsigned status = wn::Client::instance().lastStatus;
  return status != 200 && status != 201;
}

// Review ids the store knows: its review list, then reviews of its items.
std::vector<std::string> KnownReviews(const StoreView& store) {
  std::vector<std::string> ids;
  for (const ReviewView& review : store.reviews) ids.push_back(review.id);
  // Items can belong to a review that the review list does not hold. Such an id is added once,
  // however many items carry it, because PickReview takes more than one entry to mean that the
  // project has several reviews.
  for (const ItemView& item : store.items) {
    if (!item.reviewId.empty() && std::find(ids.begin(), ids.end(), item.reviewId) == ids.end()) {
      ids.push_back(item.reviewId);
    }
  }
  return ids;
}

// The review a command is about: the one named (it must be known), else
// the project's only one.
int PickReview(Session& session, const StoreView& store, const std::string& given,
               std::string* review) {
  // *review is written just before kExitOk is returned and stays untouched on errors. CmdPush
  // passes the same string as given and as *review; that works because given is not read again
  // after *review has been assigned.
  const std::vector<std::string> known = KnownReviews(store);
  if (!given.empty()) {
    if (std::find(known.begin(), known.end(), given) == known.end()) {
      session.console().Error("unknown review id '" + given +
                              "' (run list to see this project's reviews)");
      return kExitBadInput;
    }
    *review = given;
    return kExitOk;
  }
  if (known.empty()) {
    session.console().Error("this project's store holds no review yet (start one, or refresh)");
    return kExitBadInput;
  }
  // With several reviews the choice is left to the user, and the message lists the ids to pick
  // from. With exactly one, no id is needed.
  if (known.size() > 1) {
    session.console().Error("this project has several reviews (" + Join(known) +
                            "): name the one you mean");
    return kExitAmbiguous;
  }
  *review = known[0];
  return kExitOk;
}

// The annotation an id names, with its review item.
int FindAnnotation(Session& session, const StoreView& store, const std::string& id,
                   const AnnotationView** annotation, const ItemView** item) {
  // A project without a store gets its own message, since an unknown id would be misleading there.
  // On success *annotation and *item refer to data of the given store view, so the caller has to
  // keep that view alive while using them.
  if (!session.StoreExists()) {
    session.console().Error("there is no review store in " + session.projectFolder().string() +
                            " yet: start a review or refresh first");
    return kExitBadInput;
  }
  *annotation = store.FindAnnotation(id, item);
  if (*annotation == nullptr) {
    session.console().Error("unknown annotation id '" + id +
                            "' (run list to see the annotations and their ids)");
    return kExitBadInput;
  }
  return kExitOk;
}

// The editor's actions about one annotation since an index.
std::vector<EditorAction> EditorActionsFor(Session& session, std::size_t since,
                                           const std::string& annotationId) {
  // The index is an ActionCount() taken before the command was sent. Order is kept, so back() of
  // the result is the editor's latest action on the annotation, which callers take as the outcome;
  // an empty result means the editor was not asked about it.
  std::vector<EditorAction> found;
  for (const EditorAction& action : session.editor().ActionsSince(since)) {
    if (Narrow(action.annotationId) == annotationId) found.push_back(action);
  }
  return found;
}

// Counts exact matches from index since onward. If no message was added since then, the loop does
// not run and the count is 0.
std::size_t MessagesSince(Session& session, std::size_t since, const std::wstring& text) {
  const std::vector<std::wstring> messages = session.ui().Messages();
  std::size_t count = 0;
  for (std::size_t i = since; i < messages.size(); ++i) {
    if (messages[i] == text) ++count;
  }
  return count;
}

// The text of the document's <title>, or empty.
std::string DocumentTitle(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The lower-case copy is for searching only. It is changed byte by byte and keeps its length, so
  // positions found in it are valid in source, from which the title is cut with its own capitals.
  std::string lower = source;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t open = lower.find("<title");
  if (open == std::string::npos) return std::string();
  // Looking for the '>' after "<title" skips attributes on the tag. The check below also covers a
  // '>' that comes after the closing tag's start, which would give a negative length. An
  // unreadable document has empty text and so no title.
  const std::size_t begin = lower.find('>', open);
  const std::size_t end = lower.find("</title", open);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return std::string();
  std::string title = source.substr(begin + 1, end - begin - 1);
  const std::size_t first = title.find_first_not_of(" \t\r\n");
  const std::size_t last = title.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  title = title.substr(first, last - first + 1);
  // Ampersands are the one entity decoded; others stay as written. Each round shortens the title
  // by four characters, so the loop ends. For example "<TITLE> Tips &amp; Tricks </TITLE>" gives
  // "Tips & Tricks".
  std::size_t amp;
  while ((amp = title.find("&amp;")) != std::string::npos) title.replace(amp, 5, "&");
  return title;
}

// The comparison ignores case, so "Page.HTM" is accepted as well as "page.html".
bool IsHtml(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".html" || extension == ".htm";
}

// The space is added together with the last name, so a user without one gets no trailing blank.
std::string UserName(const wn::api::data::User& user) {
  return Narrow(user.firstName) + (user.lastName.empty() ? "" : " " + Narrow(user.lastName));
}

// Prints what a refresh brought and sent, per review.
void ReportRefresh(Session& session, const StoreView& before, const StoreView& after,
                   const std::vector<std::string>& reviews) {
  Console& console = session.console();
  // Indexes the snapshot taken before the refresh. What is in the later snapshot but not in this
  // one is news, and what was dirty here and no longer is has been sent.
  const AnnotationIndex known(before);
  for (const std::string& reviewId : reviews) {
    // Null when the review is known from its items alone; the heading then leaves out the
    // description.
    const ReviewView* review = after.FindReview(reviewId);
    std::size_t annotations = 0;
    std::size_t open = 0;
    std::size_t replies = 0;
    std::vector<std::string> news;
    std::vector<std::string> sent;
    const std::vector<const ItemView*> items = after.ItemsOf(reviewId);
    for (const ItemView* item : items) {
      for (const AnnotationView& annotation : item->annotations) {
        ++annotations;
        if (!annotation.resolved) ++open;
        replies += annotation.comments.size();
        const ItemView* oldItem = nullptr;
        const AnnotationView* old = known.Find(annotation.id, &oldItem);
        // An id missing from the earlier snapshot is a new annotation. One that was resolved and
        // dirty before and is clean now had its resolution accepted, so it is listed as sent. Any
        // other change of the annotation itself is not listed.
        if (old == nullptr) {
          news.push_back(annotation.id + " " + annotation.type + " by " + annotation.author +
                         " in " + session.DisplayPath(item->localPath) + ": " +
                         Describe(annotation));
        } else if (old->resolved && old->dirty && !annotation.dirty) {
          sent.push_back("the resolution of " + annotation.id);
        }
        for (const CommentView& comment : annotation.comments) {
          // A comment is old if the earlier annotation already had its id. This flag hides the
          // index of the same name until the end of the loop body.
          bool known = false;
          if (old != nullptr) {
            for (const CommentView& previous : old->comments)
              known = known || previous.id == comment.id;
          }
          if (known) continue;
          if (old != nullptr &&
              std::any_of(old->comments.begin(), old->comments.end(), [&](const CommentView& c) {
                // A comment with a new id can still be the user's own reply, coming back under
                // another id than the stored one. It is recognised by its text: if the earlier
                // snapshot held a dirty reply "Done" and the refreshed one has "Done" under an
                // unknown id, that is reported as sent and not as a new reply.
                return c.dirty && c.text == comment.text;
              })) {
            sent.push_back("your reply to " + annotation.id);
          } else {
            news.push_back("reply to " + annotation.id + " by " + comment.author + ": " +
                           Quoted(comment.text));
          }
        }
      }
    }
    console.Say("Review " + reviewId +
                (review != nullptr ? " " + Quoted(review->description) : std::string()) + ": " +
                Plural(items.size(), "document", "documents") + ", " +
                Plural(annotations, "annotation", "annotations") + " (" + std::to_string(open) +
                " open), " + Plural(replies, "reply", "replies"));
    Console::Indent indent(console);
    for (const std::string& line : sent) console.Say("sent: " + line);
    for (const std::string& line : news) console.Say("new: " + line);
  }
  // Counted over the whole store, not just the refreshed reviews, so changes waiting in another
  // review are mentioned too.
  const std::size_t unsent = after.UnsentCount();
  if (unsent > 0) {
    console.Say(Plural(unsent, "change is", "changes are") +
                " still not sent; the next refresh tries again.");
  }
}

// Resolve, accept and reject share their checks and report.
enum class Action { kResolve, kAccept, kReject };

// Runs in three stages: check the annotation and, for accept, try the edit; send the command; then
// compare store and editor log with what the action should have caused. Each action has its own
// test of success, given at its branch.
int AnnotationAction(Session& session, Action action, const std::string& id, bool refresh) {
  Console& console = session.console();
  const StoreView before = session.ReadStore();
  const AnnotationView* annotation = nullptr;
  const ItemView* item = nullptr;
  int status = FindAnnotation(session, before, id, &annotation, &item);
  if (status != kExitOk) return status;
  const std::string document = session.DisplayPath(item->localPath);
  // A repeated command succeeds without sending anything. It returns before the refresh as well,
  // even if one was asked for.
  if (annotation->resolved) {
    console.Say(id + " is already resolved; nothing to do.");
    return kExitOk;
  }
  const wchar_t* command = action == Action::kResolve  ? wn::command_names::RESOLVE_ANNOTATION
                           : action == Action::kAccept ? wn::command_names::ACCEPT_ANNOTATION
                                                       : wn::command_names::REJECT_ANNOTATION;
  const std::string commandName = Narrow(command);
  if (action == Action::kAccept) {
    // Checked before anything is done: a suggestion that cannot be applied
    // must not be resolved as if it had been.
    fs::path path;
    std::string why;
    ZUREDID::CDocumentText text;
    std::string applied;
    const char* cannot = nullptr;
    if (!session.editor().ResolveDocument(Wide(item->localPath), L"", &path, &why)) {
      console.Error("cannot accept " + id + ": its document " + document + " " +
                    (why.empty() ? std::string("cannot be found") : why) + "; " + id +
                    " is left as it was");
      return kExitFailed;
    }
    // This is a trial run on a copy of the document in memory. ApplySuggestion is called for its
    // result; nothing here saves the changed text, and the editor makes the real edit after the
    // command has been sent. The two failures below are the ones that stop the command.
    if (!text.LoadFile(Wide(path.string()))) {
      cannot = "its document cannot be read";
    } else {
      switch (anchors::ApplySuggestion(text, Wide(id), annotation->type, Wide(annotation->text),
                                       &applied)) {
        case anchors::ApplyResult::kNoAnchor:
          cannot = "its anchor is no longer in the document (it was removed, or never placed)";
          break;
        case anchors::ApplyResult::kSpansMarkup:
          cannot = "the text it applies to holds markup, which the editor does not change";
          break;
        default:
          break;
      }
    }
    if (cannot != nullptr) {
      console.Error("cannot accept " + id + " in " + document + ": " + cannot + "; " + id +
                    " is left as it was (resolve or reject it instead)");
      return kExitFailed;
    }
  }
  // Both values have to be taken before Send. The mark separates this command's editor actions
  // from earlier ones, and the announced items let ReadItemsHoldingAnnotation work from the state
  // the panel had before.
  const std::size_t mark = session.editor().ActionCount();
  const std::shared_ptr<const std::string> announced = session.panel().ReviewItems();
  if (action == Action::kAccept) {
    // The command's argument carries just the annotation id and the document path, so the editor
    // is told beforehand which type and text to apply if it is asked about this annotation.
    session.editor().ExpectAccept(Wide(id), annotation->type, Wide(annotation->text));
  }
  session.Send(command, std::make_unique<wn::CAnnotationArgument>(Wide(id), Wide(item->localPath)),
               id + " (" + document + ")");
  // Withdraws the expectation whether or not the editor used it. Left in place, it could still be
  // pending when a later command reaches the editor.
  session.editor().ClearAccept();
  status = session.NotStored(std::string(action == Action::kAccept   ? "the acceptance of "
                                         : action == Action::kReject ? "the rejection of "
                                                                     : "the resolution of ") +
                             id);
  if (status != kExitOk) return status;

  // Only the annotation's own state is looked at, so only the items that
  // may hold it are viewed.
  const StoreView after = session.ReadItemsHoldingAnnotation(id, announced);
  // An annotation no longer found in the store counts as not resolved.
  const AnnotationView* now = after.FindAnnotation(id, nullptr);
  const bool resolved = now != nullptr && now->resolved;
  const std::vector<EditorAction> edits = EditorActionsFor(session, mark, id);
  // Neither the store nor the editor shows any effect, so the command was not carried out at all.
  // If at least one of them does, the branches below say which half is lacking.
  if (!resolved && edits.empty()) {
    console.Error(NotHandled(commandName));
    return kExitFailed;
  }
  // A rejection is judged by the editor alone: its latest action on this annotation must have a
  // non-zero result. The store need not show the annotation as resolved, because a later merge
  // does that on finding the anchor gone.
  if (action == Action::kReject) {
    if (edits.empty() || edits.back().result == 0) {
      console.Error("rejected " + id + ", but the editor found no anchor of it in " + document +
                    (edits.empty() ? std::string() : " (" + edits.back().detail + ")"));
      return kExitFailed;
    }
    console.Say("Rejected " + id + " (" + annotation->type + " by " + annotation->author +
                "): the text of " + document +
                " stays as it is and its anchor is gone; the next merge resolves it.");
  } else {
    // Resolve and accept both need the resolved mark in the store. What the editor did is printed
    // first, so the user knows about a change to the document even though the command fails.
    if (!resolved) {
      if (!edits.empty()) console.Say("In " + document + ": " + edits.back().detail + ".");
      console.Error(
          "the component did not mark " + id + " resolved in the store" +
          (annotation->text.empty()
               ? " (it passes over annotations without a text, as this " + annotation->type + " is)"
               : std::string()));
      return kExitFailed;
    }
    // Accept needs the edit as well as the mark. Resolve does not: with no editor action it still
    // succeeds, and the report below says that the anchor was left in place.
    if (action == Action::kAccept && (edits.empty() || edits.back().result == 0)) {
      console.Error(
          "accepted " + id + " in the store, but the editor could not apply it to " + document +
          (edits.empty() ? std::string(" (it was not asked)") : " (" + edits.back().detail + ")"));
      return kExitFailed;
    }
    console.Say(std::string(action == Action::kAccept ? "Accepted " : "Resolved ") + id + " (" +
                annotation->type + " by " + annotation->author +
                "); not yet sent (refresh sends it).");
    Console::Indent indent(console);
    if (edits.empty()) {
      console.Say("The editor was not asked to remove its anchor from " + document + ".");
    } else {
      console.Say("In " + document + ": " + edits.back().detail + ".");
    }
  }
  // The item belongs to the earlier snapshot, which is still alive here. The refresh's exit code
  // becomes that of the whole command.
  if (refresh) return CmdRefresh(session, item->reviewId);
  return kExitOk;
}

// Records in the store the version a push made, so that list shows it
// before the next refresh brings the item anew.
void RecordPushedVersion(Session& session, const ItemView& item, const std::wstring& version) {
  // An equal version needs no write.
  if (Narrow(version) == item.version) return;
  const std::wstring store = session.component().RSJsonPath();
  const std::pair<std::wstring, std::wstring> address(Wide(item.id), Wide(wn::api::params::DATA));
  web::json::value data;
  // The item's data is read as a whole, one member is changed and the whole is written back, so
  // its other members are kept. Where the store has no such entry, or it is not an object, nothing
  // is written, as a new object with just a version would be an incomplete item.
  if (!rs::cache::ReadParam(store, rs::cache::Element::ReviewItems, address, &data) ||
      !data.is_object()) {
    return;
  }
  data[wn::api::params::VERSION] = web::json::value::string(Narrow(version));
  rs::cache::WriteParam(store, rs::cache::Element::ReviewItems, address, data);
}

// Drops from *targets the documents whose text without anchors is what the
// service holds as their latest version, saying so; a push of them would only
// make a version that changes nothing.
int LeaveOutUnchanged(Session& session, std::vector<const ItemView*>* targets) {
  Console& console = session.console();
  std::vector<const ItemView*> changed;
  for (const ItemView* item : *targets) {
    fs::path path;
    std::string why;
    ZUREDID::CDocumentText document;
    std::wstring version;
    std::wstring held;
    wn::Client& client = wn::Client::instance();
    // The order matters: the path is needed to load the document, and the version to ask for its
    // content. The two local steps come before the requests, and the first failure ends the chain.
    // The comparison uses the copy without anchors, so a document that merely gained anchors
    // counts as unchanged.
    if (!session.editor().ResolveDocument(Wide(item->localPath), L"", &path, &why) ||
        !document.LoadFile(Wide(path.generic_string())) ||
        client.latestVersion(Wide(item->id), Wide(item->subjectId), version) != 200 ||
        client.getFileContent(Wide(item->id), Wide(item->subjectId), version, held) != 200 ||
        Wide(anchors::CleanCopy(document)) != held) {
      // Changed, or not known to be unchanged: the push tells.
      changed.push_back(item);
      continue;
    }
    console.Say(session.DisplayPath(item->localPath) + " is unchanged since version " +
                Narrow(version) + ", which the service holds; not pushed (--force pushes it).");
  }
  *targets = changed;
  // The result is in *targets, which may now be empty. Its order is kept and its pointers still
  // refer to the caller's store view.
  return kExitOk;
}

}  // namespace

void InstallStopHandler() {
  // The braces zero the structure, so sa_flags is 0 and SA_RESTART is off: a blocking system call
  // can return early with EINTR when the signal arrives. The handler stays installed after the
  // loop that asked for it has ended.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return g_stopRequested != 0; }

// Every named document is checked before anything goes to the service, and every reviewer before
// the review is made, so one wrong name means that no review is started. Success is read from a UI
// message and from a review id that was not in the store before.
int CmdStart(Session& session, const std::vector<std::string>& documents,
             const std::vector<std::string>& reviewers, const std::string& description,
             std::string* reviewId) {
  Console& console = session.console();
  wn::ProjectData data;
  std::vector<std::string> names;
  for (const std::string& document : documents) {
    fs::path path;
    std::error_code ec;
    if (!session.DocumentPath(document, &path)) {
      console.Error("'" + document + "' is not inside the project folder " +
                    session.projectFolder().string());
      return kExitBadInput;
    }
    if (!fs::is_regular_file(path, ec)) {
      console.Error("there is no document '" + document + "' in " +
                    session.projectFolder().string());
      return kExitBadInput;
    }
    if (!IsHtml(path)) {
      console.Error("'" + document + "' is not an HTML document (.html or .htm)");
      return kExitBadInput;
    }
    // The path relative to the project folder, with forward slashes, identifies a document here.
    // One named twice is taken once, and the same text serves as label if the document has no
    // title.
    const std::string relative = path.lexically_relative(session.projectFolder()).generic_string();
    if (std::find(names.begin(), names.end(), relative) != names.end()) continue;
    names.push_back(relative);
    wn::ProjectFile file;
    const std::string title = DocumentTitle(path);
    file.fileLabel = Wide(title.empty() ? relative : title);
    file.relativePath = Wide(relative);
    file.localPath = Wide(path.generic_string());
    data.files.push_back(std::move(file));
  }

  // A review made on the service that the store cannot record would be
  // lost to the project: the folder must take the store's writes first.
  if (::access(session.projectFolder().c_str(), W_OK) != 0) {
    // Saved at once, because building the message makes calls that may change errno.
    const int error = errno;
    console.Error("the review was not started: the project folder " +
                  session.projectFolder().string() + " cannot be written (" + std::strerror(error) +
                  "), so its review store could not record the review");
    return kExitNotStored;
  }
  int status = session.EnsureSignedIn();
  if (status != kExitOk) return status;
  std::vector<wn::api::data::User> offered;
  if (wn::Client::instance().getReviewers(offered) != 200) {
    return ServiceFailure(console, "cannot get the list of reviewers from the service");
  }
  // Naming nobody means asking everybody the service offers.
  if (reviewers.empty()) {
    data.reviewers = offered;
  } else {
    for (const std::string& wanted : reviewers) {
      // A reviewer is matched exactly by user id or by alternative id. The emptiness check keeps
      // users without an alternative id from matching an empty name.
      auto found = std::find_if(offered.begin(), offered.end(), [&](const wn::api::data::User& u) {
        return Narrow(u.userId) == wanted || (!u.altId.empty() && Narrow(u.altId) == wanted);
      });
      if (found == offered.end()) {
        std::vector<std::string> choices;
        for (const auto& user : offered) {
          choices.push_back(Narrow(user.userId) + " (" + UserName(user) +
                            (user.altId.empty() ? "" : ", " + Narrow(user.altId)) + ")");
        }
        console.Error("unknown reviewer '" + wanted + "'; the service offers " +
                      (choices.empty() ? std::string("no reviewers") : Join(choices)));
        return kExitBadInput;
      }
      data.reviewers.push_back(*found);
    }
  }
  // Reached with an empty list when no reviewer was named and the service offered none.
  if (data.reviewers.empty()) {
    console.Error("the service offers no reviewers to ask");
    return kExitFailed;
  }
  // A description given by the user wins. Otherwise one document gives "Review of intro.html", and
  // three give "Review of 3 documents".
  const std::string cartText = !description.empty() ? description
                               : names.size() == 1
                                   ? "Review of " + names[0]
                                   : "Review of " + std::to_string(names.size()) + " documents";

  // The ids known before the start. StartReview does not hand back the new id, so it is found
  // later as the one missing from this set.
  std::set<std::string> before;
  for (const std::string& id : KnownReviews(session.ReadStore())) before.insert(id);
  // The handler below fills these two lists while StartReview runs. It holds them by reference, so
  // they are declared before it and outlive it.
  std::vector<std::string> leftOut;
  std::vector<std::string> sentNames;
  const std::wstring baseFolder = session.ProjectFolderText();
  // The host's review dialog: what was chosen, minus what is under review.
  wn::ScopedSendForReviewHandler handler(
      [&](const wn::ProjectData& project) -> std::shared_ptr<wn::ReviewData> {
        auto request = std::make_shared<wn::ReviewData>();
        request->baseFolder = baseFolder;
        // CmdStart does not set inReview; it is read from the project data the component passes
        // in. Files under review already go to leftOut, and the rest make up the request.
        for (const wn::ProjectFile& file : project.files) {
          if (file.inReview) {
            leftOut.push_back(Narrow(file.relativePath));
          } else {
            request->files.push_back(file);
            sentNames.push_back(Narrow(file.relativePath));
          }
        }
        // With every file left out there is nothing to send, and null is returned in place of a
        // request. The lists filled above then tell this case from a service failure.
        if (request->files.empty()) return nullptr;
        request->reviewers = project.reviewers;
        request->cartText = Wide(cartText);
        request->cartId = fw::GuidToString(fw::NewGuid());
        request->time = static_cast<std::int64_t>(std::time(nullptr));
        return request;
      });

  const std::size_t messages = session.ui().MessageCount();
  console.Trace("[host] RSComponent::StartReview(" + Join(names) + ")");
  session.progress().SetContext("starting the review");
  session.component().StartReview(&data);
  session.progress().Clear();
  session.Pump();
  status = session.NotStored("the new review");
  if (status != kExitOk) return status;
  if (!leftOut.empty()) console.Say("Left out, already under review: " + Join(leftOut) + ".");
  // The success message is the proof that the service made the review. Without it, the command
  // fails: with its own text if all documents were left out, else with the client's last error.
  if (MessagesSince(session, messages, kReviewCreatedMessage) == 0) {
    if (sentNames.empty() && !leftOut.empty()) {
      console.Error("every document named is already under review; nothing was sent");
      return kExitFailed;
    }
    return ServiceFailure(console, "the review was not created");
  }
  std::vector<std::string> created;
  for (const std::string& id : KnownReviews(session.ReadStore())) {
    if (before.count(id) == 0) created.push_back(id);
  }
  if (created.empty()) {
    console.Error("the service created the review, but the project's review list does not show it");
    return kExitFailed;
  }
  // The caller may pass null if it does not need the id. If more than one id is new, the first is
  // used.
  if (reviewId != nullptr) *reviewId = created[0];
  // The new review's documents come into the store with its first refresh.
  session.Send(wn::command_names::REFRESH_REVIEW,
               std::make_unique<wn::CUpdateReviewArgument>(Wide(created[0]), L""), created[0]);
  std::vector<std::string> people;
  for (const auto& user : data.reviewers) people.push_back(UserName(user));
  console.Say("Started review " + created[0] + " " + Quoted(cartText) + " of " + Join(sentNames) +
              ", for " + Join(people) + ".");
  const std::size_t items = session.ReadStore().ItemsOf(created[0]).size();
  {
    Console::Indent indent(console);
    console.Say(Plural(items, "document is", "documents are") +
                " under review, uploaded with the stylesheets and images they reference.");
  }
  return kExitOk;
}

int CmdRefresh(Session& session, const std::string& reviewId) {
  Console& console = session.console();
  int status = session.EnsureSignedIn();
  if (status != kExitOk) return status;
  // Taken before anything is sent, because ReportRefresh needs the dirty marks as they were. Read
  // later, sent changes would already look clean and be missing from the report.
  const StoreView before = session.ReadStore();
  std::vector<std::string> reviews;
  if (!reviewId.empty()) {
    // A named review must be in the store already, since this path does not fetch the review list.
    // Without a name, the list is fetched first and each review in it is refreshed.
    const std::vector<std::string> known = KnownReviews(before);
    if (std::find(known.begin(), known.end(), reviewId) == known.end()) {
      console.Error("unknown review id '" + reviewId +
                    "' (run list, or refresh without an id to fetch the review list)");
      return kExitBadInput;
    }
    reviews.push_back(reviewId);
  } else {
    session.Send(wn::command_names::REFRESH_ALL, nullptr);
    if (LastRequestFailed()) return ServiceFailure(console, "the review list was not fetched");
    status = session.NotStored("the review list fetched from the service");
    if (status != kExitOk) return status;
    for (const ReviewView& review : session.ReadReviews()) reviews.push_back(review.id);
    // No open review is a normal result and not an error.
    if (reviews.empty()) {
      console.Say("The service holds no open review of this project.");
      return kExitOk;
    }
  }
  for (std::size_t i = 0; i < reviews.size(); ++i) {
    const std::string& id = reviews[i];
    session.progress().SetContext(reviews.size() == 1
                                      ? "refreshing " + id
                                      : "refreshing review " + std::to_string(i + 1) + " of " +
                                            std::to_string(reviews.size()));
    // The number of changes to send comes from the earlier snapshot and counts this review alone,
    // so that each review has its own progress.
    session.progress().Count(ProgressReporter::Part::kChange, "sending", "changes",
                             before.UnsentCount(id));
    session.Send(wn::command_names::REFRESH_REVIEW,
                 std::make_unique<wn::CUpdateReviewArgument>(Wide(id), L""), id);
  }
  session.progress().Clear();
  if (LastRequestFailed()) return ServiceFailure(console, "the refresh did not complete");
  status = session.NotStored("what the refresh fetched and sent");
  if (status != kExitOk) return status;
  ReportRefresh(session, before, session.ReadStore(), reviews);
  return kExitOk;
}

int CmdReply(Session& session, const std::string& annotationId, const std::string& text,
             bool refresh) {
  Console& console = session.console();
  const StoreView store = session.ReadStore();
  const AnnotationView* annotation = nullptr;
  const ItemView* item = nullptr;
  int status = FindAnnotation(session, store, annotationId, &annotation, &item);
  if (status != kExitOk) return status;
  // Spaces, tabs and line breaks alone do not make a reply. The check comes after the id lookup,
  // so an unknown id is reported first.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    console.Error("the reply is empty");
    return kExitUsage;
  }
  const int result = session.Send(
      wn::command_names::ADD_COMMENT_TO_ANNOTATION,
      std::make_unique<wn::CAddCommentToAnnotationArgument>(Wide(annotationId), Wide(text)),
      annotationId);
  // A result of 0 means that no reply was stored. NotStored is asked first to tell a store that
  // refused the write, which has its own exit code, from a component that did not handle the
  // command.
  if (result == 0) {
    status = session.NotStored("the reply to " + annotationId);
    if (status != kExitOk) return status;
    console.Error("the component did not store the reply to " + annotationId);
    return kExitFailed;
  }
  console.Say("Reply to " + annotationId + " (" + annotation->type + " by " + annotation->author +
              ") stored; not yet sent (refresh sends it).");
  if (refresh) return CmdRefresh(session, item->reviewId);
  return kExitOk;
}

int CmdResolve(Session& session, const std::string& annotationId, bool refresh) {
  return AnnotationAction(session, Action::kResolve, annotationId, refresh);
}

int CmdAccept(Session& session, const std::string& annotationId, bool refresh) {
  return AnnotationAction(session, Action::kAccept, annotationId, refresh);
}

int CmdReject(Session& session, const std::string& annotationId, bool refresh) {
  return AnnotationAction(session, Action::kReject, annotationId, refresh);
}

int CmdSelect(Session& session, const std::string& annotationId) {
  Console& console = session.console();
  const StoreView store = session.ReadStore();
  const AnnotationView* annotation = nullptr;
  const ItemView* item = nullptr;
  int status = FindAnnotation(session, store, annotationId, &annotation, &item);
  if (status != kExitOk) return status;
  const std::size_t mark = session.editor().ActionCount();
  // Printed before the editor is asked, so the user sees the annotation even if its anchor turns
  // out to be missing.
  console.Say(annotationId + " (" + annotation->type + " by " + annotation->author + ", " +
              AnnotationState(*annotation) + "): " + Describe(*annotation));
  session.Send(wn::command_names::SELECT_ANNOTATION,
               std::make_unique<wn::CAnnotationArgument>(Wide(annotationId), Wide(item->localPath)),
               annotationId);
  // No action means that the command never reached the editor; an action with result 0 means that
  // the editor looked and found no anchor. The two get different messages.
  const std::vector<EditorAction> edits = EditorActionsFor(session, mark, annotationId);
  if (edits.empty()) {
    console.Error(NotHandled(Narrow(wn::command_names::SELECT_ANNOTATION)));
    return kExitFailed;
  }
  if (edits.back().result == 0) {
    console.Error("no anchor of " + annotationId + " in " + session.DisplayPath(item->localPath) +
                  " (it was never placed there, or it was removed)");
    return kExitFailed;
  }
  return kExitOk;
}

int CmdPush(Session& session, const std::string& reviewId, const std::string& document,
            bool refresh, bool force) {
  Console& console = session.console();
  int status = session.EnsureSignedIn();
  if (status != kExitOk) return status;
  if (!session.StoreExists()) {
    console.Error("there is no review store in " + session.projectFolder().string() + " yet");
    return kExitBadInput;
  }
  // The target pointers collected below refer to this snapshot, which therefore stays in scope to
  // the end of the push.
  const StoreView store = session.ReadStore();
  std::string review = reviewId;
  if (!review.empty()) {
    const std::vector<std::string> known = KnownReviews(store);
    if (std::find(known.begin(), known.end(), review) == known.end()) {
      console.Error("unknown review id '" + review + "' (run list to see this project's reviews)");
      return kExitBadInput;
    }
  }
  std::vector<const ItemView*> targets;
  if (!document.empty()) {
    fs::path path;
    if (!session.DocumentPath(document, &path)) {
      console.Error("'" + document + "' is not inside the project folder");
      return kExitBadInput;
    }
    const std::string relative = path.lexically_relative(session.projectFolder()).generic_string();
    std::vector<const ItemView*> matches;
    // Both sides are compared as paths relative to the project folder. The same document can be
    // under review more than once; a given review id narrows the matches, and without one several
    // matches are ambiguous.
    for (const ItemView& item : store.items) {
      if (session.DisplayPath(item.localPath) != relative) continue;
      if (!review.empty() && item.reviewId != review) continue;
      matches.push_back(&item);
    }
    if (matches.empty()) {
      console.Error("'" + document + "' is not under review" +
                    (review.empty() ? std::string() : " in " + review));
      return kExitBadInput;
    }
    if (matches.size() > 1) {
      std::vector<std::string> ids;
      for (const ItemView* item : matches) ids.push_back(item->reviewId);
      console.Error("'" + document + "' is under review in " + Join(ids) +
                    ": name one with --review");
      return kExitAmbiguous;
    }
    targets = matches;
    // The review follows from the document, so the user need not name both.
    review = matches[0]->reviewId;
  } else {
    status = PickReview(session, store, review, &review);
    if (status != kExitOk) return status;
    targets = store.ItemsOf(review);
    if (targets.empty()) {
      console.Error("the store holds no documents of " + review + " (refresh first)");
      return kExitBadInput;
    }
  }

  if (!force) {
    status = LeaveOutUnchanged(session, &targets);
    // Nothing left to push is a success. The command ends here, without the refresh even if one
    // was asked for.
    if (status != kExitOk || targets.empty()) return status;
  }
  const std::size_t messages = session.ui().MessageCount();
  const std::size_t mark = session.editor().ActionCount();
  session.progress().Count(ProgressReporter::Part::kCheckin, "pushing", "documents",
                           targets.size());
  // Pushing all documents in one call would include those just left out as unchanged, so it is
  // used just when the targets are the whole review. With three documents of which one is
  // unchanged, 2 is less than 3 and the two go one by one; with all three changed they go
  // together.
  if (!document.empty() || targets.size() < store.ItemsOf(review).size()) {
    // One by one: the named document, or those of the review left to push.
    for (const ItemView* item : targets) {
      fs::path path;
      session.DocumentPath(session.DisplayPath(item->localPath), &path);
      // The sync command works on the active document, so each one has to be made active before
      // its command is sent.
      session.ActivateDocument(Wide(path.generic_string()));
      session.Send(wn::command_names::SYNC_ACTIVE_DOC_CHANGES,
                   std::make_unique<wn::CUpdateReviewArgument>(Wide(review), Wide(item->id)),
                   review + ", " + item->id);
    }
  } else {
    // The item key of the file requests: any item of the review serves.
    session.Send(wn::command_names::FILTER_REVIEW_DATA,
                 std::make_unique<wn::CUpdateReviewArgument>(Wide(review), Wide(targets[0]->id)),
                 review);
    console.Trace("[host] RSComponent::SyncAllDocsChanges(\"Content Updated\")");
    session.component().SyncAllDocsChanges(kPushMessage);
    session.Pump();
  }
  session.progress().Clear();
  // Each item the service took shows one such message, so the count is compared with the number of
  // targets to find out how many failed.
  const std::size_t pushed = MessagesSince(session, messages, kItemUpdatedMessage);
  const std::vector<EditorAction> edits = session.editor().ActionsSince(mark);
  for (const ItemView* item : targets) {
    std::wstring version;
    // The version is asked from the service, not worked out from the old one. If the request fails
    // it is cleared, and neither the store nor the report mentions a version.
    if (wn::Client::instance().latestVersion(Wide(item->id), Wide(item->subjectId), version) !=
        200) {
      version.clear();
    }
    if (!version.empty()) RecordPushedVersion(session, *item, version);
    std::string moved;
    // The editor's log is searched for the reading of this document's anchors. If there are
    // several such actions, the last one decides the text.
    for (const EditorAction& action : edits) {
      if (action.command == Narrow(ed::command_names::GET_COMMENTS_IN_FILE) &&
          session.DisplayPath(Narrow(action.document)) == session.DisplayPath(item->localPath)) {
        moved =
            action.reported == 0 ? "no anchors to move" : action.detail + " sent to the service";
      }
    }
    console.Say(
        "Pushed " + session.DisplayPath(item->localPath) +
        (version.empty() ? std::string() : ": the service now holds version " + Narrow(version)) +
        (moved.empty() ? std::string() : "; " + moved) + ".");
  }
  if (pushed < targets.size()) {
    return ServiceFailure(console, std::to_string(targets.size() - pushed) + " of " +
                                       std::to_string(targets.size()) +
                                       " documents were not pushed");
  }
  if (refresh) return CmdRefresh(session, review);
  return kExitOk;
}

int CmdMerge(Session& session, const std::string& reviewId, bool refresh) {
  Console& console = session.console();
  if (!session.StoreExists()) {
    console.Error("there is no review store in " + session.projectFolder().string() + " yet");
    return kExitBadInput;
  }
  // Signed in, the merge's resolutions are also marked to be sent.
  int status = session.EnsureSignedIn();
  if (status != kExitOk) return status;
  const StoreView before = session.ReadStore();
  std::string review;
  status = PickReview(session, before, reviewId, &review);
  if (status != kExitOk) return status;

  // The merge takes a missing anchor as a deletion by the user. This pass over all items checks
  // first that each open annotation was placed at some time, and stops before the component is
  // called if one was not or if a document cannot be read.
  std::vector<std::string> unplaced;
  for (const ItemView* item : before.ItemsOf(review)) {
    fs::path path;
    std::string why;
    std::vector<anchors::Anchor> found;
    std::set<std::wstring> placed;
    if (!session.editor().ResolveDocument(Wide(item->localPath), L"", &path, &why) ||
        !session.editor().ReadAnchors(path, &found, &placed)) {
      console.Error("cannot read " + session.DisplayPath(item->localPath) +
                    (why.empty() ? std::string() : " (" + why + ")") + "; nothing was merged");
      return kExitFailed;
    }
    // An annotation counts as placed if its anchor is in the document now or its id is in the set
    // ReadAnchors filled. With anchor a1 found, a2 in the set and a3 in neither, a2 may be merged
    // as deleted, while an open a3 stops the merge.
    for (const anchors::Anchor& anchor : found) placed.insert(anchor.id);
    for (const AnnotationView& annotation : item->annotations) {
      if (!annotation.resolved && placed.count(Wide(annotation.id)) == 0) {
        unplaced.push_back(annotation.id + " (" + session.DisplayPath(item->localPath) + ")");
      }
    }
  }
  // An annotation the editor never placed is absent without having been
  // deleted; a merge would resolve it.
  if (!unplaced.empty()) {
    console.Error("merge refused: " + Join(unplaced) +
                  " were never placed in their documents, so their absence says nothing. The "
                  "editor places annotations when the component hands them over at a refresh; "
                  "this build of the component has not done so");
    return kExitFailed;
  }
  console.Trace("[host] RSComponent::MergeLocalChanges(" + review + ")");
  const bool merged = session.component().MergeLocalChanges(Wide(review));
  session.Pump();
  // Asked before merged is looked at, so a store that could not be written is reported as such and
  // not as documents that could not be read.
  status = session.NotStored("the merge's resolutions");
  if (status != kExitOk) return status;
  if (!merged) {
    console.Error("the merge did not run: the editor could not read every document of " + review);
    return kExitFailed;
  }
  const StoreView after = session.ReadStore();
  const AnnotationIndex afterById(after);
  std::size_t resolved = 0;
  // The earlier snapshot says which annotations were open and the later one which are resolved
  // now. Just those that changed from open to resolved are reported; ones resolved before, or gone
  // from the store, are passed over.
  for (const ItemView* item : before.ItemsOf(review)) {
    for (const AnnotationView& annotation : item->annotations) {
      const AnnotationView* now = afterById.Find(annotation.id, nullptr);
      if (annotation.resolved || now == nullptr || !now->resolved) continue;
      ++resolved;
      console.Say("Resolved " + annotation.id + " (" + annotation.type + " by " +
                  annotation.author + " in " + session.DisplayPath(item->localPath) +
                  "): its anchor is gone" +
                  (now->dirty ? "; not yet sent (refresh sends it)."
                              : ", but only in the store: the component did not mark it to be "
                                "sent, so the service will not learn of it."));
    }
  }
  if (resolved == 0) {
    console.Say("Every open annotation of " + review +
                " still has its anchor; nothing to resolve.");
  }
  if (refresh) return CmdRefresh(session, review);
  return kExitOk;
}

int CmdWatch(Session& session, const std::string& reviewId, long long count,
             long long timeoutSeconds) {
  Console& console = session.console();
  int status = session.EnsureSignedIn();
  if (status != kExitOk) return status;
  const StoreView store = session.ReadStore();
  std::string review;
  status = PickReview(session, store, reviewId, &review);
  if (status != kExitOk) return status;
  const std::vector<const ItemView*> items = store.ItemsOf(review);
  // Tells the component which review is in view. The item id is empty if the store holds no
  // documents of the review yet.
  session.Send(wn::command_names::FILTER_REVIEW_DATA,
               std::make_unique<wn::CUpdateReviewArgument>(
                   Wide(review), items.empty() ? std::wstring() : Wide(items[0]->id)),
               review);
  console.Say("Watching review " + review +
              " for reviewers' changes; the component checks the service about every ten "
              "seconds. " +
              (count > 0 ? "Stops after " +
                               Plural(static_cast<std::size_t>(count), "refresh", "refreshes") +
                               " or at Ctrl-C."
                         : std::string("Ctrl-C stops.")) +
              (timeoutSeconds > 0
                   ? " Gives up after " + std::to_string(timeoutSeconds) + " s without a change."
                   : std::string()));
  InstallStopHandler();
  // RefreshNeeded() is used as a running count of notices. Starting from its present value means
  // that notices from before the watch do not cause a refresh.
  int handled = session.panel().RefreshNeeded();
  long long refreshes = 0;
  auto quietSince = std::chrono::steady_clock::now();
  // A refresh that fails is reported and watching goes on; the command then
  // ends with the latest failure's code.
  int failed = kExitOk;
  // A count of 0 means no limit. Failed refreshes count too, so with a count of 2 the watch ends
  // after two attempts whatever their results.
  while (!StopRequested() && (count == 0 || refreshes < count)) {
    session.Pump();
    // The steady clock keeps the timeout right when the system time is changed. Running out of
    // time is not a failure in itself: the exit code is still that of the latest failed refresh,
    // or kExitOk.
    if (timeoutSeconds > 0 &&
        std::chrono::steady_clock::now() - quietSince >= std::chrono::seconds(timeoutSeconds)) {
      console.Say("No change for " + std::to_string(timeoutSeconds) + " s; stopping.");
      break;
    }
    if (session.panel().RefreshNeeded() > handled) {
      quietSince = std::chrono::steady_clock::now();
      // Read before the refresh, so a notice that arrives while it runs leads to another one.
      // Notices that came together are handled at once: if the count went from 3 to 5, one refresh
      // covers both.
      handled = session.panel().RefreshNeeded();
      console.Say("[" + NowText() + "] The service holds changes to " + review + "; refreshing.");
      Console::Indent indent(console);
      const int refreshed = CmdRefresh(session, review);
      if (refreshed != kExitOk) failed = refreshed;
      ++refreshes;
      // Goes round again without the pause, so a notice that came during the refresh is handled
      // right away.
      continue;
    }
    std::this_thread::sleep_for(kLoopStep);
  }
  console.Say("Stopped watching after " +
              Plural(static_cast<std::size_t>(refreshes), "refresh", "refreshes") + ".");
  return failed;
}

int RunServe(const CommandLine& line, Console& console) {
  vz::service::ServiceOptions options;
  options.port = static_cast<std::uint16_t>(line.Number("port", 0));
  options.host = line.Value("host", options.host);
  options.data_file = line.Value("data");
  // The option gives the name of an environment variable, not the token itself. A variable that is
  // unset and one that is empty are both refused before the service is created.
  const std::string tokenVariable = line.Value("token-env", wn::kTokenVariable);
  const char* token = std::getenv(tokenVariable.c_str());
  if (token == nullptr || *token == '\0') {
    console.Error("the environment variable " + tokenVariable +
                  " holds no access token; set it to the token the host signs in with");
    return kExitUsage;
  }
  options.token = token;
  // The callback keeps a reference to the console. That holds because the console belongs to the
  // caller and outlives the service, which is local to this function.
  options.on_reviewer_links = [&console](const std::vector<vz::service::ReviewerLink>& links) {
    PrintReviewerLinks(console, links);
  };
  vz::service::LocalService service(options);
  std::string error;
  if (!service.Start(&error)) {
    console.Error("the review service did not start: " + error);
    return kExitFailed;
  }
  InstallStopHandler();
  console.Say("Local review service listening on " + service.base_url());
  {
    Console::Indent indent(console);
    console.Say(options.data_file.empty() ? std::string("State kept in memory only (no --data).")
                                          : "State saved to " + options.data_file + ".");
    console.Say("Point the host at it with --service " + service.base_url() +
                ", or put WendrelPath=" + service.base_url() +
                " in section [Common] of its settings file.");
    // "review/" is appended directly, so base_url() has to end in a slash for this address to be
    // right.
    console.Say("Reviewers work at " + service.base_url() +
                "review/ with the link printed for them when a review is sent to them.");
    console.Say("Stop with Ctrl-C.");
  }
  // The links handed out at the start are printed here; later ones come through the callback set
  // above.
  PrintReviewerLinks(console, service.IssueReviewerLinks());
  while (!StopRequested()) std::this_thread::sleep_for(kLoopStep);
  service.Stop();
  console.Say("Stopped.");
  return kExitOk;
}

int Main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err,
         std::istream& input, bool interactive, bool outIsTerminal) {
  Console console(out, err, outIsTerminal);
  const ParseResult parsed = ParseCommandLine(argv);
  if (!parsed.ok) {
    console.Error(parsed.error);
    return kExitUsage;
  }
  const CommandLine& line = parsed.line;
  // Help is answered before a session or handler is involved, so it works without a project. With
  // no command, or one the table does not have, the overview is printed.
  if (line.help) {
    const CommandDef* command = FindCommand(line.command);
    out << (command == nullptr ? OverviewText() : CommandHelpText(*command));
    return kExitOk;
  }
  console.SetVerbose(line.Has("verbose"));
  // --json switches quiet mode on as well, whether or not --quiet is given.
  console.SetQuiet(line.Has("quiet") || line.Has("json"));
  console.SetColour(Console::ColourWanted(outIsTerminal));
  if (line.version) {
    out << VersionText() << "\n";
    return kExitOk;
  }
  // Writing to a closed pipe or connection would otherwise end the process by signal. Ignored, the
  // write fails with EPIPE and can be handled as an error.
  signal(SIGPIPE, SIG_IGN);
  try {
    const CommandDef* command = FindCommand(line.command);
    if (command == nullptr || command->handler == nullptr) {
      console.Error("the command '" + line.command + "' has no handler");
      return kExitFailed;
    }
    // The session pointer starts as null. Commands with usesProject false run at once and must not
    // use it; for the others it is set after the session has been opened.
    Invocation run{line, console, out, outIsTerminal, nullptr};
    if (!command->usesProject) return command->handler(run);

    SessionOptions options;
    options.projectFolder = line.Value("project");
    options.serviceUrl = line.Value("service");
    options.assumeYes = line.Has("yes");
    options.interactive = interactive;
    Session session(console, input, options);
    int status = session.Open();
    if (status != kExitOk) return status;
    // Forgets failures noted up to now, including while the session was opened, so that the
    // NotStored calls of the command and the one below speak of this command's own writes.
    rs::cache::ClearStoreFailure();
    run.session = &session;
    status = command->handler(run);
    // Whatever the command said, a change the store did not take is not a
    // success.
    if (status == kExitOk) status = session.NotStored("a change of this " + line.command);
    // Reached after every handler that returns, whatever its status. A failed Open() returns
    // before this, and an exception goes to the handler below.
    session.Close();
    return status;
  } catch (const std::exception& error) {
    // Exceptions from opening the session or running a command end here as a message and
    // kExitFailed, so they do not leave Main and terminate the process.
    console.Error(std::string("unexpected failure: ") + error.what());
    return kExitFailed;
  }
}

}  // namespace vzhost

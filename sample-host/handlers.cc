/*
 * Turns a parsed command line into the arguments of one command function and passes that
 * function's exit status back. The serve, demo, reviewer and completion handlers leave run.session
 * alone; the others dereference it without a test, so it must be open before they run. Start,
 * refresh and push also build a JSON report here: they run the command, read the store again
 * afterwards and print what it now holds, but only when the command ended with kExitOk.
 */
#include "sample-host/handlers.h"

#include <filesystem>
#include <string>
#include <vector>

#include "sample-host/commands.h"
#include "sample-host/completion.h"
#include "sample-host/reviewer_command.h"
#include "sample-host/session.h"
#include "sample-host/store_report.h"

namespace vzhost {

namespace {

// The first positional argument, or an empty string when there is none, so the command function
// has to deal with a missing argument.
std::string First(const Invocation& run) {
  return run.line.args.empty() ? std::string() : run.line.args[0];
}

// Joins the arguments after the first with single spaces, so a reply needs no quotes: the
// arguments "a7", "looks", "good" give "looks good". With fewer than two arguments the result is
// empty.
std::string Rest(const Invocation& run) {
  std::string text;
  for (std::size_t i = 1; i < run.line.args.size(); ++i) {
    if (i > 1) text += " ";
    text += run.line.args[i];
  }
  return text;
}

using web::json::value;

bool Json(const Invocation& run) { return run.line.Has("json"); }

// Borrows the items: the pointers lead into a StoreView that must outlive this call.
value Documents(Session& session, const std::vector<const ItemView*>& items) {
  value documents = value::array();
  for (const ItemView* item : items) {
    value document = value::object();
    document["id"] = value::string(item->id);
    document["path"] = value::string(session.DisplayPath(item->localPath));
    document["version"] = value::string(item->version);
    // Assigning at index size() appends, since a cpprest array grows to hold the index written.
    documents[documents.size()] = document;
  }
  return documents;
}

void Print(Invocation& run, const value& node) { run.console.Data(node.serialize()); }

}  // namespace

int HandleServe(Invocation& run) { return RunServe(run.line, run.console); }

int HandleDemo(Invocation& run) { return RunDemo(run.line, run.out, run.outIsTerminal); }

int HandleReviewer(Invocation& run) { return RunReviewer(run.line, run.console); }

int HandleStart(Invocation& run) {
  std::string review;
  // CmdStart fills review with the id of the review it made; the report below looks the review up
  // by that id.
  const int status = CmdStart(*run.session, run.line.args, run.line.Values("reviewer"),
                              run.line.Value("description"), &review);
  if (status != kExitOk || !Json(run)) return status;
  const StoreView store = run.session->ReadStore();
  const ReviewView* found = store.FindReview(review);
  value root = value::object();
  root["review"] = value::string(review);
  // A review that the fresh view lacks gives an empty description instead of a null dereference.
  root["description"] = value::string(found != nullptr ? found->description : "");
  root["documents"] = Documents(*run.session, store.ItemsOf(review));
  Print(run, root);
  return status;
}

int HandleRefresh(Invocation& run) {
  Session& session = *run.session;
  // Only the JSON report compares with what was stored before.
  const StoreView before = Json(run) ? session.ReadStore() : StoreView();
  // The earlier view has to be read before this call, which changes the store; read later, it
  // would hold the new annotations too and "new" would stay empty.
  const int status = CmdRefresh(session, First(run));
  if (status != kExitOk || !Json(run)) return status;
  const StoreView after = session.ReadStore();
  std::vector<std::string> ids;
  // A named review gives a report of one entry; without a name, the reviews stored after the
  // refresh are reported, so one that the refresh brought in is included.
  if (!First(run).empty()) {
    ids.push_back(First(run));
  } else {
    for (const ReviewView& review : after.reviews) ids.push_back(review.id);
  }
  const AnnotationIndex known(before);
  value reviews = value::array();
  for (const std::string& id : ids) {
    std::uint64_t annotations = 0;
    std::uint64_t open = 0;
    std::uint64_t replies = 0;
    value news = value::array();
    const std::vector<const ItemView*> items = after.ItemsOf(id);
    for (const ItemView* item : items) {
      for (const AnnotationView& annotation : item->annotations) {
        ++annotations;
        if (!annotation.resolved) ++open;
        replies += annotation.comments.size();
        // An annotation is new when its id is missing from the earlier view. With a1 and a2 stored
        // before and a1, a2 and a3 now, "annotations" is 3 and "new" is ["a3"].
        if (known.Find(annotation.id, nullptr) == nullptr) {
          news[news.size()] = value::string(annotation.id);
        }
      }
    }
    value review = value::object();
    review["id"] = value::string(id);
    review["documents"] = value::number(static_cast<std::uint64_t>(items.size()));
    review["annotations"] = value::number(annotations);
    review["open"] = value::number(open);
    review["replies"] = value::number(replies);
    review["new"] = news;
    review["unsent"] = value::number(static_cast<std::uint64_t>(after.UnsentCount(id)));
    reviews[reviews.size()] = review;
  }
  value root = value::object();
  root["reviews"] = reviews;
  // Counted without a review id, so this total is not narrowed to the review named on the command
  // line, unlike the count in each entry.
  root["unsent"] = value::number(static_cast<std::uint64_t>(after.UnsentCount()));
  Print(run, root);
  return status;
}

int HandleList(Invocation& run) {
  ListFilter filter;
  filter.review = run.line.Value("review");
  filter.document = run.line.Value("document");
  filter.open = run.line.Has("open");
  filter.resolved = run.line.Has("resolved");
  filter.unsent = run.line.Has("unsent");
  return CmdList(*run.session, filter, run.line.Has("json"));
}

int HandleShow(Invocation& run) { return CmdShow(*run.session, First(run), run.line.Has("json")); }

int HandleReply(Invocation& run) {
  return CmdReply(*run.session, First(run), Rest(run), run.line.Has("refresh"));
}

int HandleResolve(Invocation& run) {
  return CmdResolve(*run.session, First(run), run.line.Has("refresh"));
}

int HandleAccept(Invocation& run) {
  return CmdAccept(*run.session, First(run), run.line.Has("refresh"));
}

int HandleReject(Invocation& run) {
  return CmdReject(*run.session, First(run), run.line.Has("refresh"));
}

int HandleSelect(Invocation& run) { return CmdSelect(*run.session, First(run)); }

int HandlePush(Invocation& run) {
  Session& session = *run.session;
  // Read before the push, since the report finds out what was pushed by comparing versions across
  // it.
  const StoreView before = session.ReadStore();
  // With --all the document argument is passed as empty even if one was given, and the report
  // below ignores it in the same way.
  const int status =
      CmdPush(session, run.line.Value("review"), run.line.Has("all") ? std::string() : First(run),
              run.line.Has("refresh"), run.line.Has("force"));
  if (status != kExitOk || !Json(run)) return status;
  // The documents the push was about, each with the version the store now
  // holds and whether this push made it.
  const StoreView after = session.ReadStore();
  // Brings the named document to the form DisplayPath is compared with below: relative to the
  // project folder, with forward slashes. It stays empty when no single document was asked for or
  // its path was not found.
  std::string relative;
  std::filesystem::path path;
  if (!run.line.Has("all") && session.DocumentPath(First(run), &path)) {
    relative = path.lexically_relative(session.projectFolder()).generic_string();
  }
  std::string review = run.line.Value("review");
  // With neither a review nor a document to filter by, the report is limited to the review of the
  // first stored item. The test for empty items guards the index.
  if (review.empty() && relative.empty() && !after.items.empty()) {
    review = after.items[0].reviewId;  // the project's only review, or the push failed
  }
  value documents = value::array();
  for (const ItemView& item : after.items) {
    if (!review.empty() && item.reviewId != review) continue;
    if (!relative.empty() && session.DisplayPath(item.localPath) != relative) continue;
    // Stays null for an item the store did not hold before the push; such an item counts as
    // pushed.
    const ItemView* old = nullptr;
    for (const ItemView& candidate : before.items) {
      if (candidate.id == item.id) old = &candidate;
    }
    value document = value::object();
    document["id"] = value::string(item.id);
    document["review"] = value::string(item.reviewId);
    document["path"] = value::string(session.DisplayPath(item.localPath));
    document["version"] = value::string(item.version);
    // An item that had version "3" before and has "4" now gives true; one still at "3" gives
    // false.
    document["pushed"] = value::boolean(old == nullptr || old->version != item.version);
    documents[documents.size()] = document;
  }
  value root = value::object();
  root["documents"] = documents;
  Print(run, root);
  return status;
}

int HandleMerge(Invocation& run) {
  return CmdMerge(*run.session, First(run), run.line.Has("refresh"));
}

int HandleWatch(Invocation& run) {
  const long long count = run.line.Number("count", 0);
  // The default timeout depends on count: kWatchDefaultTimeout when a positive count is given,
  // else 0. A --timeout on the command line replaces either default.
  const long long timeout = run.line.Number("timeout", count > 0 ? kWatchDefaultTimeout : 0);
  return CmdWatch(*run.session, First(run), count, timeout);
}

int HandleExport(Invocation& run) {
  return CmdExport(*run.session, First(run), run.line.Value("output"));
}

int HandleCompletion(Invocation& run) {
  // No argument means bash. Another shell's name is a usage error, and nothing is then written to
  // run.out.
  const std::string shell = First(run);
  if (!shell.empty() && shell != "bash") {
    run.console.Error("completion is made for bash only, not '" + shell + "'");
    return kExitUsage;
  }
  run.out << BashCompletionScript();
  return kExitOk;
}

}  // namespace vzhost

/*
 * Carries out the reviewer actions list, annotate and reply against the review service over HTTP.
 * RunReviewer checks the arguments, splits the link from the environment into a base address and a
 * key, and hands a ReviewerClient made of the two to one action. An action compares the status of
 * each answer with the one it expects and gives anything else to Failed, which turns it into a
 * message and an exit code. Annotate has the longest path: it finds the one matching review item,
 * fetches its document, locates the quote and posts a bookmark for it. PrintReviewerLinks stands
 * apart and only prints.
 */
#include "sample-host/reviewer_command.h"

#include <cpprest/asyncrt_utils.h>
#include <cpprest/http_client.h>

#include <cstdlib>
#include <optional>

#include "platform/framework/json_member.h"
#include "platform/framework/json_parse.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/zuredid.h"

namespace vzhost {

namespace {

using web::json::value;

OptionDef TextOption(std::string name, std::string valueName, std::string help) {
  return OptionDef{std::move(name), '\0', ValueKind::kText, std::move(valueName), std::move(help)};
}

// Joins whichever name parts are present and falls back to the id when both are empty: "Ann" and
// "Lee" give "Ann Lee", "Lee" alone gives "Lee" without a leading space.
std::string NameOf(const value& user) {
  std::string name = fw::StringMember(user, "first_name");
  const std::string last = fw::StringMember(user, "last_name");
  if (!last.empty()) name += (name.empty() ? "" : " ") + last;
  return name.empty() ? fw::StringMember(user, "id") : name;
}

// Percent-encodes an id so that it stays a single path segment: "a/b" becomes "a%2Fb" and cannot
// add a level to the request path.
std::string Encode(const std::string& segment) { return web::uri::encode_data_string(segment); }

// The service address and the credential of a reviewer link
// ("http://host:port/review/#key=...&review=...").
bool ParseLink(const std::string& link, std::string* base, std::string* key) {
  const std::size_t page = link.find("/review/");
  const std::size_t hash = link.find('#');
  if (page == std::string::npos || hash == std::string::npos || hash < page) return false;
  *base = link.substr(0, page + 1);
  const std::string fragment = link.substr(hash + 1);
  std::size_t start = 0;
  // The bound is <= so that an empty fragment still gets one pass. The last pair has no '&', so
  // amp becomes the fragment's size and start moves one past it, which ends the loop. If "key="
  // occurs twice, the last one wins.
  while (start <= fragment.size()) {
    std::size_t amp = fragment.find('&', start);
    if (amp == std::string::npos) amp = fragment.size();
    const std::string pair = fragment.substr(start, amp - start);
    if (pair.rfind("key=", 0) == 0) *key = pair.substr(4);
    start = amp + 1;
  }
  // The prefix test accepts http and https alike, and drops a link without a scheme before a
  // client is built on it.
  return !key->empty() && base->rfind("http", 0) == 0;
}

// The result of one call. The body is null when the service sent no text or text that is not JSON,
// so readers check the status first and then the type of each member they use.
struct Answer {
  unsigned status = 0;  // 0: the service could not be reached
  value body;
  std::string message() const {
    const std::string text = fw::StringMember(body, "message");
    // Prefers the service's own words. Without them a status of 500 reads "the service answered
    // 500".
    return text.empty() ? "the service answered " + std::to_string(status) : text;
  }
};

class ReviewerClient {
 public:
  ReviewerClient(std::string base, std::string key)
      : base_(std::move(base)), key_(std::move(key)) {}

  // Blocks until the whole answer is read and reports failures through the status instead of
  // throwing. An HTTP error such as 404 is an ordinary answer with its status kept; an exception
  // becomes status 0.
  Answer Call(const std::string& method, const std::string& path,
              const std::optional<value>& body = std::nullopt) const {
    Answer answer;
    try {
      // A client per call: a reused connection that the service closed would
      // make cpprestsdk send a write a second time.
      web::http::client::http_client_config config;
      config.set_timeout(std::chrono::seconds(30));
      web::http::client::http_client client(base_, config);
      web::http::http_request request(method);
      request.set_request_uri(path);
      request.headers().add("Authorization", "Bearer " + key_);
      if (body) request.set_body(*body);
      web::http::http_response response = client.request(request).get();
      answer.status = response.status_code();
      // Passing true makes cpprestsdk ignore the content type, so an error page in another format
      // is still read instead of throwing. Text that does not parse leaves the status as it is and
      // resets the body to null, which also drops anything a partial parse may have left.
      const std::string text = response.extract_utf8string(true).get();
      if (!text.empty() && !fw::ParseJson(text, &answer.body)) answer.body = value();
    } catch (const std::exception&) {
      // The status may already hold the service's code when reading the body throws, for instance
      // on a connection cut halfway. Setting it back to 0 keeps a half-read answer from passing
      // for a success.
      answer.status = 0;
    }
    return answer;
  }

 private:
  std::string base_;
  std::string key_;
};

// Callers come here with whatever status they did not expect, so even a 200 where 201 was due ends
// as kExitFailed. A 404 counts as bad input because the paths are built from ids, among them the
// annotation id the user typed.
int Failed(Console& console, const Answer& answer, const std::string& what) {
  if (answer.status == 0) {
    console.Error(what + ": the review service cannot be reached");
    return kExitUnreachable;
  }
  if (answer.status == 401) {
    console.Error(what + ": the reviewer link is not (or no longer) valid");
    return kExitSignIn;
  }
  console.Error(what + ": " + answer.message());
  return answer.status == 404 ? kExitBadInput : kExitFailed;
}

// Holds its own copies of both JSON values, so a match stays valid apart from the answer it was
// found in. The review is kept beside the item for the closing message of Annotate.
struct Found {
  value review;
  value item;
};

// The review items whose document, label or id is `document`.
std::vector<Found> FindItems(const value& me, const std::string& document,
                             const std::string& review_id) {
  // An item that matches by more than one of its three names is added once, while the same
  // document in two reviews gives two entries. Annotate depends on that to tell an ambiguous name
  // from a clear one. An empty review_id searches all reviews.
  std::vector<Found> found;
  const value& reviews = fw::MemberOrNull(me, "reviews");
  if (!reviews.is_array()) return found;
  for (const value& review : reviews.as_array()) {
    if (!review_id.empty() && fw::StringMember(review, "id") != review_id) continue;
    const value& items = fw::MemberOrNull(review, "items");
    if (!items.is_array()) continue;
    for (const value& item : items.as_array()) {
      if (fw::StringMember(item, "path") == document || fw::StringMember(item, "id") == document ||
          fw::StringMember(fw::MemberOrNull(item, "data"), "file_label") == document) {
        found.push_back({review, item});
      }
    }
  }
  return found;
}

int List(const ReviewerClient& client, Console& console) {
  const Answer me = client.Call("GET", "/page/v1/me");
  if (me.status != 200) return Failed(console, me, "the reviews could not be read");
  console.Say("Reviewing as " + NameOf(fw::MemberOrNull(me.body, "user")) + ".");
  const value& reviews = fw::MemberOrNull(me.body, "reviews");
  if (!reviews.is_array() || reviews.as_array().size() == 0) {
    console.Say("No review has been sent to you.");
    return kExitOk;
  }
  for (const value& review : reviews.as_array()) {
    // The type is tested first because as_bool throws on a value that is not a boolean; a missing
    // or null flag therefore counts as not completed.
    const bool completed = fw::MemberOrNull(review, "completed").is_boolean() &&
                           fw::MemberOrNull(review, "completed").as_bool();
    console.Say(fw::StringMember(review, "id") + "  " + fw::StringMember(review, "description") +
                (completed ? "  (completed)" : ""));
    // Lives until this review's turn of the loop ends, including when the continue below cuts the
    // turn short. The deeper levels nest the same way for items and annotations.
    Console::Indent in_review(console);
    const value& items = fw::MemberOrNull(review, "items");
    if (!items.is_array()) continue;
    for (const value& item : items.as_array()) {
      console.Say(fw::StringMember(item, "id") + "  " + fw::StringMember(item, "path") +
                  "  (version " + fw::StringMember(item, "latest_version") + ")");
      Console::Indent in_item(console);
      const value& annotations = fw::MemberOrNull(item, "annotations");
      if (!annotations.is_array()) continue;
      for (const value& a : annotations.as_array()) {
        const bool resolved = fw::MemberOrNull(a, "resolved").is_boolean() &&
                              fw::MemberOrNull(a, "resolved").as_bool();
        console.Say(fw::StringMember(a, "id") + "  " + fw::StringMember(a, "type") + "  \"" +
                    fw::StringMember(fw::MemberOrNull(a, "data"), "quote") + "\" -> \"" +
                    fw::StringMember(a, "text") + "\"  by " +
                    NameOf(fw::MemberOrNull(a, "created_by")) + (resolved ? "  (resolved)" : ""));
        Console::Indent in_thread(console);
        const value& comments = fw::MemberOrNull(a, "comments");
        if (!comments.is_array()) continue;
        for (const value& c : comments.as_array()) {
          console.Say(fw::StringMember(c, "id") + "  " + NameOf(fw::MemberOrNull(c, "created_by")) +
                      ": " + fw::StringMember(c, "text"));
        }
      }
    }
  }
  return kExitOk;
}

// Works from cheap checks to the write: options first, then two reads from the service, then the
// search in the text. The POST comes last, so any earlier return leaves the review without a new
// annotation. The arguments at 1 and 2 exist because RunReviewer lets annotate through only with a
// count of 3.
int Annotate(const ReviewerClient& client, Console& console, const CommandLine& line) {
  const std::string document = line.args[1];
  const std::string quote = line.args[2];
  const std::string kind = line.Value("kind", "comment");
  const std::string text = line.Value("text");
  if (kind != "comment" && kind != "replace" && kind != "remove" && kind != "insert") {
    console.Error("--kind must be comment, replace, remove or insert");
    return kExitUsage;
  }
  // A removal is complete without words, while the other kinds would have nothing to say, to put
  // in place or to insert.
  if (text.empty() && kind != "remove") {
    console.Error("--text is needed for a " + kind);
    return kExitUsage;
  }
  const Answer me = client.Call("GET", "/page/v1/me");
  if (me.status != 200) return Failed(console, me, "the reviews could not be read");
  const std::vector<Found> items = FindItems(me.body, document, line.Value("review"));
  if (items.empty()) {
    console.Error("no review sent to you has the document " + document);
    return kExitBadInput;
  }
  if (items.size() > 1) {
    console.Error("several reviews have the document " + document + "; name one with --review");
    return kExitAmbiguous;
  }
  const std::string item_id = fw::StringMember(items[0].item, "id");
  const Answer content =
      client.Call("GET", "/page/v1/review-items/" + Encode(item_id) + "/content");
  if (content.status != 200) return Failed(console, content, "the document could not be read");
  std::string bytes;
  // from_base64 throws on malformed input, and the exception is turned into an exit code here.
  try {
    const std::vector<unsigned char> raw =
        utility::conversions::from_base64(fw::StringMember(content.body, "content"));
    bytes.assign(raw.begin(), raw.end());
  } catch (const std::exception&) {
    console.Error("the service sent a document that is not base64");
    return kExitFailed;
  }
  ZUREDID::CDocumentText doc;
  if (!doc.Load(bytes)) {
    console.Error("the document " + document + " cannot be read as HTML");
    return kExitFailed;
  }
  // Every place where the quote stands with the given context around it.
  const std::wstring& all = doc.Text();
  const std::wstring q = fw::FromUtf8(quote);
  const std::wstring prefix = fw::FromUtf8(line.Value("prefix"));
  const std::wstring suffix = fw::FromUtf8(line.Value("suffix"));
  // An empty quote would match at every position of the text, so it is refused before the search.
  if (q.empty()) {
    console.Error("the quote is empty");
    return kExitUsage;
  }
  std::vector<std::size_t> hits;
  // Moving on by one rather than by the quote's length also finds overlapping matches: "aa" in
  // "aaa" hits at 0 and 1 and is reported as ambiguous.
  for (std::size_t at = all.find(q); at != std::wstring::npos; at = all.find(q, at + 1)) {
    // The size test comes first because the subtraction would wrap around for a hit nearer to the
    // start than the prefix is long, and compare throws on a position past the end. An empty
    // prefix or suffix fits everywhere.
    const bool before =
        at >= prefix.size() && all.compare(at - prefix.size(), prefix.size(), prefix) == 0;
    const bool after = all.compare(at + q.size(), suffix.size(), suffix) == 0;
    if (before && after) hits.push_back(at);
  }
  // In "a cat, a cat." the quote "cat" hits at 2 and 9 and is refused. With the suffix "." only 9
  // remains, and the range runs from 9 to 12.
  if (hits.size() != 1) {
    console.Error(hits.empty() ? "the quote does not stand in " + document + " (with that context)"
                               : "the quote stands " + std::to_string(hits.size()) + " times in " +
                                     document + "; pick one with --prefix or --suffix");
    return kExitFailed;
  }
  // An insertion goes right after the quote.
  std::size_t start = hits[0];
  std::size_t end = hits[0] + q.size();
  // Both ends now have the same offset, 12 in a text where the quote covers 9 to 12, so the
  // bookmark spans no text. The quote is sent empty to match.
  if (kind == "insert") start = end;
  ZUREDID::Bookmark first;
  ZUREDID::Bookmark last;
  if (!doc.BookmarkAt(start, ZUREDID::BoundarySide::kStart, &first) ||
      !doc.BookmarkAt(end, ZUREDID::BoundarySide::kEnd, &last)) {
    console.Error("no bookmark for that place");
    return kExitFailed;
  }
  auto path = [](const std::vector<std::int32_t>& data) {
    value list = value::array();
    // The JSON array starts empty and grows as each index is assigned, so an empty list of numbers
    // is sent as [] and not as null.
    for (std::size_t i = 0; i < data.size(); ++i) list[i] = value::number(data[i]);
    return list;
  };
  value bookmark = value::object();
  bookmark["start_data"] = path(first.data);
  bookmark["start_offset"] = value::number(first.offset);
  bookmark["end_data"] = path(last.data);
  bookmark["end_offset"] = value::number(last.offset);
  value body = value::object();
  body["type"] = value::string(kind);
  body["text"] = value::string(text);
  body["quote"] = value::string(kind == "insert" ? std::string() : quote);
  body["bookmark"] = bookmark;
  const Answer added =
      client.Call("POST", "/page/v1/review-items/" + Encode(item_id) + "/annotations", body);
  if (added.status != 201) return Failed(console, added, "the annotation was not added");
  console.Say("Added " + fw::StringMember(added.body, "id") + " (" + kind + ") to " +
              fw::StringMember(items[0].item, "path") + " in " +
              fw::StringMember(items[0].review, "id") + ".");
  return kExitOk;
}

int Reply(const ReviewerClient& client, Console& console, const CommandLine& line) {
  const std::string annotation = line.args[1];
  std::string text;
  // Puts the shell's separate words back together with single spaces: reply A1 looks good sends
  // "looks good". RunReviewer guarantees at least one word.
  for (std::size_t i = 2; i < line.args.size(); ++i) text += (i > 2 ? " " : "") + line.args[i];
  value body = value::object();
  body["text"] = value::string(text);
  const Answer added =
      client.Call("POST", "/page/v1/annotations/" + Encode(annotation) + "/comments", body);
  if (added.status != 201) return Failed(console, added, "the reply was not added");
  console.Say("Added reply " + fw::StringMember(added.body, "id") + " to " + annotation + ".");
  return kExitOk;
}

}  // namespace

CommandDef ReviewerCommandDef() {
  CommandDef def;
  def.name = "reviewer";
  def.summary = "act as a reviewer: list reviews, annotate by quote, reply";
  def.arguments = "list|annotate|reply [ARGUMENTS...]";
  // These bounds only secure args[0] and leave room for a reply of many words. RunReviewer checks
  // the exact count for each action.
  def.minArgs = 1;
  def.maxArgs = -1;
  def.options = {
      TextOption("kind", "KIND", "annotate: comment (default), replace, remove or insert"),
      TextOption("text", "TEXT",
                 "annotate: the comment, the replacement or the text to insert (optional for "
                 "remove)"),
      TextOption("prefix", "TEXT", "annotate: text that stands right before the quote"),
      TextOption("suffix", "TEXT", "annotate: text that stands right after the quote"),
      TextOption("review", "ID", "annotate: the review, when several have the document"),
      TextOption("link-env", "NAME",
                 std::string("environment variable holding the reviewer's link (default ") +
                     kReviewerLinkVariable + ")"),
  };
  def.details =
      "  reviewer list                          the reviews sent to you, with ids\n"
      "  reviewer annotate DOCUMENT QUOTE       add an annotation at QUOTE\n"
      "  reviewer reply ANNOTATION_ID TEXT...   reply to an annotation\n"
      "Acts as the reviewer whose link (printed by serve) is in the environment, never\n"
      "on the command line. DOCUMENT is the document's path in the review (as list\n"
      "shows it), its label or its review item id. QUOTE must stand exactly once in the\n"
      "document's text (use --prefix/--suffix to pick one place); an insertion goes\n"
      "right after QUOTE.";
  def.usesProject = false;
  return def;
}

int RunReviewer(const CommandLine& line, Console& console) {
  const std::string action = line.args[0];
  const std::size_t count = line.args.size();
  // The counts include the action itself, so annotate with DOCUMENT and QUOTE makes 3. Both
  // actions that follow index into args without checks of their own and rely on this test.
  if (!((action == "list" && count == 1) || (action == "annotate" && count == 3) ||
        (action == "reply" && count >= 3))) {
    console.Error(
        "usage: reviewer list | reviewer annotate DOCUMENT QUOTE [--kind KIND] "
        "[--text TEXT] | reviewer reply ANNOTATION_ID TEXT...");
    return kExitUsage;
  }
  const std::string variable = line.Value("link-env", kReviewerLinkVariable);
  const char* link = std::getenv(variable.c_str());
  std::string base;
  std::string key;
  // getenv returns null for an unset variable, which must be caught before the pointer becomes a
  // string. The message names the variable but leaves out its content, since the link contains the
  // key.
  if (link == nullptr || !ParseLink(link, &base, &key)) {
    console.Error("the environment variable " + variable +
                  " holds no reviewer link; set it to the link serve printed for you");
    return kExitUsage;
  }
  const ReviewerClient client(base, key);
  if (action == "list") return List(client, console);
  if (action == "annotate") return Annotate(client, console, line);
  return Reply(client, console, line);
}

void PrintReviewerLinks(Console& console, const std::vector<vz::service::ReviewerLink>& links) {
  std::string review;
  // Expects the links of one review to stand next to each other, because a heading is printed
  // whenever the id differs from the previous link's. The order r1, r1, r2 gives two headings,
  // while r1, r2, r1 would give three.
  for (const vz::service::ReviewerLink& link : links) {
    if (link.review_id != review) {
      review = link.review_id;
      console.Say("Review " + review +
                  (link.review_description.empty() ? "" : " \"" + link.review_description + "\"") +
                  ": each reviewer opens their own link (it signs them in):");
    }
    Console::Indent indent(console);
    console.Say(link.reviewer_name + " (" + link.reviewer_id + "): " + link.url);
  }
}

}  // namespace vzhost

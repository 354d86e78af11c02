#include "service_state.h"

#include <cpprest/asyncrt_utils.h>

#include <ctime>
#include <exception>
#include <limits>

#include "input_check.h"
#include "platform/framework/clock.h"
#include "platform/framework/json_member.h"
#include "platform/framework/json_parse.h"
#include "protocol_keys.h"

namespace vz {
namespace service {

namespace k = keys;
using web::json::value;

namespace {

constexpr int kFormat = 1;
constexpr std::size_t kMaxKeyLength = 200;

std::string NowText() {
  const std::time_t now = fw::CurrentClock()->Now();
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return buf;
}

value UserJson(const ServiceUser& u) {
  value v = value::object();
  v[k::ID] = value::string(u.id);
  v[k::FIRST_NAME] = value::string(u.first_name);
  v[k::LAST_NAME] = value::string(u.last_name);
  v[k::EMAIL] = value::string(u.email);
  v[k::PICTURE_URL] = value::string(u.picture_url);
  return v;
}

ServiceUser UserFromJson(const value& v) {
  return ServiceUser{fw::StringMember(v, k::ID), fw::StringMember(v, k::FIRST_NAME),
                     fw::StringMember(v, k::LAST_NAME), fw::StringMember(v, k::EMAIL),
                     fw::StringMember(v, k::PICTURE_URL)};
}

Reply Ok(value body, unsigned status = 200) { return Reply{status, std::move(body)}; }

Reply BadRequest(const std::string& message) { return ErrorReply(400, "bad_request", message); }
Reply NotFound(const std::string& message) { return ErrorReply(404, "not_found", message); }
Reply Conflict(const std::string& message) { return ErrorReply(409, "conflict", message); }

bool ReadInt32(const value& v, std::int32_t* out) {
  if (!v.is_number() || !v.is_integer() || !v.as_number().is_int32()) return false;
  *out = v.as_number().to_int32();
  return true;
}

bool ReadIntArray(const value& v, value* out) {
  if (!v.is_array()) return false;
  value arr = value::array();
  std::size_t i = 0;
  for (const value& e : v.as_array()) {
    std::int32_t n = 0;
    if (!ReadInt32(e, &n)) return false;
    arr[i++] = value::number(n);
  }
  *out = std::move(arr);
  return true;
}

// A bookmark object of the protocol, checked and normalised.
bool ParseBookmark(const value& v, value* out) {
  if (!v.is_object()) return false;
  for (const auto* key : {&k::START_DATA, &k::END_DATA, &k::START_OFFSET, &k::END_OFFSET}) {
    if (!v.has_field(*key)) return false;
  }
  value b = value::object();
  value start, end;
  std::int32_t so = 0, eo = 0;
  if (!ReadIntArray(v.at(k::START_DATA), &start) || !ReadIntArray(v.at(k::END_DATA), &end) ||
      !ReadInt32(v.at(k::START_OFFSET), &so) || !ReadInt32(v.at(k::END_OFFSET), &eo)) {
    return false;
  }
  b[k::START_DATA] = std::move(start);
  b[k::START_OFFSET] = value::number(so);
  b[k::END_DATA] = std::move(end);
  b[k::END_OFFSET] = value::number(eo);
  *out = std::move(b);
  return true;
}

bool ValidKind(const std::string& type) {
  namespace rt = wn::api::consts::review_type;
  return type == rt::TYPE_COMMENT || type == rt::TYPE_INSERT || type == rt::TYPE_REMOVE ||
         type == rt::TYPE_REPLACE;
}

bool ValidIdempotencyKey(const std::string& key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  for (unsigned char c : key) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

bool DecodeBase64(const std::string& text, std::string* bytes) {
  if (text.empty()) {
    bytes->clear();
    return true;
  }
  try {
    std::vector<unsigned char> raw = utility::conversions::from_base64(text);
    bytes->assign(raw.begin(), raw.end());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string EncodeBase64(const std::string& bytes) {
  std::vector<unsigned char> raw(bytes.begin(), bytes.end());
  return utility::conversions::to_base64(raw);
}

value EmptyCart(const std::string& id) {
  value c = value::object();
  c[k::ID] = value::string(id);
  c[k::TEXT] = value::string("");
  c[k::REVIEWERS] = value::array();
  c[k::TEXT1] = value::string("");
  c[k::TEXT2] = value::string("");
  c[k::TEXT3] = value::string("");
  c[k::PROJECT_PATH] = value::string("");
  c[k::CREATED_TIME] = value::string("");
  c[k::ITEMS] = value::array();
  return c;
}

void Append(value* array, value element) { (*array)[array->size()] = std::move(element); }

}  // namespace

Reply ErrorReply(unsigned status, const std::string& code, const std::string& message) {
  value body = value::object();
  body[k::ERROR] = value::string(code);
  body[k::MESSAGE] = value::string(message);
  return Reply{status, std::move(body)};
}

bool IsSafeRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.size() >= 2 && path[1] == ':') return false;  // a drive letter
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string segment = path.substr(start, slash == std::string::npos ? slash : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (char c : path) {
    if (c == '\\' || c == '\0') return false;
  }
  return true;
}

std::optional<std::size_t> ParseVersion(const std::string& text) {
  std::size_t i = 0;
  std::size_t number = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    std::size_t digit = static_cast<std::size_t>(text[i] - '0');
    if (number > (std::numeric_limits<std::size_t>::max() - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
    ++i;
  }
  if (i == 0) return std::nullopt;
  if (i < text.size()) {
    if (text[i] != '.') return std::nullopt;
    ++i;
    if (i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
      if (text[i] != '0') return std::nullopt;
    }
  }
  if (number == 0) return std::nullopt;
  return number;
}

ServiceState::ServiceState(const ServiceOptions& options)
    : org_id_(options.org_id), author_(UserJson(options.author)) {
  for (const ServiceUser& u : options.reviewers) reviewers_.push_back(UserJson(u));
}

std::string ServiceState::NewId(const char* prefix) {
  dirty_ids_ = true;
  return std::string(prefix) + "-" + std::to_string(next_id_++);
}

void ServiceState::Reindex() {
  review_index_.clear();
  item_index_.clear();
  annotation_index_.clear();
  comment_count_ = 0;
  for (std::size_t i = 0; i < reviews_.size(); ++i) {
    review_index_[fw::StringMember(reviews_[i], k::ID)] = i;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    item_index_[fw::StringMember(items_[i], k::ID)] = i;
    const value& annotations = items_[i].at(k::ANNOTATIONS);
    for (std::size_t j = 0; j < annotations.size(); ++j) {
      const value& a = annotations.at(j);
      annotation_index_[fw::StringMember(a, k::ID)] = AnnotationPos{i, j};
      comment_count_ += a.at(k::COMMENTS).size();
    }
  }
}

// --- Persistence -----------------------------------------------------------

namespace {

// Serialises obj without its member `child` (kept in rows of its own),
// leaving obj as it was; the member is the object's last one, so putting it
// back keeps the member order.
std::string SerializeWithout(value* obj, const utility::string_t& child) {
  if (!obj->has_field(child)) return obj->serialize();
  value saved = std::move(obj->at(child));
  obj->erase(child);
  std::string text = obj->serialize();
  (*obj)[child] = std::move(saved);
  return text;
}

bool ParseRow(const std::string& text, value* out) { return fw::ParseJson(text, out); }

// A stored document: a JSON object whose id is the row's id.
bool ParseDoc(const StoredDoc& doc, value* out) {
  return ParseRow(doc.json, out) && out->is_object() && fw::StringMember(*out, k::ID) == doc.id &&
         !doc.id.empty();
}

}  // namespace

void ServiceState::MarkCart(const std::string& id) { dirty_carts_.insert(id); }

void ServiceState::MarkAll() {
  dirty_ids_ = true;
  dirty_users_ = true;
  for (const value& r : reviews_) MarkReview(fw::StringMember(r, k::ID));
  for (const value& item : items_) {
    MarkItem(fw::StringMember(item, k::ID));
    for (const value& a : item.at(k::ANNOTATIONS).as_array()) {
      const std::string id = fw::StringMember(a, k::ID);
      MarkAnnotation(id);
      for (std::size_t i = 0; i < a.at(k::COMMENTS).size(); ++i) new_comments_.emplace_back(id, i);
    }
  }
  for (const auto& [id, cart] : carts_) MarkCart(id);
  for (const std::string& id : checked_out_) pending_.checked_out.push_back(id);
  for (const auto& [key, call] : idempotency_) {
    pending_.idempotency.push_back(
        StoredIdempotency{key, call.annotation_id, call.text, call.reply.serialize()});
  }
}

bool ServiceState::TakeChanges(StateRows* rows) {
  StateRows out = std::move(pending_);
  pending_ = StateRows();
  if (dirty_users_) {
    out.settings.emplace_back("org_id", value::string(org_id_).serialize());
    out.settings.emplace_back("author", author_.serialize());
    value reviewers = value::array();
    for (const value& u : reviewers_) Append(&reviewers, u);
    out.settings.emplace_back("reviewers", reviewers.serialize());
  }
  if (dirty_ids_ || dirty_users_) {
    out.settings.emplace_back("next_id",
                              value::number(static_cast<std::uint64_t>(next_id_)).serialize());
  }
  for (const std::string& id : dirty_reviews_) {
    auto it = review_index_.find(id);
    if (it == review_index_.end()) continue;
    out.reviews.push_back(
        StoredDoc{id, "", static_cast<std::int64_t>(it->second), reviews_[it->second].serialize()});
  }
  for (const std::string& id : dirty_items_) {
    auto it = item_index_.find(id);
    if (it == item_index_.end()) continue;
    value& item = items_[it->second];
    out.items.push_back(StoredDoc{id, fw::StringMember(item, k::REVIEW_ID),
                                  static_cast<std::int64_t>(it->second),
                                  SerializeWithout(&item, k::ANNOTATIONS)});
  }
  for (const std::string& id : dirty_annotations_) {
    auto it = annotation_index_.find(id);
    if (it == annotation_index_.end()) continue;
    value* a = FindAnnotation(id);
    // Stored under the item that holds it: its own review_item_id member may
    // be missing or stale in an imported data file.
    out.annotations.push_back(StoredDoc{id, fw::StringMember(items_[it->second.item], k::ID),
                                        static_cast<std::int64_t>(it->second.annotation),
                                        SerializeWithout(a, k::COMMENTS)});
  }
  for (const auto& [annotation_id, index] : new_comments_) {
    const value* a = FindAnnotation(annotation_id);
    if (!a || index >= a->at(k::COMMENTS).size()) continue;
    const value& c = a->at(k::COMMENTS).at(index);
    out.comments.push_back(StoredDoc{fw::StringMember(c, k::ID), annotation_id,
                                     static_cast<std::int64_t>(index), c.serialize()});
  }
  for (const std::string& id : dirty_carts_) {
    auto it = carts_.find(id);
    if (it != carts_.end()) out.carts.push_back(StoredDoc{id, "", 0, it->second.serialize()});
  }
  dirty_reviews_.clear();
  dirty_items_.clear();
  dirty_annotations_.clear();
  new_comments_.clear();
  dirty_carts_.clear();
  dirty_ids_ = false;
  dirty_users_ = false;

  // Everything stored must load again: each text is parsed back before it
  // may be written.
  value check;
  for (const auto& [name, json] : out.settings) {
    if (!ParseRow(json, &check)) return false;
  }
  for (const auto* docs : {&out.reviews, &out.items, &out.annotations, &out.comments, &out.carts}) {
    for (const StoredDoc& d : *docs) {
      if (!ParseDoc(d, &check)) return false;
    }
  }
  for (const StoredIdempotency& r : out.idempotency) {
    if (!ParseRow(r.reply_json, &check)) return false;
  }
  *rows = std::move(out);
  return true;
}

bool ServiceState::Restore(const StateRows& rows, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  ServiceState loaded(*this);
  loaded.pending_ = StateRows();
  loaded.dirty_reviews_.clear();
  loaded.dirty_items_.clear();
  loaded.dirty_annotations_.clear();
  loaded.new_comments_.clear();
  loaded.dirty_carts_.clear();
  loaded.dirty_ids_ = false;
  loaded.dirty_users_ = false;
  loaded.reviews_.clear();
  loaded.items_.clear();
  loaded.files_.clear();
  loaded.carts_.clear();
  loaded.checked_out_.clear();
  loaded.idempotency_.clear();
  loaded.next_id_ = 1;

  if (rows.settings.empty()) {
    // A new store: the configured organisation and users become its own.
    loaded.dirty_users_ = true;
  } else {
    std::map<std::string, value> settings;
    for (const auto& [name, json] : rows.settings) {
      value v;
      if (!ParseRow(json, &v)) return fail("the stored setting " + name + " is not JSON");
      settings[name] = std::move(v);
    }
    const value& org = settings["org_id"];
    const value& author = settings["author"];
    const value& reviewers = settings["reviewers"];
    const value& next = settings["next_id"];
    if (!org.is_string() || !author.is_object() || !reviewers.is_array() || !next.is_number() ||
        !next.as_number().is_uint64()) {
      return fail("the stored settings are incomplete");
    }
    loaded.org_id_ = org.as_string();
    loaded.author_ = author;
    loaded.reviewers_.clear();
    for (const value& u : reviewers.as_array()) {
      if (!u.is_object()) return fail("a stored reviewer is malformed");
      loaded.reviewers_.push_back(u);
    }
    loaded.next_id_ = next.as_number().to_uint64();
  }

  for (const StoredDoc& d : rows.reviews) {
    value r;
    if (!ParseDoc(d, &r)) return fail("a stored review is malformed");
    loaded.reviews_.push_back(std::move(r));
  }
  std::map<std::string, std::size_t> item_at;
  for (const StoredDoc& d : rows.items) {
    value item;
    if (!ParseDoc(d, &item)) return fail("a stored review item is malformed");
    item[k::ANNOTATIONS] = value::array();
    item_at[d.id] = loaded.items_.size();
    loaded.items_.push_back(std::move(item));
  }
  // Annotations come grouped by item in sibling order, comments grouped by
  // annotation: appending keeps every list in creation order.
  std::map<std::string, std::pair<std::size_t, std::size_t>> annotation_at;
  for (const StoredDoc& d : rows.annotations) {
    value a;
    if (!ParseDoc(d, &a)) return fail("a stored annotation is malformed");
    auto it = item_at.find(d.parent);
    if (it == item_at.end()) return fail("a stored annotation belongs to no review item");
    a[k::COMMENTS] = value::array();
    value& list = loaded.items_[it->second][k::ANNOTATIONS];
    annotation_at[d.id] = {it->second, list.size()};
    Append(&list, std::move(a));
  }
  for (const StoredDoc& d : rows.comments) {
    value c;
    if (!ParseDoc(d, &c)) return fail("a stored comment is malformed");
    auto it = annotation_at.find(d.parent);
    if (it == annotation_at.end()) return fail("a stored comment belongs to no annotation");
    value& a = loaded.items_[it->second.first][k::ANNOTATIONS][it->second.second];
    Append(&a[k::COMMENTS], std::move(c));
  }
  for (const StoredDoc& d : rows.carts) {
    value c;
    if (!ParseDoc(d, &c)) return fail("a stored cart is malformed");
    loaded.carts_[d.id] = std::move(c);
  }
  for (const std::string& id : rows.checked_out) loaded.checked_out_.insert(id);
  for (const StoredIdempotency& r : rows.idempotency) {
    value reply;
    if (!ParseRow(r.reply_json, &reply)) return fail("a stored idempotency record is malformed");
    loaded.idempotency_[r.key] = IdempotentCall{r.annotation_id, r.text, std::move(reply)};
  }
  for (const StoredFile& f : rows.files) {
    std::vector<FileVersion>& versions = loaded.files_[f.key];
    if (f.version != static_cast<std::int64_t>(versions.size()) + 1) {
      return fail("the stored versions of " + f.key + " are not numbered 1, 2, ...");
    }
    versions.push_back(FileVersion{f.content_type});
  }
  loaded.Reindex();
  *this = std::move(loaded);
  return true;
}

bool ServiceState::FromJson(const value& file, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!file.is_object()) return fail("the data file does not hold a JSON object");
  // The state takes the file as its stored rows will read back: the JSON
  // library writes some numbers in a form it reads as another (-0.0 as "-0",
  // read as the integer 0; 3.0 as "3", an integer), so the data imported
  // would otherwise differ from the data loaded at the next start.
  value s;
  if (!ParseRow(file.serialize(), &s)) {
    return fail("the data file holds values that cannot be stored");
  }
  if (!s.has_field("format") || !s.at("format").is_integer() ||
      s.at("format").as_integer() != kFormat) {
    return fail("the data file has an unknown format");
  }
  const char* arrays[] = {"reviewers", "reviews", "review_items", "checked_out"};
  for (const char* name : arrays) {
    if (!s.has_field(name) || !s.at(name).is_array()) {
      return fail(std::string("the data file lacks the array ") + name);
    }
  }
  const char* objects[] = {"author", "files", "carts", "idempotency"};
  for (const char* name : objects) {
    if (!s.has_field(name) || !s.at(name).is_object()) {
      return fail(std::string("the data file lacks the object ") + name);
    }
  }
  if (!s.has_field("org_id") || !s.at("org_id").is_string() || !s.has_field("next_id") ||
      !s.at("next_id").is_number() || !s.at("next_id").as_number().is_uint64()) {
    return fail("the data file lacks org_id or next_id");
  }

  ServiceState loaded(*this);
  loaded.org_id_ = s.at("org_id").as_string();
  loaded.author_ = s.at("author");
  loaded.reviewers_.clear();
  for (const value& u : s.at("reviewers").as_array()) {
    if (!u.is_object()) return fail("a reviewer in the data file is malformed");
    loaded.reviewers_.push_back(u);
  }
  loaded.reviews_.clear();
  for (const value& r : s.at("reviews").as_array()) {
    if (!r.is_object() || !r.has_field(k::ID) || !r.at(k::ID).is_string()) {
      return fail("a review in the data file has no id");
    }
    loaded.reviews_.push_back(r);
  }
  loaded.items_.clear();
  for (const value& item : s.at("review_items").as_array()) {
    if (!item.is_object() || !item.has_field(k::ID) || !item.at(k::ID).is_string() ||
        !item.has_field(k::ANNOTATIONS) || !item.at(k::ANNOTATIONS).is_array()) {
      return fail("a review item in the data file is malformed");
    }
    for (const value& a : item.at(k::ANNOTATIONS).as_array()) {
      if (!a.is_object() || !a.has_field(k::ID) || !a.at(k::ID).is_string() ||
          !a.has_field(k::COMMENTS) || !a.at(k::COMMENTS).is_array()) {
        return fail("an annotation in the data file is malformed");
      }
      for (const value& c : a.at(k::COMMENTS).as_array()) {
        if (!c.is_object() || !c.has_field(k::ID) || !c.at(k::ID).is_string()) {
          return fail("a comment in the data file is malformed");
        }
      }
    }
    loaded.items_.push_back(item);
  }
  loaded.files_.clear();
  loaded.pending_ = StateRows();
  for (const auto& [key, list] : s.at("files").as_object()) {
    if (!list.is_array()) return fail("a file entry in the data file is malformed");
    // A key without versions is nothing that can be stored, and would not
    // come back from the database.
    if (list.size() == 0) continue;
    std::vector<FileVersion>& versions = loaded.files_[key];
    for (const value& fv : list.as_array()) {
      std::string bytes;
      if (!fv.is_object() || !fv.has_field(k::CONTENT) || !fv.at(k::CONTENT).is_string() ||
          !DecodeBase64(fv.at(k::CONTENT).as_string(), &bytes)) {
        return fail("a file version in the data file is malformed");
      }
      const std::string type = fw::StringMember(fv, k::CONTENT_TYPE);
      versions.push_back(FileVersion{type});
      loaded.pending_.files.push_back(
          StoredFile{key, static_cast<std::int64_t>(versions.size()), type, std::move(bytes)});
    }
  }
  loaded.carts_.clear();
  for (const auto& [id, cart] : s.at("carts").as_object()) {
    if (!cart.is_object()) return fail("a cart in the data file is malformed");
    value c = cart;
    c[k::ID] = value::string(id);
    loaded.carts_[id] = std::move(c);
  }
  loaded.checked_out_.clear();
  for (const value& id : s.at("checked_out").as_array()) {
    if (!id.is_string()) return fail("a checked-out id in the data file is malformed");
    loaded.checked_out_.insert(id.as_string());
  }
  loaded.idempotency_.clear();
  for (const auto& [key, call] : s.at("idempotency").as_object()) {
    if (!call.is_object() || !call.has_field("reply")) {
      return fail("an idempotency record in the data file is malformed");
    }
    loaded.idempotency_[key] = IdempotentCall{fw::StringMember(call, "annotation_id"),
                                              fw::StringMember(call, k::TEXT), call.at("reply")};
  }
  loaded.next_id_ = s.at("next_id").as_number().to_uint64();
  loaded.Reindex();
  loaded.MarkAll();
  *this = std::move(loaded);
  return true;
}

// --- Look-ups ----------------------------------------------------------------

value* ServiceState::FindReview(const std::string& id) {
  auto it = review_index_.find(id);
  return it == review_index_.end() ? nullptr : &reviews_[it->second];
}
const value* ServiceState::FindReview(const std::string& id) const {
  auto it = review_index_.find(id);
  return it == review_index_.end() ? nullptr : &reviews_[it->second];
}
value* ServiceState::FindItem(const std::string& id) {
  auto it = item_index_.find(id);
  return it == item_index_.end() ? nullptr : &items_[it->second];
}
const value* ServiceState::FindItem(const std::string& id) const {
  auto it = item_index_.find(id);
  return it == item_index_.end() ? nullptr : &items_[it->second];
}
value* ServiceState::FindAnnotation(const std::string& id) {
  auto it = annotation_index_.find(id);
  if (it == annotation_index_.end()) return nullptr;
  return &items_[it->second.item][k::ANNOTATIONS][it->second.annotation];
}
const value* ServiceState::FindAnnotation(const std::string& id) const {
  auto it = annotation_index_.find(id);
  if (it == annotation_index_.end()) return nullptr;
  return &items_[it->second.item].at(k::ANNOTATIONS).at(it->second.annotation);
}

bool ServiceState::ReviewCompleted(const std::string& review_id) const {
  const value* r = FindReview(review_id);
  return r && r->has_field(k::COMPLETED) && r->at(k::COMPLETED).is_boolean() &&
         r->at(k::COMPLETED).as_bool();
}

const value* ServiceState::FindUser(const std::string& id) const {
  if (fw::StringMember(author_, k::ID) == id) return &author_;
  for (const value& u : reviewers_) {
    if (fw::StringMember(u, k::ID) == id) return &u;
  }
  return nullptr;
}

bool ServiceState::ActingReviewer(const value& body, value* user, Reply* error) const {
  std::string id;
  if (!fw::OptionalStringMember(body, k::REVIEWER_ID, &id)) {
    *error = BadRequest("reviewer_id must be a string");
    return false;
  }
  if (id.empty()) {
    if (reviewers_.empty()) {
      *error = BadRequest("the service knows no reviewer");
      return false;
    }
    *user = reviewers_.front();
    return true;
  }
  for (const value& u : reviewers_) {
    if (fw::StringMember(u, k::ID) == id) {
      *user = u;
      return true;
    }
  }
  *error = BadRequest("unknown reviewer " + id);
  return false;
}

// --- Author operations -----------------------------------------------------------

Reply ServiceState::Session() const { return Ok(author_); }
Reply ServiceState::UserMe() const { return Ok(author_); }

Reply ServiceState::DefaultOrg() const {
  value v = value::object();
  v[k::ID] = value::string(org_id_);
  return Ok(std::move(v));
}

Reply ServiceState::SentReviews(const std::string& org_id) const {
  if (org_id != org_id_) return NotFound("unknown organisation");
  value list = value::array();
  for (const value& r : reviews_) Append(&list, r);
  return Ok(std::move(list));
}

Reply ServiceState::ReviewItems(const std::string& review_id) const {
  if (!FindReview(review_id)) return NotFound("unknown review");
  // The list's compact text, item by item: the same bytes as serialising a
  // copied list, without copying every item's annotations and replies.
  Reply reply{200, value()};
  reply.body_text = "[";
  for (const value& item : items_) {
    if (fw::StringMember(item, k::REVIEW_ID) != review_id) continue;
    if (reply.body_text.size() > 1) reply.body_text.push_back(',');
    reply.body_text += item.serialize();
  }
  reply.body_text.push_back(']');
  return reply;
}

Reply ServiceState::GetReviewItem(const std::string& id) const {
  const value* item = FindItem(id);
  if (!item) return NotFound("unknown review item");
  return Ok(*item);
}

Reply ServiceState::Reviewers() const {
  value list = value::array();
  for (const value& u : reviewers_) Append(&list, u);
  return Ok(std::move(list));
}

bool ServiceState::ParseFiles(const value& body,
                              std::vector<std::pair<std::string, std::string>>* files,
                              std::string* name, Reply* error) const {
  if (!body.is_object()) {
    *error = BadRequest("the body must be a JSON object");
    return false;
  }
  if (!fw::OptionalStringMember(body, k::NAME, name) || name->empty() ||
      name->find('/') != std::string::npos || !IsSafeRelativePath(*name)) {
    *error = BadRequest("name must be a non-empty text without '/'");
    return false;
  }
  std::string text;
  if (!fw::OptionalStringMember(body, k::CONTENT_TYPE, &text) ||
      !fw::OptionalStringMember(body, k::MESSAGE, &text)) {
    *error = BadRequest("content_type and message must be texts");
    return false;
  }
  if (body.has_field(k::FLAG) && !body.at(k::FLAG).is_boolean()) {
    *error = BadRequest("flag must be a boolean");
    return false;
  }
  if (!body.has_field(k::FILES) || !body.at(k::FILES).is_array()) {
    *error = BadRequest("files must be an array");
    return false;
  }
  for (const value& f : body.at(k::FILES).as_array()) {
    std::string path, content;
    if (!f.is_object() || !f.has_field(k::PATH) || !f.at(k::PATH).is_string() ||
        !f.has_field(k::CONTENT) || !f.at(k::CONTENT).is_string()) {
      *error = BadRequest("each file needs a path and a content text");
      return false;
    }
    path = f.at(k::PATH).as_string();
    if (!IsSafeRelativePath(path) || !IsValidId(*name + "/" + path)) {
      *error = BadRequest("unsafe file path");
      return false;
    }
    if (!DecodeBase64(f.at(k::CONTENT).as_string(), &content)) {
      *error = BadRequest("file content is not base64");
      return false;
    }
    files->emplace_back(*name + "/" + path, std::move(content));
  }
  return true;
}

std::size_t ServiceState::StoreVersion(const std::string& key, std::string bytes,
                                       const std::string& content_type) {
  std::vector<FileVersion>& versions = files_[key];
  versions.push_back(FileVersion{content_type});
  pending_.files.push_back(
      StoredFile{key, static_cast<std::int64_t>(versions.size()), content_type, std::move(bytes)});
  return versions.size();
}

Reply ServiceState::Upload(const std::string& cart_id, const value& body) {
  std::vector<std::pair<std::string, std::string>> files;
  std::string name;
  Reply error;
  if (!ParseFiles(body, &files, &name, &error)) return error;
  std::string content_type = fw::StringMember(body, k::CONTENT_TYPE, "application/octet-stream");
  value keys = value::object();
  for (auto& [key, bytes] : files) {
    std::size_t version = StoreVersion(key, std::move(bytes), content_type);
    keys[key] = value::string(std::to_string(version));
  }
  if (!carts_.count(cart_id)) {
    carts_[cart_id] = EmptyCart(cart_id);
    MarkCart(cart_id);
  }
  value reply = value::object();
  reply[k::KEYS] = std::move(keys);
  return Ok(std::move(reply), 201);
}

Reply ServiceState::GetCart(const std::string& cart_id) const {
  auto it = carts_.find(cart_id);
  return Ok(it == carts_.end() ? EmptyCart(cart_id) : it->second);
}

Reply ServiceState::SendCart(const std::string& cart_id, const value& body) {
  if (!body.is_object()) return BadRequest("the body must be a cart object");
  std::string text, text1, text2, text3, project_path, created_time;
  if (!fw::OptionalStringMember(body, k::TEXT, &text) ||
      !fw::OptionalStringMember(body, k::TEXT1, &text1) ||
      !fw::OptionalStringMember(body, k::TEXT2, &text2) ||
      !fw::OptionalStringMember(body, k::TEXT3, &text3) ||
      !fw::OptionalStringMember(body, k::PROJECT_PATH, &project_path) ||
      !fw::OptionalStringMember(body, k::CREATED_TIME, &created_time)) {
    return BadRequest("the cart's texts must be strings");
  }
  value reviewers = value::array();
  if (body.has_field(k::REVIEWERS)) {
    if (!body.at(k::REVIEWERS).is_array()) return BadRequest("reviewers must be an array");
    for (const value& r : body.at(k::REVIEWERS).as_array()) {
      if (!r.is_string()) return BadRequest("reviewer ids must be strings");
      if (!FindUser(r.as_string())) return BadRequest("unknown reviewer " + r.as_string());
      Append(&reviewers, r);
    }
  }
  if (!body.has_field(k::ITEMS) || !body.at(k::ITEMS).is_array() || body.at(k::ITEMS).size() == 0) {
    return BadRequest("items must be a non-empty array");
  }
  struct NewItem {
    std::string subject_key, subject_type, local_path, file_label;
  };
  std::vector<NewItem> new_items;
  for (const value& item : body.at(k::ITEMS).as_array()) {
    if (!item.is_object()) return BadRequest("each cart item must be an object");
    NewItem n{"", wn::api::consts::SUBJECT_TYPE, "", ""};
    if (!fw::OptionalStringMember(item, k::SUBJECT_KEY, &n.subject_key) ||
        !fw::OptionalStringMember(item, k::SUBJECT_TYPE, &n.subject_type)) {
      return BadRequest("subject_key and subject_type must be strings");
    }
    if (!files_.count(n.subject_key)) return BadRequest("no uploaded file " + n.subject_key);
    if (item.has_field(k::META_DATA)) {
      const value& meta = item.at(k::META_DATA);
      if (!meta.is_null()) {
        std::string ignored;
        if (!meta.is_object() || !fw::OptionalStringMember(meta, k::LOCAL_PATH, &n.local_path) ||
            !fw::OptionalStringMember(meta, k::FILE_LABEL, &n.file_label) ||
            !fw::OptionalStringMember(meta, k::TEXT, &ignored)) {
          return BadRequest("meta_data must be an object of texts");
        }
      }
    }
    new_items.push_back(std::move(n));
  }

  if (created_time.empty()) created_time = NowText();
  value review = value::object();
  std::string review_id = NewId("rv");
  review[k::ID] = value::string(review_id);
  review[k::DESCRIPTION] = value::string(text);
  review[k::COMPLETED] = value::boolean(false);
  review[k::CREATED_TIME] = value::string(created_time);
  review[k::CREATED_BY] = author_;
  value meta = value::object();
  meta[k::PROJECT_PATH] = value::string(project_path);
  review[k::META_DATA] = std::move(meta);
  review[k::REVIEWERS] = std::move(reviewers);
  review[k::TEXT1] = value::string(text1);
  review[k::TEXT2] = value::string(text2);
  review[k::TEXT3] = value::string(text3);
  reviews_.push_back(review);
  for (const NewItem& n : new_items) {
    value item = value::object();
    item[k::ID] = value::string(NewId("ri"));
    item[k::REVIEW_ID] = value::string(review_id);
    item[k::SUBJECT_ID] = value::string(n.subject_key);
    item[k::SUBJECT_TYPE] = value::string(n.subject_type);
    item[k::DESCRIPTION] = value::string(text);
    item[k::CREATED_TIME] = value::string(created_time);
    value data = value::object();
    data[k::LOCAL_PATH] = value::string(n.local_path);
    data[k::FILE_LABEL] = value::string(n.file_label);
    data[k::VERSION] = value::string(std::to_string(files_[n.subject_key].size()));
    item[k::DATA] = std::move(data);
    item[k::ANNOTATIONS] = value::array();
    MarkItem(item.at(k::ID).as_string());
    items_.push_back(std::move(item));
  }
  if (carts_.erase(cart_id)) {
    dirty_carts_.erase(cart_id);
    pending_.carts_removed.push_back(cart_id);
  }
  MarkReview(review_id);
  Reindex();
  return Ok(std::move(review));
}

Reply ServiceState::Checkout(const std::string& item_id, const value& body) {
  if (!body.is_null() && !body.is_object()) return BadRequest("the body must be a JSON object");
  const value* item = FindItem(item_id);
  if (!item) return NotFound("unknown review item");
  if (ReviewCompleted(fw::StringMember(*item, k::REVIEW_ID)))
    return Conflict("the review is completed");
  if (checked_out_.insert(item_id).second) pending_.checked_out.push_back(item_id);
  return Ok(*item);
}

Reply ServiceState::Checkin(const std::string& item_id, const value& body) {
  const value* item = FindItem(item_id);
  std::vector<std::pair<std::string, std::string>> files;
  std::string name;
  Reply error;
  if (!ParseFiles(body, &files, &name, &error)) return error;
  if (!item) return NotFound("unknown review item");
  if (ReviewCompleted(fw::StringMember(*item, k::REVIEW_ID)))
    return Conflict("the review is completed");
  if (!checked_out_.count(item_id)) return Conflict("the review item is not checked out");
  std::string content_type = fw::StringMember(body, k::CONTENT_TYPE, "application/octet-stream");
  value keys = value::object();
  for (auto& [key, bytes] : files) {
    keys[key] = value::string(std::to_string(StoreVersion(key, std::move(bytes), content_type)));
  }
  checked_out_.erase(item_id);
  pending_.checked_in.push_back(item_id);
  value reply = value::object();
  reply[k::ID] = value::string(item_id);
  reply[k::KEYS] = std::move(keys);
  return Ok(std::move(reply));
}

Reply ServiceState::LatestVersion(const std::optional<std::string>& file,
                                  const std::optional<std::string>& item) const {
  if (!file || file->empty()) return BadRequest("the query needs file");
  if (item && !item->empty() && !FindItem(*item)) return NotFound("unknown review item");
  auto it = files_.find(*file);
  if (it == files_.end()) return NotFound("unknown file");
  value reply = value::object();
  reply[k::ID] = value::string(*file);
  reply[k::VERSION] = value::string(std::to_string(it->second.size()));
  return Ok(std::move(reply));
}

Reply ServiceState::FileContent(const std::optional<std::string>& file,
                                const std::optional<std::string>& version,
                                const std::optional<std::string>& item) const {
  if (!file || file->empty()) return BadRequest("the query needs file");
  if (!version) return BadRequest("the query needs version");
  std::optional<std::size_t> number = ParseVersion(*version);
  if (!number) return BadRequest("malformed version");
  if (item && !item->empty() && !FindItem(*item)) return NotFound("unknown review item");
  auto it = files_.find(*file);
  if (it == files_.end()) return NotFound("unknown file");
  if (*number > it->second.size()) return NotFound("unknown version");
  const FileVersion& fv = it->second[*number - 1];
  std::optional<std::string> bytes = file_bytes(*file, *number);
  if (!bytes) return ErrorReply(500, "internal", "the file could not be read");
  value reply = value::object();
  reply[k::ID] = value::string(*file);
  reply[k::VERSION] = value::string(std::to_string(*number));
  reply[k::CONTENT_TYPE] = value::string(fv.content_type);
  reply[k::CONTENT] = value::string(EncodeBase64(*bytes));
  return Ok(std::move(reply));
}

Reply ServiceState::UpdateReviewItem(const std::string& id, const value& body) {
  if (!body.is_object()) return BadRequest("the body must be a JSON object");
  std::string version, local_path;
  if (!fw::OptionalStringMember(body, k::VERSION, &version) ||
      !fw::OptionalStringMember(body, k::LOCAL_PATH, &local_path)) {
    return BadRequest("version and local_path must be texts");
  }
  std::optional<std::size_t> number;
  if (!version.empty()) {
    number = ParseVersion(version);
    if (!number) return BadRequest("malformed version");
  }
  value* item = FindItem(id);
  if (!item) return NotFound("unknown review item");
  if (number) {
    auto it = files_.find(fw::StringMember(*item, k::SUBJECT_ID));
    if (it == files_.end() || *number > it->second.size()) return NotFound("unknown version");
  }
  value& data = (*item)[k::DATA];
  if (!data.is_object()) data = value::object();
  if (number) data[k::VERSION] = value::string(std::to_string(*number));
  if (!local_path.empty()) data[k::LOCAL_PATH] = value::string(local_path);
  if (number || !local_path.empty()) MarkItem(id);
  return Ok(*item);
}

Reply ServiceState::AddComment(const std::string& annotation_id, const value& body,
                               const std::optional<std::string>& idempotency_key) {
  if (!body.is_object() || !body.has_field(k::TEXT) || !body.at(k::TEXT).is_string()) {
    return BadRequest("text must be a string");
  }
  const std::string text = body.at(k::TEXT).as_string();
  if (idempotency_key) {
    if (!ValidIdempotencyKey(*idempotency_key)) return BadRequest("malformed idempotency key");
    auto it = idempotency_.find(*idempotency_key);
    if (it != idempotency_.end()) {
      if (it->second.annotation_id != annotation_id || it->second.text != text) {
        return Conflict("the idempotency key was used for another request");
      }
      return Ok(it->second.reply);
    }
  }
  value* annotation = FindAnnotation(annotation_id);
  if (!annotation) return NotFound("unknown annotation");
  value comment = value::object();
  comment[k::ID] = value::string(NewId("cm"));
  comment[k::TEXT] = value::string(text);
  comment[k::DIRTY] = value::boolean(false);
  comment[k::CREATED_TIME] = value::string(NowText());
  comment[k::CREATED_BY] = author_;
  Append(&(*annotation)[k::COMMENTS], comment);
  ++comment_count_;
  new_comments_.emplace_back(annotation_id, (*annotation)[k::COMMENTS].size() - 1);
  if (idempotency_key) {
    idempotency_[*idempotency_key] = IdempotentCall{annotation_id, text, comment};
    pending_.idempotency.push_back(
        StoredIdempotency{*idempotency_key, annotation_id, text, comment.serialize()});
  }
  return Ok(std::move(comment));
}

Reply ServiceState::Resolve(const std::string& annotation_id) {
  value* annotation = FindAnnotation(annotation_id);
  if (!annotation) return NotFound("unknown annotation");
  value& resolved = (*annotation)[k::RESOLVED];
  if (!resolved.is_boolean() || !resolved.as_bool()) {
    resolved = value::boolean(true);
    MarkAnnotation(annotation_id);
  }
  return Ok(*annotation);
}

Reply ServiceState::UpdateBookmark(const std::string& annotation_id, const value& body) {
  value bookmark;
  if (!body.is_object() || !body.has_field(k::BOOKMARK) ||
      !ParseBookmark(body.at(k::BOOKMARK), &bookmark)) {
    return BadRequest("bookmark must hold start_data, start_offset, end_data, end_offset");
  }
  value* annotation = FindAnnotation(annotation_id);
  if (!annotation) return NotFound("unknown annotation");
  value& data = (*annotation)[k::DATA];
  if (!data.is_object()) data = value::object();
  data[k::BOOKMARK] = std::move(bookmark);
  MarkAnnotation(annotation_id);
  return Ok(*annotation);
}

// --- Reviewer side -------------------------------------------------------------

Reply ServiceState::ReviewerAddAnnotation(const std::string& item_id, const value& body) {
  if (!body.is_object()) return BadRequest("the body must be a JSON object");
  std::string type, text, quote;
  if (!fw::OptionalStringMember(body, k::TYPE, &type) || !ValidKind(type)) {
    return BadRequest("type must be comment, insert, remove or replace");
  }
  if (!fw::OptionalStringMember(body, k::TEXT, &text) ||
      !fw::OptionalStringMember(body, k::QUOTE, &quote)) {
    return BadRequest("text and quote must be strings");
  }
  // The author's side lists and acts only on annotations that have a text,
  // so every annotation gets one: a removal's text is the text it removes.
  if (text.empty() && type == "remove") text = quote;
  if (text.empty()) return BadRequest("text must not be empty");
  value bookmark;
  if (!body.has_field(k::BOOKMARK) || !ParseBookmark(body.at(k::BOOKMARK), &bookmark)) {
    return BadRequest("bookmark must hold start_data, start_offset, end_data, end_offset");
  }
  value user;
  Reply error;
  if (!ActingReviewer(body, &user, &error)) return error;
  value* item = FindItem(item_id);
  if (!item) return NotFound("unknown review item");
  if (ReviewCompleted(fw::StringMember(*item, k::REVIEW_ID)))
    return Conflict("the review is completed");

  value a = value::object();
  a[k::ID] = value::string(NewId("an"));
  a[k::TYPE] = value::string(type);
  a[k::TEXT] = value::string(text);
  a[k::RESOLVED] = value::boolean(false);
  a[k::DIRTY] = value::boolean(false);
  a[k::REVIEW_ITEM_ID] = value::string(item_id);
  a[k::CREATED_TIME] = value::string(NowText());
  a[k::CREATED_BY] = std::move(user);
  value data = value::object();
  data[k::QUOTE] = value::string(quote);
  data[k::BOOKMARK] = std::move(bookmark);
  a[k::DATA] = std::move(data);
  a[k::COMMENTS] = value::array();
  value& annotations = (*item)[k::ANNOTATIONS];
  annotation_index_[a.at(k::ID).as_string()] =
      AnnotationPos{item_index_.at(item_id), annotations.size()};
  Append(&annotations, a);
  MarkAnnotation(a.at(k::ID).as_string());
  return Ok(std::move(a), 201);
}

Reply ServiceState::ReviewerAddReply(const std::string& annotation_id, const value& body) {
  if (!body.is_object() || !body.has_field(k::TEXT) || !body.at(k::TEXT).is_string()) {
    return BadRequest("text must be a string");
  }
  value user;
  Reply error;
  if (!ActingReviewer(body, &user, &error)) return error;
  value* annotation = FindAnnotation(annotation_id);
  if (!annotation) return NotFound("unknown annotation");
  const std::size_t item_pos = annotation_index_.at(annotation_id).item;
  if (ReviewCompleted(fw::StringMember(items_[item_pos], k::REVIEW_ID))) {
    return Conflict("the review is completed");
  }
  value comment = value::object();
  comment[k::ID] = value::string(NewId("cm"));
  comment[k::TEXT] = body.at(k::TEXT);
  comment[k::DIRTY] = value::boolean(false);
  comment[k::CREATED_TIME] = value::string(NowText());
  comment[k::CREATED_BY] = std::move(user);
  Append(&(*annotation)[k::COMMENTS], comment);
  ++comment_count_;
  new_comments_.emplace_back(annotation_id, (*annotation)[k::COMMENTS].size() - 1);
  return Ok(std::move(comment), 201);
}

Reply ServiceState::CompleteReview(const std::string& review_id) {
  value* review = FindReview(review_id);
  if (!review) return NotFound("unknown review");
  if (!ReviewCompleted(review_id)) {
    (*review)[k::COMPLETED] = value::boolean(true);
    MarkReview(review_id);
  }
  return Ok(*review);
}

// --- Seeding ---------------------------------------------------------------------

Reply ServiceState::SeedFile(const std::string& key, const std::string& bytes,
                             const std::string& content_type) {
  if (key.empty()) return BadRequest("empty file key");
  std::size_t version = StoreVersion(key, bytes, content_type);
  value reply = value::object();
  reply[k::ID] = value::string(key);
  reply[k::VERSION] = value::string(std::to_string(version));
  return Ok(std::move(reply));
}

Reply ServiceState::Seed(const SeedReview& seed) {
  for (const SeedItem& item : seed.items) {
    if (item.subject_id.empty()) return BadRequest("a seeded item needs a subject id");
  }
  for (const std::string& id : seed.reviewers) {
    if (!FindUser(id)) return BadRequest("unknown reviewer " + id);
  }
  const std::string now = NowText();
  std::string review_id = NewId("rv");
  value review = value::object();
  review[k::ID] = value::string(review_id);
  review[k::DESCRIPTION] = value::string(seed.description);
  review[k::COMPLETED] = value::boolean(seed.completed);
  review[k::CREATED_TIME] = value::string(now);
  review[k::CREATED_BY] = author_;
  value meta = value::object();
  meta[k::PROJECT_PATH] = value::string(seed.project_path);
  review[k::META_DATA] = std::move(meta);
  value reviewers = value::array();
  if (seed.reviewers.empty()) {
    for (const value& u : reviewers_) Append(&reviewers, u.at(k::ID));
  } else {
    for (const std::string& id : seed.reviewers) Append(&reviewers, value::string(id));
  }
  review[k::REVIEWERS] = std::move(reviewers);
  review[k::TEXT1] = value::string("");
  review[k::TEXT2] = value::string("");
  review[k::TEXT3] = value::string("");
  reviews_.push_back(review);
  value items = value::array();
  for (const SeedItem& s : seed.items) {
    if (s.content) StoreVersion(s.subject_id, *s.content, s.content_type);
    auto files = files_.find(s.subject_id);
    value item = value::object();
    item[k::ID] = value::string(NewId("ri"));
    item[k::REVIEW_ID] = value::string(review_id);
    item[k::SUBJECT_ID] = value::string(s.subject_id);
    item[k::SUBJECT_TYPE] = value::string(wn::api::consts::SUBJECT_TYPE);
    item[k::DESCRIPTION] = value::string(seed.description);
    item[k::CREATED_TIME] = value::string(now);
    value data = value::object();
    data[k::LOCAL_PATH] = value::string(s.local_path);
    data[k::FILE_LABEL] = value::string(s.file_label);
    data[k::VERSION] =
        value::string(files == files_.end() ? "" : std::to_string(files->second.size()));
    item[k::DATA] = std::move(data);
    item[k::ANNOTATIONS] = value::array();
    Append(&items, item);
    MarkItem(item.at(k::ID).as_string());
    items_.push_back(std::move(item));
  }
  MarkReview(review_id);
  Reindex();
  value reply = value::object();
  reply["review"] = std::move(review);
  reply["items"] = std::move(items);
  return Ok(std::move(reply));
}

// --- Queries -------------------------------------------------------------------------

Counts ServiceState::counts() const {
  Counts c;
  c.reviews = reviews_.size();
  c.review_items = items_.size();
  c.annotations = annotation_index_.size();
  c.comments = comment_count_;
  c.files = files_.size();
  return c;
}

value ServiceState::reviews() const {
  value list = value::array();
  for (const value& r : reviews_) Append(&list, r);
  return list;
}

value ServiceState::review_items() const {
  value list = value::array();
  for (const value& i : items_) Append(&list, i);
  return list;
}

value ServiceState::review(const std::string& id) const {
  const value* r = FindReview(id);
  return r ? *r : value::null();
}

value ServiceState::review_item(const std::string& id) const {
  const value* i = FindItem(id);
  return i ? *i : value::null();
}

value ServiceState::annotation(const std::string& id) const {
  const value* a = FindAnnotation(id);
  return a ? *a : value::null();
}

value ServiceState::cart(const std::string& id) const {
  auto it = carts_.find(id);
  return it == carts_.end() ? value::null() : it->second;
}

std::size_t ServiceState::version_count(const std::string& key) const {
  auto it = files_.find(key);
  return it == files_.end() ? 0 : it->second.size();
}

std::optional<std::string> ServiceState::file_bytes(const std::string& key,
                                                    std::size_t version) const {
  auto it = files_.find(key);
  if (it == files_.end() || version == 0 || version > it->second.size()) return std::nullopt;
  if (!storage_) return std::nullopt;
  std::string error;
  return storage_->ReadFile(key, static_cast<std::int64_t>(version), &error);
}

bool ServiceState::checked_out(const std::string& item_id) const {
  return checked_out_.count(item_id) != 0;
}

ServiceUser ServiceState::author() const { return UserFromJson(author_); }

std::vector<ServiceUser> ServiceState::reviewer_users() const {
  std::vector<ServiceUser> users;
  for (const value& u : reviewers_) users.push_back(UserFromJson(u));
  return users;
}

}  // namespace service
}  // namespace vz

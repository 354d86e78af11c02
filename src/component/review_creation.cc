// Review creation: marking documents already in review, uploading the chosen
// documents with the stylesheets and images they reference, and filling and
// sending the service's review cart.
#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "component/rs_component.h"
#include "component/service_status.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/guid.h"
#include "platform/framework/host_ui.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/html_reader.h"
#include "platform/utility/paths.h"
#include "platform/utility/send_for_review.h"
#include "platform/utility/text_file.h"
#include "platform/utility/zuredid.h"
#include "store/cache.h"

namespace {

constexpr wchar_t kReviewCreatedMessage[] = L"The review is successfully created.";
constexpr wchar_t kUploadNamePrefix[] = L"review_upload_";
constexpr char kCartTimeFormat[] = "%Y-%m-%dT%H:%M:%S.000Z";
constexpr std::size_t kCartTimeBufferSize = 128;

// The key under which the document set of an in-review lookup is kept:
// backslashes, the end left as it is, lower case.
std::wstring InReviewKey(const std::wstring& localPath) {
  return ZUZodev::MakeLower(ZUZodev::ToBackSlashAndAppend(localPath, 0));
}

std::wstring ForwardSlashes(std::wstring path) {
  std::replace(path.begin(), path.end(), L'\\', L'/');
  return path;
}

// The file joined to the folder, or the file itself when it is absolute.
std::wstring ResolveAgainst(const std::wstring& folder, const std::wstring& file) {
  return IsAbsolutePath(file) ? file : ConstructPath(folder, file);
}

bool IsAsciiAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHtmlSpace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\f' || c == L'\r';
}

// Whether a reference starts with a URL scheme ("http:", "data:", "file:",
// ...): letters, digits, '+', '-' or '.' after a first letter, then ':'
// before any '/', '\', '?' or '#'. Such a reference names no file of the
// project.
bool HasUrlScheme(const std::wstring& reference) {
  if (reference.empty() || !IsAsciiAlpha(reference[0])) return false;
  for (std::size_t i = 1; i < reference.size(); ++i) {
    const wchar_t c = reference[i];
    if (c == L':') return true;
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != L'+' && c != L'-' && c != L'.') return false;
  }
  return false;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Decodes the %XX escapes of a URL path (the bytes as UTF-8); a '%' that
// starts no escape stays as it is.
std::wstring PercentDecode(const std::wstring& text) {
  if (text.find(L'%') == std::wstring::npos) return text;
  const std::string bytes = fw::ToUtf8(text);
  std::string decoded;
  decoded.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size()) {
      const int high = HexValue(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i + 1])));
      const int low = HexValue(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i + 2])));
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(bytes[i]);
  }
  return fw::FromUtf8(decoded);
}

// The local file part of an src or href value: surrounding white space
// dropped (browsers do the same), the query and fragment cut off, escapes
// decoded. Empty when the value does not name a file of the project: empty,
// a URL with a scheme, or a network path ("//host/...").
std::wstring LocalReference(const std::wstring& value) {
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && IsHtmlSpace(value[begin])) ++begin;
  while (end > begin && IsHtmlSpace(value[end - 1])) --end;
  std::wstring reference = value.substr(begin, end - begin);
  if (reference.empty() || HasUrlScheme(reference)) return std::wstring();
  if (reference.size() >= 2 && (reference[0] == L'/' || reference[0] == L'\\') &&
      (reference[1] == L'/' || reference[1] == L'\\')) {
    return std::wstring();
  }
  const std::size_t cut = reference.find_first_of(L"?#");
  if (cut != std::wstring::npos) reference.erase(cut);
  return PercentDecode(reference);
}

// Whether the upload key names an HTML document: its extension is ".htm" or
// ".html", letter case ignored.
bool IsHtmlKey(const std::wstring& key) {
  const std::size_t slash = key.find_last_of(L"/\\");
  const std::size_t dot = key.find_last_of(L'.');
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return false;
  const std::wstring extension = ZUZodev::MakeLower(key.substr(dot));
  return extension == L".htm" || extension == L".html";
}

// The review data's time as the cart's time text, in UTC; empty when it
// cannot be converted.
std::wstring CartTimeText(std::int64_t seconds) {
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (static_cast<std::int64_t>(value) != seconds || gmtime_r(&value, &fields) == nullptr) {
    return std::wstring();
  }
  char buffer[kCartTimeBufferSize];
  const std::size_t length = std::strftime(buffer, sizeof(buffer), kCartTimeFormat, &fields);
  return length == 0 ? std::wstring() : fw::FromUtf8(std::string(buffer, length));
}

}  // namespace

void RSComponent::StartReview(wn::ProjectData* projectData) {
  if (projectData == nullptr) return;
  // A failure part-way leaves what was sent on the service; the next refresh
  // brings it into the store.
  fw::NoExceptionLeaves([&] {
    if (!EnsureSignedInInteractive()) return;
    {
      CWaitCursor wait;
      FilterFilesAlreadyInReview(projectData);
    }
    std::shared_ptr<wn::ReviewData> reviewData = wn::SendForReview(*projectData);
    if (!reviewData) return;
    SendReviewData(reviewData);
    RefreshAll();
  });
}

fw::Status RSComponent::FilterFilesAlreadyInReview(wn::ProjectData* projectData) {
  if (projectData == nullptr)
    return fw::Status(fw::Status::Code::kInvalidArgument, 0, "no project");
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("marking the documents in review"), [&]() -> fw::Status {
        wn::Client& client = wn::Client::instance();
        if (client.signedIn != 1) {
          return fw::Status(fw::Status::Code::kUnavailable, 0, "not signed in to the service");
        }

        web::json::value reviews = web::json::value::array();
        FetchReviewsFromServer(&reviews);

        std::set<std::wstring> inReview;
        if (reviews.is_array()) {
          rs::cache::iterateReviews(reviews, [&](web::json::value&, std::wstring reviewId,
                                                 std::wstring, bool) {
            web::json::value items = web::json::value::array();
            client.getReviewItems(reviewId, items);
            if (items.is_array()) {
              rs::cache::iterateReviewItems(items, [&](web::json::value&, std::wstring localPath,
                                                       std::wstring, web::json::value&) {
                inReview.insert(InReviewKey(localPath));
                return false;
              });
            }
            return false;
          });
        }

        // Marks are set only once the whole set is known, so a failure above
        // leaves every record as it was.
        for (wn::ProjectFile& file : projectData->files) {
          file.inReview = inReview.count(InReviewKey(file.localPath)) != 0;
        }
        return fw::Status::Ok();
      });
}

fw::Status RSComponent::GetReviewers(wn::ProjectData* projectData) {
  if (projectData == nullptr)
    return fw::Status(fw::Status::Code::kInvalidArgument, 0, "no project");
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("fetching the reviewers"), [&]() -> fw::Status {
        projectData->reviewers.clear();
        return ServiceCallStatus(wn::Client::instance().getReviewers(projectData->reviewers));
      });
}

fw::Status RSComponent::GetReferencedFiles(const std::wstring& baseFolder, const std::wstring& file,
                                           std::vector<std::wstring>& files) {
  if (file.empty()) return fw::Status(fw::Status::Code::kInvalidArgument, 0, "no document");
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("finding the files a document references"), [&]() -> fw::Status {
        const std::wstring path = ResolveAgainst(baseFolder, file);
        CHtmlFileEx html(path);
        if (!html.IsOpen()) {
          return fw::Status(fw::Status::Code::kReadError, 0,
                            "the document " + fw::ToUtf8(path) + " cannot be read");
        }
        CHtmlPack pack(html);
        if (!pack.Parse(kHtmlParseTags)) {
          return fw::Status(fw::Status::Code::kCorruption, 0,
                            "the document " + fw::ToUtf8(path) + " cannot be parsed");
        }

        const std::wstring documentFolder = ZUZodev::GetFileDriveAndDir(path);
        for (const CHtmlToken& token : pack) {
          if ((token.flags & kHtmlFlagSkip) != 0 || token.kind != kHtmlTokenTag) continue;
          std::wstring value;
          if (token.tagCode == kHtmlTagImg) {
            value = token.GetAttribute(L"src");
          } else if (ZUZodev::CompareNoCase(token.tagName, L"link") == 0 &&
                     ZUZodev::CompareNoCase(token.GetAttribute(L"rel"), L"stylesheet") == 0) {
            value = token.GetAttribute(L"href");
          } else {
            continue;
          }
          const std::wstring reference = LocalReference(value);
          if (reference.empty()) continue;
          const std::wstring relative = RelativeFileNameFromPath(
              ConstructPath(documentFolder, reference), baseFolder, 1, 1, 0);
          // A reference that climbs out of the base folder would upload a file
          // from outside the project; one that names no file (a folder, a file
          // that is missing) would make the client refuse the whole upload.
          if (ZUZodev::PathLeavesBase(relative)) continue;
          if (!FileExist(CString(ConstructPath(baseFolder, relative)))) continue;
          if (std::find(files.begin(), files.end(), relative) == files.end()) {
            files.push_back(relative);
          }
        }
        return fw::Status::Ok();
      });
}

fw::Status RSComponent::AssignIDsforReview(const std::wstring& baseFolder,
                                           const std::wstring& file) {
  if (file.empty()) return fw::Status(fw::Status::Code::kInvalidArgument, 0, "no document");
  return fw::NoExceptionLeaves<fw::Status>(
      StepThrew("giving the document's elements their ids"), [&]() -> fw::Status {
        const std::wstring path = ResolveAgainst(baseFolder, file);
        if (!ZUREDID::AddIDsToHTMLElements(path)) {
          return fw::Status(
              fw::Status::Code::kWriteError, 0,
              "the elements of " + fw::ToUtf8(path) + " could not be given their ids");
        }
        return fw::Status::Ok();
      });
}

fw::Status RSComponent::SendReviewData(std::shared_ptr<wn::ReviewData> reviewData) {
  if (!reviewData) return fw::Status(fw::Status::Code::kInvalidArgument, 0, "no review data");
  return fw::NoExceptionLeaves<fw::Status>(StepThrew("sending the review"), [&]() -> fw::Status {
    wn::Client& client = wn::Client::instance();
    CWaitCursor wait;

    GUID guid{};
    CoCreateGuid(&guid);
    const std::wstring guidText = ZUZodev::UUIDToString(guid);

    wn::Client::UploadData upload;
    for (const wn::ProjectFile& file : reviewData->files) {
      upload.files.push_back(file.relativePath);
      // Both are best effort: a document whose references cannot be read is
      // still uploaded, one whose ids cannot be written is uploaded as it is.
      (void)GetReferencedFiles(reviewData->baseFolder, file.relativePath, upload.files);
      if (m_clientSource == CLIENT_SOURCE_DEFAULT) {
        (void)AssignIDsforReview(reviewData->baseFolder, file.relativePath);
      }
    }
    upload.baseFolder = reviewData->baseFolder;
    upload.name = kUploadNamePrefix + guidText;

    std::map<std::wstring, std::wstring> keys;
    FW_RETURN_IF_ERROR(
        ServiceCallStatus(client.upload(reviewData->cartId, upload, keys), wn::kStatusCreated));

    // Each uploaded HTML document becomes one record per project file whose
    // relative path the key names after its upload prefix.
    for (const auto& entry : keys) {
      const std::wstring& key = entry.first;
      if (!IsHtmlKey(key)) continue;
      const std::size_t slash = key.find(L'/');
      const std::wstring remainder = slash == std::wstring::npos ? key : key.substr(slash + 1);
      for (const wn::ProjectFile& file : reviewData->files) {
        if (ForwardSlashes(file.relativePath) != remainder) continue;
        wn::ProjectFile uploaded;
        uploaded.fileLabel = file.fileLabel;
        uploaded.relativePath = key;
        uploaded.localPath = ForwardSlashes(file.localPath);
        uploaded.inReview = false;
        reviewData->uploadedFiles.push_back(std::move(uploaded));
      }
    }

    wn::api::data::RevieweCart cart;
    FW_RETURN_IF_ERROR(ServiceCallStatus(client.getRevieweCart(reviewData->cartId, cart)));
    {
      cart.reviewers.clear();
      for (const wn::api::data::User& user : reviewData->reviewers) {
        const std::wstring& id = user.userId.empty() ? user.altId : user.userId;
        if (!id.empty()) cart.reviewers.push_back(id);
      }
      cart.cartText = reviewData->cartText;
      cart.projectPath = m_strProjectPath;
      cart.timeText = CartTimeText(reviewData->time);
      cart.items.clear();
      for (const wn::ProjectFile& uploaded : reviewData->uploadedFiles) {
        wn::api::data::CartItem item;
        item.subjectType = fw::FromUtf8(wn::api::consts::SUBJECT_TYPE);
        item.subjectKey = uploaded.relativePath;
        item.countText = L"1";
        item.metaData.localPath = uploaded.localPath;
        item.metaData.fileLabel = uploaded.fileLabel;
        cart.items.push_back(std::move(item));
      }
      FW_RETURN_IF_ERROR(ServiceCallStatus(client.sendForReview(reviewData->cartId, cart)));
      AfxMessageBox(kReviewCreatedMessage, MB_OK | MB_ICONINFORMATION);
    }
    return fw::Status::Ok();
  });
}

// Pushing local changes: a document's new version as the next version of its
// review item, the annotations moved to where their text now stands, moved
// documents' paths, and document contents fetched from the service.
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/document_paths.h"
#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "component/service_status.h"
#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "platform/bus/command_manager.h"
#include "platform/client/api_keys.h"
#include "platform/client/client.h"
#include "platform/framework/host_ui.h"
#include "platform/framework/json_member.h"
#include "platform/framework/no_exception.h"
#include "platform/framework/status.h"
#include "platform/framework/text_convert.h"
#include "platform/utility/paths.h"
#include "platform/utility/zuredid.h"
#include "store/cache.h"

namespace {

constexpr wchar_t kItemUpdatedMessage[] = L"The review item is updated at server.";
constexpr wchar_t kClientCodeKd[] = L"kd";
constexpr wchar_t kClientCodeSv[] = L"sv";
constexpr wchar_t kKdTempFolder[] = L"/Appdata/Local/Temp/KDReview/";

namespace params = wn::api::params;

// The store's review items; an empty array when they cannot be read.
web::json::value ReadReviewItems(const std::wstring& storePath) {
  web::json::value items = web::json::value::array();
  if (!rs::cache::ReadJSONFile(storePath, rs::cache::Element::ReviewItems, &items) ||
      !items.is_array()) {
    items = web::json::value::array();
  }
  return items;
}

// The path made absolute against the folder when it is relative.
std::wstring AbsoluteAgainst(const std::wstring& folder, const std::wstring& path) {
  return IsAbsolutePath(path) ? path : ConstructPath(folder, path);
}

// Sends an editor command by name on the calling thread; the editor's
// result, or 0 when there is no bus. The argument stays readable through
// *argument while the context lives.
template <typename Argument>
int SendEditorCommand(const wchar_t* name, std::unique_ptr<Argument> owned,
                      std::unique_ptr<hsk::CCommandContext>* context, Argument** argument) {
  hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
  if (manager == nullptr) return 0;
  *argument = owned.get();
  *context = std::make_unique<hsk::CCommandContext>(name, owned.release());
  return manager->DoCommand(**context);
}

using Code = fw::Status::Code;

fw::Status NotSignedIn() {
  return fw::Status(Code::kUnavailable, 0, "not signed in to the service");
}

// A review item of the store that a sync names: its local path, id and
// subject id.
struct SyncTarget {
  std::wstring localPath;
  std::wstring id;
  std::wstring subjectId;
};

}  // namespace

bool RSComponent::SyncReviewItemToServer(const std::wstring& message, const std::wstring& localPath,
                                         const std::wstring& reviewItemId,
                                         const std::wstring& subjectId) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    return SyncReviewItem(message, localPath, reviewItemId, subjectId).ok();
  });
}

fw::Status RSComponent::SyncReviewItem(const std::wstring& message, const std::wstring& localPath,
                                       const std::wstring& reviewItemId,
                                       const std::wstring& subjectId) {
  if (!EnsureSignedInInteractive()) return NotSignedIn();
  if (subjectId.empty()) return fw::Status(Code::kInvalidArgument, 0, "no subject id");

  const std::size_t slash = subjectId.find(L'/');
  const std::wstring prefix = slash == std::wstring::npos ? subjectId : subjectId.substr(0, slash);
  const std::wstring relative =
      slash == std::wstring::npos ? subjectId : subjectId.substr(slash + 1);
  // The relative path comes from the service; one that leaves the store
  // folder would copy or upload a file from outside the project.
  if (ZUZodev::PathLeavesBase(relative)) {
    return fw::Status(Code::kRefused, 0, "the document's path leaves the project folder");
  }

  wn::Client& client = wn::Client::instance();
  const std::wstring itemKey =
      m_pReviewContext != nullptr ? m_pReviewContext->m_strReviewItemId : std::wstring();

  wn::Client::UploadData upload;
  upload.files.push_back(relative);
  upload.baseFolder = m_strStoreFolder;
  upload.name = prefix;
  upload.extraText = message;

  FW_RETURN_IF_ERROR(ServiceCallStatus(client, client.checkout(itemKey, upload)));

  std::wstring uploadedFile;
  if (m_strClientCode == kClientCodeKd) {
    (void)AssignIDsforReview(m_strStoreFolder, relative);
    const std::wstring profile = ZUZodev::GetUserProfileFolder();
    if (profile.empty()) return fw::Status(Code::kNotFound, 0, "no user profile folder");
    const std::wstring tempFolder = ZUZodev::ToBackSlashAndAppend(profile + kKdTempFolder, 1);
    // Never follows a link: a link in the folder's place is removed, not
    // what it names. A folder that is not there makes this fail quietly.
    ZUZodev::RemoveCompleteDirectory(tempFolder);
    if (ZUZodev::CreateFolderWithParents(tempFolder) == ZUZodev::CreateFolderResult::kFailed) {
      return fw::Status(Code::kWriteError, 0, "the upload's temporary folder cannot be made");
    }
    const std::wstring copy = tempFolder + relative;
    if (!ZUZodev::CopyFile(m_strStoreFolder + L"/" + relative, copy, false)) {
      return fw::Status(Code::kWriteError, 0, "the document cannot be copied for the upload");
    }
    ZUREDID::DeleteAllPIComments(copy);
    upload.baseFolder = tempFolder;
    uploadedFile = copy;
  } else if (m_strClientCode == kClientCodeSv && !localPath.empty()) {
    std::unique_ptr<hsk::CCommandContext> context;
    ed::CDocumentCommandArgument* saved = nullptr;
    if (SendEditorCommand(ed::command_names::SAVE_AS_HTML,
                          std::make_unique<ed::CDocumentCommandArgument>(localPath), &context,
                          &saved) == 0) {
      return fw::Status(Code::kWriteError, 0, "the editor did not save the document");
    }
    if (ZUZodev::CompareNoCase(saved->documentPath, localPath) != 0) {
      UpdateLocalPath(wn::api::consts::ITEM_REVIEW_ITEM, reviewItemId, saved->documentPath);
    }
    uploadedFile = saved->outputText;
    const std::size_t at = uploadedFile.find(relative);
    upload.baseFolder = at == std::wstring::npos ? uploadedFile : uploadedFile.substr(0, at);
  }

  FW_RETURN_IF_ERROR(ServiceCallStatus(client, client.checkin(itemKey, upload)));
  std::wstring version;
  FW_RETURN_IF_ERROR(ServiceCallStatus(client, client.latestVersion(itemKey, subjectId, version)));
  FW_RETURN_IF_ERROR(
      ServiceCallStatus(client, client.updateReviewItem(reviewItemId, version, std::wstring())));

  const std::wstring documentPath = AbsoluteAgainst(m_strStoreFolder, localPath);
  CVuvuzaZedodCommandReceiver::AquireInstance();
  std::unique_ptr<hsk::CCommandContext> context;
  ed::CGetCommentsCommandArgument* comments = nullptr;
  if (SendEditorCommand(ed::command_names::GET_COMMENTS_IN_FILE,
                        std::make_unique<ed::CGetCommentsCommandArgument>(documentPath), &context,
                        &comments) != 0) {
    ZUREDID::UpdateReviewLocation(uploadedFile, comments->annotations, comments->text,
                                  comments->flag);
    if (!UpdateAnnotationBookmark(comments->annotations)) {
      return fw::Status(Code::kUnavailable, 0, "the annotations' new places were not sent");
    }
  }
  AfxMessageBox(kItemUpdatedMessage, MB_OK | MB_ICONINFORMATION);
  return fw::Status::Ok();
}

bool RSComponent::SyncActiveDocChanges(const std::wstring& message) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    const fw::Status status = [&]() -> fw::Status {
      if (!EnsureSignedInInteractive()) return NotSignedIn();
      if (m_pReviewContext == nullptr) return fw::Status(Code::kNotFound, 0, "no review chosen");
      const std::wstring reviewId = m_pReviewContext->m_strReviewId;
      const std::wstring activeDoc = ZUZodev::ToBackSlashAndAppend(
          AbsoluteAgainst(m_strStoreFolder, m_pReviewContext->m_strActiveDoc), 1);

      web::json::value items = ReadReviewItems(RSJsonPath());
      SyncTarget target;
      rs::cache::iterateReviewItems(items, [&](web::json::value& item, std::wstring itemPath,
                                               std::wstring id, web::json::value&) {
        const std::wstring itemReviewId = fw::TextMember(item, params::REVIEW_ID);
        if (itemReviewId.empty() || itemReviewId != reviewId) return false;
        const std::wstring subjectId = fw::TextMember(item, params::SUBJECT_ID);
        // In a project folder moved since the review started, the document
        // is where the project now is.
        const std::wstring localPath =
            rs::detail::DocumentPathNow(m_strStoreFolder, itemPath, subjectId);
        const std::wstring normalised =
            ZUZodev::ToBackSlashAndAppend(AbsoluteAgainst(m_strStoreFolder, localPath), 1);
        if (ZUZodev::CompareNoCase(normalised, activeDoc) != 0) return false;
        target = SyncTarget{localPath, id, subjectId};
        return true;
      });
      if (target.localPath.empty() || target.id.empty() || target.subjectId.empty()) {
        return fw::Status(Code::kNotFound, 0, "the active document is in no review item");
      }
      return SyncReviewItem(message, target.localPath, target.id, target.subjectId);
    }();
    return status.ok();
  });
}

bool RSComponent::SyncAllDocsChanges(const std::wstring& message) {
  if (!fw::NoExceptionLeaves<bool>(false, [&] { return EnsureSignedInInteractive(); })) {
    return false;
  }
  // Signed in: the result says so whatever becomes of the items.
  fw::NoExceptionLeaves([&] {
    const std::wstring reviewId =
        m_pReviewContext != nullptr ? m_pReviewContext->m_strReviewId : std::wstring();
    web::json::value items = ReadReviewItems(RSJsonPath());
    // Collected first: each sync talks to the editor and the service, which
    // must not run inside a walk over the document.
    std::vector<SyncTarget> targets;
    rs::cache::iterateReviewItems(items, [&](web::json::value& item, std::wstring itemPath,
                                             std::wstring id, web::json::value&) {
      if (fw::TextMember(item, params::REVIEW_ID) != reviewId) return false;
      const std::wstring subjectId = fw::TextMember(item, params::SUBJECT_ID);
      SyncTarget target{rs::detail::DocumentPathNow(m_strStoreFolder, itemPath, subjectId), id,
                        subjectId};
      if (!target.localPath.empty() && !target.id.empty() && !target.subjectId.empty()) {
        targets.push_back(std::move(target));
      }
      return false;
    });
    for (const SyncTarget& target : targets) {
      SyncReviewItemToServer(message, target.localPath, target.id, target.subjectId);
    }
  });
  return true;
}

bool RSComponent::UpdateLocalPath(wn::api::consts::item_type itemType, const std::wstring& id,
                                  std::wstring newLocalPath) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    const fw::Status status = [&]() -> fw::Status {
      wn::Client& client = wn::Client::instance();
      if (client.signedIn != 1) return NotSignedIn();
      std::wstring reviewItemId;
      if (itemType == wn::api::consts::ITEM_REVIEW_ITEM) {
        reviewItemId = id;
      } else if (itemType == wn::api::consts::ITEM_ANNOTATION) {
        web::json::value found;
        rs::cache::ReadParam(RSJsonPath(), rs::cache::Element::Annotations,
                             {id, fw::FromUtf8(params::REVIEW_ITEM_ID)}, &found);
        if (found.is_string()) reviewItemId = fw::FromUtf8(found.as_string());
      } else {
        return fw::Status(Code::kInvalidArgument, 0, "an item type without a local path");
      }
      if (reviewItemId.empty() || newLocalPath.empty()) {
        return fw::Status(Code::kInvalidArgument, 0, "no review item or no new path");
      }
      return ServiceCallStatus(client,
                               client.updateReviewItem(reviewItemId, std::wstring(), newLocalPath));
    }();
    return status.ok();
  });
}

bool RSComponent::GetFileContent(const std::wstring& fileId, std::wstring* content, int version) {
  return fw::NoExceptionLeaves<bool>(false, [&]() -> bool {
    const fw::Status status = [&]() -> fw::Status {
      if (content == nullptr) return fw::Status(Code::kInvalidArgument, 0, "no content to fill");
      wn::Client& client = wn::Client::instance();
      if (client.signedIn != 1) return NotSignedIn();
      const std::wstring itemKey =
          m_pReviewContext != nullptr ? m_pReviewContext->m_strReviewItemId : std::wstring();
      std::wstring versionText = L"1";
      if (version > 0) {
        wchar_t buffer[64];
        const int length = std::swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), L"%f",
                                         static_cast<double>(version));
        if (length <= 0) return fw::Status(Code::kInternal, 0, "the version cannot be written");
        versionText.assign(buffer, static_cast<std::size_t>(length));
      } else {
        FW_RETURN_IF_ERROR(
            ServiceCallStatus(client, client.latestVersion(itemKey, fileId, versionText)));
      }
      return ServiceCallStatus(client,
                               client.getFileContent(itemKey, fileId, versionText, *content));
    }();
    return status.ok();
  });
}

// Plain records that pass between the host, review creation and the service
// client: users, project files, the review request, the upload description
// and the service's review cart. Member order is the declared interface.
#ifndef VZ_PLATFORM_UTILITY_REVIEW_RECORDS_H_
#define VZ_PLATFORM_UTILITY_REVIEW_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace wn {
namespace api {
namespace data {

// A user of the service.
struct User {
  std::wstring firstName;
  std::wstring lastName;
  std::wstring altId;   // the user's other identifier; used when userId is empty
  std::wstring userId;  // the user's id at the service
  std::wstring pictureUrl;
};

// The three metadata texts of a cart item.
struct CartItemMetaData {
  std::wstring text;       // empty in items the component makes
  std::wstring localPath;  // the document's local path with forward slashes
  std::wstring fileLabel;
};

// One document of a review cart.
struct CartItem {
  std::wstring subjectType;  // wn::api::consts::SUBJECT_TYPE
  std::wstring subjectKey;   // the upload key
  std::wstring countText;    // "1"
  std::wstring text1;
  std::wstring text2;
  std::wstring text3;
  std::wstring text4;
  CartItemMetaData metaData;
  std::vector<std::wstring> list;
};

// The service's review cart: fetched, filled and sent back to create a review.
struct RevieweCart {
  std::wstring cartText;
  std::vector<std::wstring> reviewers;  // reviewer ids
  std::wstring text1;                   // the three texts are left as fetched
  std::wstring text2;
  std::wstring text3;
  std::wstring projectPath;
  std::wstring timeText;  // "%Y-%m-%dT%H:%M:%S.000Z", UTC
  std::vector<CartItem> items;
};

}  // namespace data
}  // namespace api

// One document offered for review, or (in ReviewData::uploadedFiles) one
// uploaded document: file label, upload key, local path with forward slashes.
struct ProjectFile {
  std::wstring fileLabel;
  std::wstring relativePath;  // relative to the base folder, or absolute
  std::wstring localPath;     // full path on disk
  bool inReview = false;      // set by FilterFilesAlreadyInReview
};

// What the host offers for review.
struct ProjectData {
  std::vector<ProjectFile> files;
  std::vector<api::data::User> reviewers;
};

// The review request produced by wn::SendForReview.
struct ReviewData {
  std::wstring baseFolder;
  std::vector<ProjectFile> files;
  std::vector<api::data::User> reviewers;
  std::wstring cartText;
  std::wstring cartId;
  std::int64_t time = 0;  // calendar time in seconds
  std::vector<ProjectFile> uploadedFiles;
};

// Description of one upload, check-out or check-in (wn::Client::UploadData).
struct UploadData {
  std::vector<std::wstring> files;  // relative to baseFolder
  std::wstring baseFolder;
  std::string contentType = "text/html";
  std::wstring name;
  bool flag = true;
  std::wstring extraText;  // the message of a check-in
};

}  // namespace wn

#endif  // VZ_PLATFORM_UTILITY_REVIEW_RECORDS_H_

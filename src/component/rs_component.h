// RSComponent: the singleton through which the host drives all review work.
// The host calls Init once a project is open and Finalize when it closes;
// everything else reaches the component through Instance(). Init, Finalize
// and every operation run on the host's thread; the component's only thread
// of its own is its refresh-needed monitor (component/monitor.h), which
// shares with it just the state it reads, so it never touches a destroyed
// component.
//
// No exception leaves an operation: malformed data and failures become the
// operation's result.
#ifndef VZ_COMPONENT_RS_COMPONENT_H_
#define VZ_COMPONENT_RS_COMPONENT_H_

#include <cpprest/json.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "component/review_context.h"
#include "platform/client/api_keys.h"
#include "platform/framework/cstring.h"
#include "platform/framework/status.h"
#include "platform/framework/thread.h"
#include "platform/framework/window.h"
#include "platform/utility/editor_annotation.h"
#include "platform/utility/progress_dialog.h"
#include "platform/utility/review_records.h"

namespace rs {
class DocumentPrefetch;
namespace monitor {
struct SharedState;
}  // namespace monitor
}  // namespace rs

// Lets tests reach the protected members; defined only by tests.
class RSComponentTestPeer;

class RSComponent {
 public:
  // The kind of client application. Only the default kind (0) has the
  // documents of a new review given element ids before upload.
  enum client_source {
    CLIENT_SOURCE_DEFAULT = 0,
    CLIENT_SOURCE_EXTERNAL = 1,
  };

  // ---- Lifecycle and settings --------------------------------------------

  // Replaces any earlier component and command receiver with new ones, makes
  // a fresh review context, stores the arguments, sets the service address
  // and signs in as the settings say, and announces the store's review items
  // ("WN.ReviewDataChange").
  static void Init(const std::wstring& clientCode, client_source source,
                   const std::wstring& projectPath, const std::wstring& storeFolder);
  // The component, or null before Init and after Finalize.
  static RSComponent* Instance();
  // Destroys the command receiver, the review context and this component.
  void Finalize();

  // Stops the monitor (waiting at most 5000 ms for it) and deletes the
  // progress dialog. The review context is left to Init and Finalize.
  virtual ~RSComponent();
  RSComponent(const RSComponent&) = delete;
  RSComponent& operator=(const RSComponent&) = delete;

  std::wstring GetStorePath() const;
  void SetStorePath(const std::wstring& storeFolder);
  // The store document: the store folder as it is, "/", "vuvuzaZedod.json".
  std::wstring RSJsonPath() const;

  // Take and release the component lock, for the host; Lock waits without
  // limit. The component itself never calls them.
  void Lock();
  void Unlock();
  // Stores flag as the notify flag under the component lock; while it is
  // non-zero the monitor makes no check.
  void SetNotifyFlag(int flag);

  // Read-only views for the host and tests.
  int GetNotifyFlag() const;
  std::wstring GetWatchedReviewId() const;
  const ReviewContext* GetReviewContext() const { return m_pReviewContext; }
  const std::wstring& GetClientCode() const { return m_strClientCode; }
  client_source GetClientSource() const { return m_clientSource; }
  const std::wstring& GetProjectPath() const { return m_strProjectPath; }

  // ---- Sign-in -----------------------------------------------------------

  // Signs in without asking the user. True when the client is signed in
  // afterwards. A call that had to sign in clears the notify flag, whatever
  // the outcome.
  bool Authenticate();
  // As Authenticate, but asks the user to confirm the service first when the
  // client is not signed in; false when the user declines.
  bool AuthenticateEx();

  // ---- Server refresh ----------------------------------------------------

  // Appends to *reviews the user's open reviews of the current project.
  void FetchReviewsFromServer(web::json::value* reviews);
  // Replaces the store's reviews with a fresh list and tells the host.
  void RefreshAll();
  // Refreshes the store's review item of one document and tells the host.
  void RefreshforDoc(CString documentPath);

  // ---- Review creation ---------------------------------------------------

  // Marks the documents already in review, has the request made, uploads
  // and sends it, then refreshes the review list.
  void StartReview(wn::ProjectData* projectData);

  // ---- Annotation actions ------------------------------------------------

  // Stores a reply (marked dirty) under the annotation and tells the view.
  bool AddComment(std::wstring annotationId, std::wstring text);
  // Marks the annotation resolved and dirty in the store and tells the view.
  bool ResolveAnnotation(std::wstring annotationId);
  // Sends the annotations' positions to the service; false only when not
  // signed in.
  bool UpdateAnnotationBookmark(const std::vector<rs::Annotation>& annotations);
  // Remembers the review and review item the panel shows; the review id
  // becomes the one the monitor watches.
  void SetFilteredReviewData(std::wstring reviewId, std::wstring reviewItemId);
  // Remembers the active document, unchanged.
  void SetActiveDoc(std::wstring documentPath);

  // ---- Pushing local changes ---------------------------------------------

  // Sends a document as the next version of its review item and moves the
  // annotations to where their text now stands.
  bool SyncReviewItemToServer(const std::wstring& message, const std::wstring& localPath,
                              const std::wstring& reviewItemId, const std::wstring& subjectId);
  // The same for the active document's review item of the shown review.
  bool SyncActiveDocChanges(const std::wstring& message);
  // The same for every document of the shown review; true once signed in.
  bool SyncAllDocsChanges(const std::wstring& message);
  // Tells the service a document's new local path; the id names an
  // annotation (ITEM_ANNOTATION) or a review item (ITEM_REVIEW_ITEM).
  bool UpdateLocalPath(wn::api::consts::item_type itemType, const std::wstring& id,
                       std::wstring newLocalPath);
  // A file's content on the service at a version (0 or less: the latest).
  bool GetFileContent(const std::wstring& fileId, std::wstring* content, int version);

  // ---- Local change merge ------------------------------------------------

  // Marks resolved the annotations of the review that its documents no
  // longer hold; false when the editor did not answer.
  bool MergeLocalChanges(std::wstring reviewId);
  // Resolves the open annotations of the review's items whose ids are not in
  // presentIds. Only review items of reviewId are considered, so annotations
  // of other reviews are never resolved. Always true.
  bool UpdateLocalChanges(const CStringList& presentIds, const std::wstring& reviewId);

  // ---- Review and comment refresh ----------------------------------------

  // Pushes local changes, then fetches the review's items, with the monitor
  // quiet meanwhile.
  void RefreshReview(std::wstring reviewId);
  // Sends dirty resolutions and replies of the whole store, holding the
  // store's writer lock throughout; false when not signed in, when the lock
  // was not had (nothing sent) or when the store could not be written back.
  bool SyncLocalCache();
  // Fetches the review's items into the store and announces those stored;
  // true when the service returned them and every one was stored.
  bool SyncCommentsFromServer(std::wstring reviewId);

  // Releases value on a worker thread, so that a notification's caller does
  // not wait for a tree of megabytes to be taken apart; the release before
  // is waited for first, and the destructor waits for the last. Releases it
  // on the calling thread when no worker can start. Any thread.
  void ReleaseInBackground(web::json::value value);

  // The documents' contents asked for while Init parsed the store's review
  // items, for the editor's notification that Init sends; null at any other
  // time. Taking it leaves null. Host's thread.
  std::shared_ptr<rs::DocumentPrefetch> TakeDocumentPrefetch();

 protected:
  // ---- Progress and messages ---------------------------------------------

  // Replaces the progress dialog (the old one is deleted without Stop) with
  // a started one: no cancel button, an indeterminate bar.
  void ShowProgressDlg(CWnd* parent);
  // Stops and deletes the progress dialog, if any.
  void StopProgressDlg();
  // Show a text (by string table id, or given) in the progress dialog;
  // nothing without one. The last argument has no effect.
  void ShowMessage(unsigned id, unsigned type, bool unused);
  void ShowMessage(CString& text, unsigned type, bool unused);

  // The sign-in prologue of the operations that may ask the user: true when
  // signed in, or when the user confirmed the service and signing in
  // succeeded.
  bool EnsureSignedInInteractive();

  // ---- Host notifications ------------------------------------------------
  // Each sends its command with DoCommand on the calling thread and returns
  // its result.

  // "WN.ReviewDataChange" with a copy of data; creates the receiver if needed.
  static int NotifyReviewDataChange(const web::json::value& data);
  // The same with data itself, for a caller that no longer needs it: the
  // store's review items run to megabytes, which a copy would double.
  static int NotifyReviewDataChange(web::json::value&& data);
  // The same with the compact texts of the review items and the reviews of
  // the store that data was read from, for the receiver to tell the views
  // without reading the store again.
  static int NotifyReviewDataChange(web::json::value&& data, std::string reviewItemsText,
                                    std::string reviewsText);
  // "WN.ReviewsChange"; creates the receiver if needed.
  static int NotifyReviewsChange();

  // "WN.NotifyReviewView" with the two flags; never creates the receiver.
  static int NotifyReviewViewChange(bool notifyReviews, bool notifyReviewItems);
  // The same with the compact text of the store's review items as a change
  // just wrote it (empty: not in hand), which the receiver tells the views
  // instead of reading the store again.
  static int NotifyReviewViewChange(bool notifyReviews, bool notifyReviewItems,
                                    std::string reviewItemsText);

  // ---- Review creation steps ---------------------------------------------

  // Each answers its first failure (fw::Status), or success.

  // Sets each project file's in-review mark; fails when not signed in.
  fw::Status FilterFilesAlreadyInReview(wn::ProjectData* projectData);
  // Replaces the project's reviewers with the service's; success on 200.
  fw::Status GetReviewers(wn::ProjectData* projectData);
  // Adds to files (relative to baseFolder) what the HTML document file
  // references: images and stylesheets.
  fw::Status GetReferencedFiles(const std::wstring& baseFolder, const std::wstring& file,
                                std::vector<std::wstring>& files);
  // Gives the elements of the HTML document file their ids, on disk.
  fw::Status AssignIDsforReview(const std::wstring& baseFolder, const std::wstring& file);
  // Uploads the review's documents, fills the cart and sends it: the
  // failure of the first request that fails.
  fw::Status SendReviewData(std::shared_ptr<wn::ReviewData> reviewData);

  // ---- Refresh and merge steps ---------------------------------------------

  // Each answers its first failure (fw::Status), or success; none throws.

  // RefreshReview's work: the push (the views told), the fetch and the
  // store of the fetched items.
  fw::Status RefreshReviewSteps(const std::wstring& reviewId);
  // SyncLocalCache's work without its notice to the views; *viewsDue tells
  // whether the views are due one (the store was reached), *itemsText the
  // review items' text for it when the store, having nothing to send, was
  // read and left as it was. A change the service did not take stays unsent
  // and does not fail the step.
  fw::Status PushLocalChanges(bool* viewsDue, std::string* itemsText);
  // The review's items from the service.
  fw::Result<web::json::value> FetchReviewItems(const std::wstring& reviewId);
  // Stores the fetched items that take the author's unsent changes and
  // announces those stored; a failure when one of them was not stored.
  fw::Status StoreFetchedItems(web::json::value fetched);

  // RefreshforDoc's work once signed in: the document's review item fetched,
  // stored and told to the host.
  fw::Status RefreshDocumentItem(const std::wstring& documentPath);
  // MergeLocalChanges' question to the editor: the ids of the annotations
  // the review's documents hold, added to *presentIds.
  fw::Status AskEditorForAnnotations(const std::wstring& reviewId, CStringList* presentIds);
  // UpdateLocalChanges' work: the first failure to store a resolution (each
  // is tried), or success, also when nothing can be concluded.
  fw::Status ResolveRemovedAnnotations(const CStringList& presentIds, const std::wstring& reviewId);

  // ---- Push steps ----------------------------------------------------------

  // SyncReviewItemToServer's work: the failure of the first step or request
  // that failed, or success.
  fw::Status SyncReviewItem(const std::wstring& message, const std::wstring& localPath,
                            const std::wstring& reviewItemId, const std::wstring& subjectId);

  // ---- Sign-in and annotation steps -----------------------------------------

  // Authenticate's work: success when signed in, already or now; else the
  // failure of the sign-in request (unavailable when it gave none).
  fw::Status SignIn();
  // EnsureSignedInInteractive's: success when signed in; a refusal when the
  // user does not confirm the service; else SignIn's answer.
  fw::Status SignInInteractive();
  // AddComment's work: success once the reply is stored as unsent and the
  // views told; else the first failure: a reply without text, the store's
  // own (its read, its write), the annotation not found, the views' notice.
  fw::Status StoreReply(const std::wstring& annotationId, const std::wstring& text);
  // ResolveAnnotation's, in the same way.
  fw::Status StoreResolution(const std::wstring& annotationId);

  // The singleton; null while no component exists.
  static RSComponent* m_pInstance;

  // Members, in this order.
  std::wstring m_strStoreFolder;
  std::wstring m_strClientCode;  // "kd", "sv", ...
  std::wstring m_strProjectPath;
  client_source m_clientSource = CLIENT_SOURCE_DEFAULT;
  // The review context made by Init; deleted by the next Init or Finalize
  // through the module-level pointer, not by the destructor.
  ReviewContext* m_pReviewContext = nullptr;
  std::unique_ptr<CProgressDialog> m_pProgressDlg;
  std::unique_ptr<fw::WorkerThread> m_pMonitorThread;
  // The stop flag, the notify flag, the component lock and the watched
  // review id (with a copy of the store path): shared with the monitor
  // thread, which keeps them alive as long as it runs.
  std::shared_ptr<rs::monitor::SharedState> m_pShared;
  std::wstring m_strSignInText;  // out text of the client's authenticate
  // The worker of ReleaseInBackground, guarded by its mutex.
  std::mutex m_releaseMutex;
  std::unique_ptr<fw::WorkerThread> m_pReleaseThread;
  std::shared_ptr<rs::DocumentPrefetch> m_pDocumentPrefetch;  // see TakeDocumentPrefetch

 private:
  friend class RSComponentTestPeer;

  // Only Init constructs: starts the monitor at the lowest priority.
  RSComponent();
};

#endif  // VZ_COMPONENT_RS_COMPONENT_H_

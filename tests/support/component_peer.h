// Reaches RSComponent's protected and private steps (the component names
// this class its friend), for tests that drive one step on its own.
#ifndef VZ_TESTS_SUPPORT_COMPONENT_PEER_H_
#define VZ_TESTS_SUPPORT_COMPONENT_PEER_H_

#include <cpprest/json.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "component/rs_component.h"
#include "platform/framework/cstring.h"
#include "platform/framework/status.h"
#include "platform/framework/window.h"

// Each function is static and forwards to one step of the component, adding no state or checks of
// its own. Those returning bool from a step that yields fw::Status keep only ok(), so a test that
// needs the reason for a failure must use a variant returning the status itself.
class RSComponentTestPeer {
 public:
  // Review creation.
  static bool GetReferencedFiles(RSComponent& component, const std::wstring& base,
                                 const std::wstring& file, std::vector<std::wstring>& files) {
    return component.GetReferencedFiles(base, file, files).ok();
  }
  static bool AssignIDsforReview(RSComponent& component, const std::wstring& base,
                                 const std::wstring& file) {
    return component.AssignIDsforReview(base, file).ok();
  }
  static bool FilterFilesAlreadyInReview(RSComponent& component, wn::ProjectData* data) {
    return component.FilterFilesAlreadyInReview(data).ok();
  }
  static bool GetReviewers(RSComponent& component, wn::ProjectData* data) {
    return component.GetReviewers(data).ok();
  }
  // The pointer is taken by value and moved on, so a test that keeps its own shared_ptr can still
  // inspect the data after the call.
  static bool SendReviewData(RSComponent& component, std::shared_ptr<wn::ReviewData> data) {
    return component.SendReviewData(std::move(data)).ok();
  }
  static fw::Status SendReviewDataStatus(RSComponent& component,
                                         std::shared_ptr<wn::ReviewData> data) {
    return component.SendReviewData(std::move(data));
  }

  // Sign-in, the progress dialog, messages and notifications.
  static bool SignInPrologue(RSComponent& c) { return c.EnsureSignedInInteractive(); }
  // This calls SignInInteractive, while SignInPrologue calls EnsureSignedInInteractive, so the two
  // differ in the step they run and not only in what they return.
  static fw::Status SignInPrologueStatus(RSComponent& c) { return c.SignInInteractive(); }

  // Annotation actions.
  static fw::Status StoreReply(RSComponent& c, const std::wstring& annotationId,
                               const std::wstring& text) {
    return c.StoreReply(annotationId, text);
  }
  static fw::Status StoreResolution(RSComponent& c, const std::wstring& annotationId) {
    return c.StoreResolution(annotationId);
  }
  static void ShowProgressDlg(RSComponent& c, CWnd* parent) { c.ShowProgressDlg(parent); }
  static void StopProgressDlg(RSComponent& c) { c.StopProgressDlg(); }
  // The two overloads also differ in the fixed last argument: true for a message given by id,
  // false for one given as text.
  static void ShowMessage(RSComponent& c, unsigned id, unsigned type) {
    c.ShowMessage(id, type, true);
  }
  // The text is a non-const reference, so a test must pass a named CString and not a temporary.
  static void ShowMessage(RSComponent& c, CString& text, unsigned type) {
    c.ShowMessage(text, type, false);
  }
  // The pointer is borrowed: the component's smart pointer keeps ownership, so a test must not
  // delete it. It is null while the component holds no dialog.
  static CProgressDialog* Dialog(RSComponent& c) { return c.m_pProgressDlg.get(); }
  // The notification steps are static members of the component and need no instance; their int
  // result is passed back unchanged.
  static int NotifyReviewDataChange(const web::json::value& data) {
    return RSComponent::NotifyReviewDataChange(data);
  }
  static int NotifyReviewsChange() { return RSComponent::NotifyReviewsChange(); }
  static int NotifyReviewViewChange(bool reviews, bool items) {
    return RSComponent::NotifyReviewViewChange(reviews, items);
  }

  // Refresh and merge steps.
  static fw::Status RefreshReviewSteps(RSComponent& c, const std::wstring& reviewId) {
    return c.RefreshReviewSteps(reviewId);
  }
  static fw::Status RefreshDocumentItem(RSComponent& c, const std::wstring& documentPath) {
    return c.RefreshDocumentItem(documentPath);
  }
};

#endif  // VZ_TESTS_SUPPORT_COMPONENT_PEER_H_

// CVuvuzaZedodCommandReceiver: the component's single listener on the host
// bus. It answers the fifteen "WN." commands, whether the host's review panel
// or the component itself sends them, and the host's active-pane event, and
// turns them into calls on RSComponent, commands to the host's editor and
// events for the host's views.
//
// One instance exists at most, reached through AquireInstance. While it
// exists it is registered for all fifteen commands and the active-pane event.
// Creating and destroying it is safe from any thread (the main thread and the
// monitor may race to create it); its handlers run on the thread that calls
// the bus.
#ifndef VZ_COMPONENT_RECEIVER_COMMAND_RECEIVER_H_
#define VZ_COMPONENT_RECEIVER_COMMAND_RECEIVER_H_

#include <cpprest/json.h>

#include <mutex>

#include "platform/bus/command_manager.h"
#include "platform/bus/event_manager.h"

namespace rs {
struct ViewTexts;
}

class CVuvuzaZedodCommandReceiver : public hsk::ICommandReceiver, public hsk::IEventReceiver {
 public:
  // The instance, created and registered first when there is none.
  static CVuvuzaZedodCommandReceiver& AquireInstance();
  // Unregisters and frees the instance, if any.
  static void Destroy();
  // Whether an instance exists now.
  static bool HasInstance();

  CVuvuzaZedodCommandReceiver(const CVuvuzaZedodCommandReceiver&) = delete;
  CVuvuzaZedodCommandReceiver& operator=(const CVuvuzaZedodCommandReceiver&) = delete;

  // Handlers, one per command; each takes the command's argument (may be
  // null) and returns 1 for done, 0 for not done. A handler that needs an
  // argument of a certain class answers 0 for a null or other argument.
  int DoReviewDataChangeCommand(hsk::CCommandArgument* argument);
  int DoReviewsChangeCommand();
  int DoReviewItemChangeCommand(hsk::CCommandArgument* argument);
  int DoAddCommentToAnnotationCommand(hsk::CCommandArgument* argument);
  int DoResolveAnnotationCommand(hsk::CCommandArgument* argument);
  int DoAcceptAnnotationCommand(hsk::CCommandArgument* argument);
  int DoRejectAnnotationCommand(hsk::CCommandArgument* argument);
  int DoSelectAnnotationCommand(hsk::CCommandArgument* argument);
  int DoFilterReviewDataCommand(hsk::CCommandArgument* argument);
  int DoSyncActiveDocChangesCommand(hsk::CCommandArgument* argument);
  int DoSyncAllChangesCommand();
  int DoRefreshReviewCommand(hsk::CCommandArgument* argument);
  int DoRefreshAllCommand();
  int DoRefreshNeededCommand(hsk::CCommandArgument* argument);
  int DoNotifyReviewViewCommand(hsk::CCommandArgument* argument);

 protected:
  // ICommandReceiver: dispatches by command id under this module's state;
  // 0 for an id the receiver does not know.
  int DoCommand(hsk::CCommandContext& context) override;
  // Always 1.
  int CanDoCommand(hsk::CCommandContext& context) override;
  // IEventReceiver: the active-pane event for the pane named exactly
  // "editor" makes its document the component's active document (0);
  // other events answer 4, no event 3.
  hsk::EventResult OnEvent(hsk::CEvent* event) override;
  bool IsValid() const override;

  // Register or unregister the event side for the active-pane event. The
  // constructor and destructor do this themselves.
  void RegisterEvents();
  void UnRegisterEvents();

  // Hands the host's editor, for every document under review, the open
  // annotations with the document's content on the service
  // ("ED.AddCommentToAnnotation"); returns the editor's result.
  int NotifyProjectFiles(const web::json::value& reviewItems);
  // The same for one review item.
  int NotifyProjectFile(const web::json::value& reviewItem);
  // Raises the review-data events with the store's current review items
  // and/or reviews, items first; 1 when every event asked for was accepted.
  // 0 without a component.
  int NotifyViews(bool notifyReviews, bool notifyReviewItems);
  // The same with the texts in hand (receiver/view_texts.h) raised as they
  // are; those asked for and not in hand come from one read of the store.
  int NotifyViews(bool notifyReviews, bool notifyReviewItems, const rs::ViewTexts& known);
  // The same, the review items' event taking *itemsWide (known's review
  // items already converted to wide text) when it is not null.
  int NotifyViews(bool notifyReviews, bool notifyReviewItems, const rs::ViewTexts& known,
                  std::wstring* itemsWide);

 private:
  CVuvuzaZedodCommandReceiver();
  ~CVuvuzaZedodCommandReceiver() override;

  // Guards s_pInstance: creation and destruction may come from two threads.
  static std::mutex s_instanceMutex;
  static CVuvuzaZedodCommandReceiver* s_pInstance;
};

#endif  // VZ_COMPONENT_RECEIVER_COMMAND_RECEIVER_H_

// The store's review items for the host's editor: the two handlers that
// carry them, and the notifications that build the editor's records.
#include "component/rs_component.h"
#include "host/arguments.h"
#include "host/command_receiver.h"

int CVuvuzaZedodCommandReceiver::DoReviewDataChangeCommand(hsk::CCommandArgument* argument) {
  const auto* change = dynamic_cast<const wn::CVuvuzaZedodDataChangeArgument*>(argument);
  if (change == nullptr || RSComponent::Instance() == nullptr) return 0;
  const int editor = NotifyProjectFiles(change->data);
  // The views are told whatever the editor answered.
  const int views = NotifyViews(true, true);
  return editor != 0 && views != 0 ? 1 : 0;
}

int CVuvuzaZedodCommandReceiver::DoReviewItemChangeCommand(hsk::CCommandArgument* argument) {
  const auto* change = dynamic_cast<const wn::CReviewItemChangeArgument*>(argument);
  if (change == nullptr || RSComponent::Instance() == nullptr) return 0;
  const int editor = NotifyProjectFile(change->reviewItem);
  const int views = NotifyViews(true, true);
  return editor != 0 && views != 0 ? 1 : 0;
}

// Filled in with the editor exchange: until then the editor is told nothing
// and the result is 0.
int CVuvuzaZedodCommandReceiver::NotifyProjectFiles(const web::json::value& reviewItems) {
  return 0;
}

// Filled in with the editor exchange, as NotifyProjectFiles.
int CVuvuzaZedodCommandReceiver::NotifyProjectFile(const web::json::value& reviewItem) { return 0; }

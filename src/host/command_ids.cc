/*
 * Asks the command manager for each command's id while static initialisation runs and keeps the
 * answers as constants until the module unloads. The manager must therefore exist before this
 * module loads, since nothing here asks a second time.
 */
#include "host/command_ids.h"

namespace wn {

namespace {

// Without a manager the result is a default-built id, so loading goes on instead of reading
// through a null pointer.
hsk::CCommandId Obtain(const wchar_t* name) {
  hsk::CCommandManager* manager = hsk::CCommandManager::m_pGlobalInstance;
  return manager != nullptr ? manager->GetCommandID(name) : hsk::CCommandId();
}

}  // namespace

// The extern declarations in the header give these const objects external linkage; without them
// each would be private to this unit. They are built from top to bottom and destroyed in reverse.
const hsk::CCommandId kReviewDataChangeCommand = Obtain(command_names::REVIEW_DATA_CHANGE);
const hsk::CCommandId kReviewItemChangeCommand = Obtain(command_names::REVIEW_ITEM_CHANGE);
const hsk::CCommandId kAddCommentToAnnotationCommand =
    Obtain(command_names::ADD_COMMENT_TO_ANNOTATION);
const hsk::CCommandId kResolveAnnotationCommand = Obtain(command_names::RESOLVE_ANNOTATION);
const hsk::CCommandId kAcceptAnnotationCommand = Obtain(command_names::ACCEPT_ANNOTATION);
const hsk::CCommandId kRejectAnnotationCommand = Obtain(command_names::REJECT_ANNOTATION);
const hsk::CCommandId kFilterReviewDataCommand = Obtain(command_names::FILTER_REVIEW_DATA);
const hsk::CCommandId kSyncActiveDocChangesCommand = Obtain(command_names::SYNC_ACTIVE_DOC_CHANGES);
const hsk::CCommandId kSyncAllChangesCommand = Obtain(command_names::SYNC_ALL_CHANGES);
const hsk::CCommandId kSelectAnnotationCommand = Obtain(command_names::SELECT_ANNOTATION);
const hsk::CCommandId kRefreshReviewCommand = Obtain(command_names::REFRESH_REVIEW);
const hsk::CCommandId kRefreshAllCommand = Obtain(command_names::REFRESH_ALL);
const hsk::CCommandId kRefreshNeededCommand = Obtain(command_names::REFRESH_NEEDED);
const hsk::CCommandId kReviewsChangeCommand = Obtain(command_names::REVIEWS_CHANGE);
const hsk::CCommandId kNotifyReviewViewCommand = Obtain(command_names::NOTIFY_REVIEW_VIEW);

}  // namespace wn

// The commands of the component's vocabulary: the fifteen "WN." commands that
// the command receiver answers, and the names of the "ED." commands that the
// component sends to the host's editor.
//
// The ids are obtained from the command manager while the module loads and
// released by the bus's release rule while it unloads. They are not usable
// from another unit's static initialisation; senders there (and anywhere)
// may build their context by name from the constants below instead.
#ifndef VZ_HOST_COMMAND_IDS_H_
#define VZ_HOST_COMMAND_IDS_H_

#include "platform/bus/command_manager.h"

namespace wn {

namespace command_names {
inline constexpr wchar_t REVIEW_DATA_CHANGE[] = L"WN.ReviewDataChange";
inline constexpr wchar_t REVIEW_ITEM_CHANGE[] = L"WN.ReviewItemChange";
inline constexpr wchar_t ADD_COMMENT_TO_ANNOTATION[] = L"WN.AddCommentToAnnotation";
inline constexpr wchar_t RESOLVE_ANNOTATION[] = L"WN.ResolveAnnotation";
inline constexpr wchar_t ACCEPT_ANNOTATION[] = L"WN.AcceptAnnotation";
inline constexpr wchar_t REJECT_ANNOTATION[] = L"WN.RejectAnnotation";
inline constexpr wchar_t FILTER_REVIEW_DATA[] = L"WN.FilterReviewData";
inline constexpr wchar_t SYNC_ACTIVE_DOC_CHANGES[] = L"WN.SyncActiveDocChanges";
inline constexpr wchar_t SYNC_ALL_CHANGES[] = L"WN.SyncAllChanges";
inline constexpr wchar_t SELECT_ANNOTATION[] = L"WN.SelectAnnotation";
inline constexpr wchar_t REFRESH_REVIEW[] = L"WN.RefreshReview";
inline constexpr wchar_t REFRESH_ALL[] = L"WN.RefreshAll";
inline constexpr wchar_t REFRESH_NEEDED[] = L"WN.RefreshNeeded";
inline constexpr wchar_t REVIEWS_CHANGE[] = L"WN.ReviewsChange";
inline constexpr wchar_t NOTIFY_REVIEW_VIEW[] = L"WN.NotifyReviewView";
}  // namespace command_names

// Argument of each command: see arguments.h.
extern const hsk::CCommandId kReviewDataChangeCommand;        // CVuvuzaZedodDataChangeArgument
extern const hsk::CCommandId kReviewItemChangeCommand;        // CReviewItemChangeArgument
extern const hsk::CCommandId kAddCommentToAnnotationCommand;  // CAddCommentToAnnotationArgument
extern const hsk::CCommandId kResolveAnnotationCommand;       // CAnnotationArgument
extern const hsk::CCommandId kAcceptAnnotationCommand;        // CAnnotationArgument
extern const hsk::CCommandId kRejectAnnotationCommand;        // CAnnotationArgument
extern const hsk::CCommandId kFilterReviewDataCommand;        // CUpdateReviewArgument
extern const hsk::CCommandId kSyncActiveDocChangesCommand;    // CUpdateReviewArgument
extern const hsk::CCommandId kSyncAllChangesCommand;          // none read
extern const hsk::CCommandId kSelectAnnotationCommand;        // CAnnotationArgument
extern const hsk::CCommandId kRefreshReviewCommand;           // CUpdateReviewArgument
extern const hsk::CCommandId kRefreshAllCommand;              // none read
extern const hsk::CCommandId kRefreshNeededCommand;           // CVuvuzaZedodDataChangeArgument
extern const hsk::CCommandId kReviewsChangeCommand;           // none
extern const hsk::CCommandId kNotifyReviewViewCommand;        // CNotifyReviewChangeArgument

}  // namespace wn

namespace ed {

// Commands the component sends to the host's editor, by name; their
// arguments are in editor_arguments.h.
namespace command_names {
inline constexpr wchar_t ADD_COMMENT_TO_ANNOTATION[] = L"ED.AddCommentToAnnotation";
inline constexpr wchar_t GET_COMMENTS_IN_FILES[] = L"ED.GetCommentsInFiles";
inline constexpr wchar_t GET_COMMENTS_IN_FILE[] = L"ED.GetCommentsInFile";
inline constexpr wchar_t SAVE_AS_HTML[] = L"ED.SaveAsHTML";
inline constexpr wchar_t DELETE_ANNOTATION[] = L"ED.DeleteAnnotation";
inline constexpr wchar_t REJECT_ANNOTATION[] = L"ED.RejectAnnotation";
inline constexpr wchar_t SELECT_ANNOTATION[] = L"ED.SelectAnnotation";
}  // namespace command_names

}  // namespace ed

#endif  // VZ_HOST_COMMAND_IDS_H_

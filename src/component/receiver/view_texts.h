// What the component hands its own receiver so that the host's views are
// told of a store change without the store being read again: the compact
// texts of the store's review items and reviews, taken from the text that a
// change just wrote or that the start-up read, as ReadElementText gives
// them. The two arguments derive from the exported ones: any other listener
// on the bus sees the exported argument alone, and a command sent without
// these texts has the receiver read the store itself.
#ifndef VZ_COMPONENT_RECEIVER_VIEW_TEXTS_H_
#define VZ_COMPONENT_RECEIVER_VIEW_TEXTS_H_

#include <cpprest/json.h>

#include <memory>
#include <string>
#include <utility>

#include "host/arguments.h"
#include "host/events.h"

namespace rs {

// Each text is shared, never changed, so that a clone of an argument costs
// no copy of megabytes; null for an element not taken.
struct ViewTexts {
  std::shared_ptr<const std::string> reviewItems;
  std::shared_ptr<const std::string> reviews;
};

}  // namespace rs

namespace wn {

// "WN.NotifyReviewView" from the component, with the texts it holds.
class CNotifyReviewChangeWithTextsArgument : public CNotifyReviewChangeArgument {
 public:
  CNotifyReviewChangeWithTextsArgument(bool reviews, bool reviewItems, rs::ViewTexts viewTexts)
      : CNotifyReviewChangeArgument(reviews, reviewItems), texts(std::move(viewTexts)) {}
  CNotifyReviewChangeWithTextsArgument* Clone() const override;
  ~CNotifyReviewChangeWithTextsArgument() override;

  rs::ViewTexts texts;
};

// "WN.ReviewDataChange" from the component, with the texts of the store
// that the data was read from.
class CDataChangeWithTextsArgument : public CVuvuzaZedodDataChangeArgument {
 public:
  CDataChangeWithTextsArgument(web::json::value value, rs::ViewTexts viewTexts)
      : CVuvuzaZedodDataChangeArgument(std::move(value)), texts(std::move(viewTexts)) {}
  CDataChangeWithTextsArgument* Clone() const override;
  ~CDataChangeWithTextsArgument() override;

  rs::ViewTexts texts;
};

// "ReviewDataChange" from the component, with the UTF-8 text that its data
// was widened from: a receiver that keeps UTF-8 shares it instead of
// narrowing megabytes of data again. Any other receiver sees the exported
// event alone.
class CReviewDataChangeWithTextEvent : public CReviewDataChangeEvent {
 public:
  CReviewDataChangeWithTextEvent(std::wstring eventKey, std::wstring eventData,
                                 std::shared_ptr<const std::string> utf8Text)
      : CReviewDataChangeEvent(std::move(eventKey), std::move(eventData)),
        text(std::move(utf8Text)) {}
  ~CReviewDataChangeWithTextEvent() override;

  // What data was widened from (the widening replaces a byte that is not
  // UTF-8, so the two differ only for such text); null when not known.
  std::shared_ptr<const std::string> text;
};

// The texts an argument of the two commands carries; none for an argument
// made without them (the host's, for one) or for null.
rs::ViewTexts ViewTextsOf(const hsk::CCommandArgument* argument);

}  // namespace wn

#endif  // VZ_COMPONENT_RECEIVER_VIEW_TEXTS_H_

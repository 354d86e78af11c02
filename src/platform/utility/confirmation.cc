#include "platform/utility/confirmation.h"

#include "platform/framework/host_ui.h"

namespace wn {

int ShowConfirmationForWendrelServicesEx(CWnd* parent) {
  return fw::GetHostUi()->ShowConfirmation(parent);
}

}  // namespace wn

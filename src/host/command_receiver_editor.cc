// The annotation actions that ask the host's editor: resolve, accept, reject
// and select.
#include "host/command_receiver.h"

// Filled in with the editor exchange; until then nothing is sent and the
// result is 0.
int CVuvuzaZedodCommandReceiver::DoResolveAnnotationCommand(hsk::CCommandArgument* argument) {
  return 0;
}

// Filled in with the editor exchange, as DoResolveAnnotationCommand.
int CVuvuzaZedodCommandReceiver::DoAcceptAnnotationCommand(hsk::CCommandArgument* argument) {
  return 0;
}

// Filled in with the editor exchange, as DoResolveAnnotationCommand.
int CVuvuzaZedodCommandReceiver::DoRejectAnnotationCommand(hsk::CCommandArgument* argument) {
  return 0;
}

// Filled in with the editor exchange, as DoResolveAnnotationCommand.
int CVuvuzaZedodCommandReceiver::DoSelectAnnotationCommand(hsk::CCommandArgument* argument) {
  return 0;
}

// The annotation actions that ask the host's editor: resolve, accept, reject
// and select. All four share one exchange: the annotation's document path is
// made absolute against the store folder, the editor is sent one command for
// the annotation, and a document the editor reports under another path has
// its new local path sent to the service.
#include <algorithm>
#include <memory>
#include <string>

#include "component/receiver/command_receiver.h"
#include "component/rs_component.h"
#include "host/arguments.h"
#include "host/command_ids.h"
#include "host/editor_arguments.h"
#include "platform/bus/command_manager.h"
#include "platform/client/api_keys.h"
#include "platform/framework/no_exception.h"
#include "platform/utility/paths.h"

namespace {

// How one annotation action differs from the others.
struct EditorExchange {
  const wchar_t* editorCommand;
  // Mark the annotation resolved in the store before the editor is asked.
  bool resolveFirst;
  // Send the path with every forward slash turned into a backslash.
  bool backslashes;
  // Answer 1 whatever the editor (or a missing component) says.
  bool alwaysDone;
};

constexpr EditorExchange kResolve{ed::command_names::DELETE_ANNOTATION, true, false, false};
constexpr EditorExchange kAccept{ed::command_names::DELETE_ANNOTATION, true, true, true};
constexpr EditorExchange kReject{ed::command_names::REJECT_ANNOTATION, false, false, false};
constexpr EditorExchange kSelect{ed::command_names::SELECT_ANNOTATION, false, true, false};

// Runs the exchange for the host's argument; the handler's result.
int ExchangeWithEditor(hsk::CCommandArgument* argument, const EditorExchange& exchange) {
  const auto* annotation = dynamic_cast<const wn::CAnnotationArgument*>(argument);
  if (annotation == nullptr) return 0;
  return fw::NoExceptionLeaves<int>(0, [&]() -> int {
    const std::wstring annotationId = annotation->annotationId;
    RSComponent* component = RSComponent::Instance();
    if (exchange.resolveFirst && component != nullptr) {
      // Whether it was found does not change what the editor is asked.
      component->ResolveAnnotation(annotationId);
    }

    std::wstring path = annotation->documentPath;
    if (component == nullptr) return exchange.alwaysDone ? 1 : 0;
    if (!IsAbsolutePath(path, -1)) path = component->GetStorePath() + L"\\" + path;
    if (exchange.backslashes) std::replace(path.begin(), path.end(), L'/', L'\\');

    int result = 0;
    std::wstring reportedPath = path;
    if (hsk::CCommandManager* commands = hsk::CCommandManager::m_pGlobalInstance) {
      auto argument = std::make_unique<ed::CAnnotationCommandArgument>(path, annotationId);
      hsk::CCommandContext context(exchange.editorCommand, argument.release());
      result = commands->DoCommand(context);
      // Read back through the context, which still owns the argument.
      if (const auto* answered =
              dynamic_cast<const ed::CAnnotationCommandArgument*>(context.GetArgument())) {
        reportedPath = answered->documentPath;
      }
    }

    // The editor may have saved the document elsewhere; the service learns
    // the new path whatever the editor answered. A path that differs only in
    // letter case names the same document.
    if (ZUZodev::CompareNoCase(path, reportedPath) != 0) {
      // The editor's command may have ended the component.
      if (RSComponent* current = RSComponent::Instance()) {
        current->UpdateLocalPath(wn::api::consts::ITEM_ANNOTATION, annotationId, reportedPath);
      }
    }
    return exchange.alwaysDone ? 1 : result;
  });
}

}  // namespace

int CVuvuzaZedodCommandReceiver::DoResolveAnnotationCommand(hsk::CCommandArgument* argument) {
  return ExchangeWithEditor(argument, kResolve);
}

int CVuvuzaZedodCommandReceiver::DoAcceptAnnotationCommand(hsk::CCommandArgument* argument) {
  return ExchangeWithEditor(argument, kAccept);
}

int CVuvuzaZedodCommandReceiver::DoRejectAnnotationCommand(hsk::CCommandArgument* argument) {
  return ExchangeWithEditor(argument, kReject);
}

int CVuvuzaZedodCommandReceiver::DoSelectAnnotationCommand(hsk::CCommandArgument* argument) {
  return ExchangeWithEditor(argument, kSelect);
}

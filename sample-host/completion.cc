/*
 * Builds the text of a bash completion script from GlobalOptions() and Commands(). One pass over
 * both tables gathers the command names and the options that take a value; the second writes a
 * case arm per command, using Words to spell its options. Nothing here runs bash: the caller gets
 * a string, and the shell does the matching when it loads the script.
 */
#include "sample-host/completion.h"

#include <set>
#include <sstream>
#include <vector>

#include "sample-host/cli.h"

namespace vzhost {

namespace {

// Joins the options with blanks, long name first; a shortName of '\0' means there is no short
// form. An option help with the short name h gives "--help -h".
std::string Words(const std::vector<OptionDef>& options) {
  std::string words;
  for (const OptionDef& option : options) {
    words += (words.empty() ? "" : " ") + std::string("--") + option.name;
    if (option.shortName != '\0') words += std::string(" -") + option.shortName;
  }
  return words;
}

}  // namespace

std::string BashCompletionScript() {
  std::string commands;
  // A set, because several commands may share an option and the case pattern needs it once; its
  // order also keeps the script stable.
  std::set<std::string> valued;
  for (const OptionDef& option : GlobalOptions()) {
    if (option.kind != ValueKind::kNone) valued.insert("--" + option.name);
  }
  for (const CommandDef& command : Commands()) {
    commands += (commands.empty() ? "" : " ") + command.name;
    for (const OptionDef& option : command.options) {
      if (option.kind != ValueKind::kNone) valued.insert("--" + option.name);
    }
  }
  // Becomes a case pattern such as "--data|--dir". At least one option must take a value, since
  // bash rejects an empty pattern.
  std::string valuedPattern;
  for (const std::string& option : valued) {
    valuedPattern += (valuedPattern.empty() ? "" : "|") + option;
  }

  std::ostringstream out;
  // The script's loop finds the first word that is neither an option nor an option's value: in
  // "--project site push" it skips two words and takes push. The first matching arm wins, so
  // valued options must precede "-*".
  out << "# bash completion for vuvuzazedod-host (made by: vuvuzazedod-host completion bash)\n"
      << "_vuvuzazedod_host() {\n"
      << "  local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      << "  local commands=\"" << commands << "\"\n"
      << "  local globals=\"" << Words(GlobalOptions()) << "\"\n"
      << "  local command=\"\" i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case \"${COMP_WORDS[i]}\" in\n"
      << "      " << valuedPattern << ") ((i++)) ;;\n"
      << "      -*) ;;\n"
      << "      *) command=\"${COMP_WORDS[i]}\"; break ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  case \"$prev\" in\n"
      << "    --project|--dir|--examples) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
      << "    --data|--output) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
      << "    " << valuedPattern << ") COMPREPLY=(); return ;;\n"
      << "  esac\n"
      << "  if [[ -z \"$command\" ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$commands $globals\" -- \"$cur\"))\n"
      << "    return\n"
      << "  fi\n"
      << "  local options=\"\"\n"
      << "  case \"$command\" in\n";
  for (const CommandDef& command : Commands()) {
    out << "    " << command.name << ") options=\"" << Words(command.options);
    // $globals is written as it stands and expanded by bash when the completion runs.
    if (command.usesProject) {
      out << (command.options.empty() ? "" : " ") << "$globals";
    } else {
      out << (command.options.empty() ? "" : " ") << "--help -h";
    }
    out << "\" ;;\n";
  }
  out << "  esac\n"
      << "  if [[ \"$cur\" == -* ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      << "  elif [[ \"$command\" == help ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
      << "  elif [[ \"$command\" == completion ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"bash\" -- \"$cur\"))\n"
      << "  else\n"
      << "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      << "  fi\n"
      << "}\n"
      << "complete -o filenames -F _vuvuzazedod_host vuvuzazedod-host\n";
  return out.str();
}

}  // namespace vzhost

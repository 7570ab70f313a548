# Writes the bash completion of vitrel-cli from the program's own --help, so
# that it follows every new command and option.
# Usage: cmake -DCLI=<vitrel-cli> -DOUT=<file> -P VitrelBashCompletion.cmake
function(help_text out)
  execute_process(COMMAND ${CLI} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CLI} ${ARGN} --help failed (${rc})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_text(top)
string(REGEX MATCH "Subcommands:\n(.*)" listing "${top}")
set(commands)
string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
    list(APPEND commands ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT commands)
  message(FATAL_ERROR "no commands in the help of ${CLI}")
endif()

string(REGEX MATCHALL "\n  [^\n]*--version" top_version "${top}")
set(top_words "${commands};--help")
if(top_version)
  list(APPEND top_words --version)
endif()
list(JOIN top_words " " top_words)

set(option_cases "")
set(choice_cases "")
foreach(command IN LISTS commands)
  help_text(text ${command})
  string(REPLACE "\n" ";" lines "${text}")
  set(options)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^  -")
      continue()
    endif()
    string(REGEX MATCH "^  ([^ ]+)" names "${line}")
    string(REPLACE "," ";" names "${CMAKE_MATCH_1}")
    foreach(name IN LISTS names)
      if(name MATCHES "^--?[A-Za-z]")
        list(APPEND options ${name})
        if(line MATCHES ":\\{([^}]*)\\}")
          string(REPLACE "," " " choices "${CMAKE_MATCH_1}")
          string(APPEND choice_cases "    \"${command} ${name}\") words=\"${choices}\" ;;\n")
        endif()
      endif()
    endforeach()
  endforeach()
  list(JOIN options " " options)
  string(APPEND option_cases "    ${command}) words=\"${options}\" ;;\n")
endforeach()

file(WRITE ${OUT} "# bash completion for vitrel-cli (generated from its --help)
_vitrel_cli() {
  local cur=\"\${COMP_WORDS[COMP_CWORD]}\" prev=\"\${COMP_WORDS[COMP_CWORD-1]}\" words=\"\"
  if [ \"\$COMP_CWORD\" -eq 1 ]; then
    COMPREPLY=(\$(compgen -W \"${top_words}\" -- \"\$cur\"))
    return
  fi
  local command=\"\${COMP_WORDS[1]}\"
  case \"\$command \$prev\" in
${choice_cases}  esac
  if [ -n \"\$words\" ]; then
    COMPREPLY=(\$(compgen -W \"\$words\" -- \"\$cur\"))
    return
  fi
  if [[ \"\$cur\" == -* ]]; then
    case \"\$command\" in
${option_cases}    esac
    COMPREPLY=(\$(compgen -W \"\$words\" -- \"\$cur\"))
    return
  fi
  COMPREPLY=(\$(compgen -f -- \"\$cur\"))
}
complete -o filenames -F _vitrel_cli vitrel-cli
")
